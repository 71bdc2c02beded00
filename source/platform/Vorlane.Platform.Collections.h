#pragma once
// Containers whose order callers can see: an insertion-ordered dictionary and a
// stack. Lists need no class of their own (std::vector of pointers or unique_ptrs).

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.SysUtils.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlane {

/// ASCII-only case folding: identifiers and keys, never user-visible text.
constexpr char LowerAscii(char C) noexcept { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + ('a' - 'A')) : C; }

inline bool SameTextAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

/// Default key traits: std::hash and ==.
template <class K>
struct TDefaultKeyTraits {
  static std::size_t Hash(const K& AKey) { return std::hash<K>{}(AKey); }
  static bool Equal(const K& A, const K& B) { return A == B; }
};

/// Compares string keys without regard to ASCII case.
struct TAsciiCaseInsensitiveKeys {
  static std::size_t Hash(const std::string& AKey) {
    std::size_t H = 14695981039346656037ull;
    for (char C : AKey) H = (H ^ static_cast<unsigned char>(LowerAscii(C))) * 1099511628211ull;
    return H;
  }
  static bool Equal(const std::string& A, const std::string& B) { return SameTextAscii(A, B); }
};

/// A dictionary that iterates in insertion order. Replacing a value keeps the
/// entry's position; removing an entry keeps the order of the rest.
template <class K, class V, class Traits = TDefaultKeyTraits<K>>
class TOrderedDictionary {
public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  TOrderedDictionary() = default;
  TOrderedDictionary(TOrderedDictionary&&) noexcept = default;
  TOrderedDictionary& operator=(TOrderedDictionary&&) noexcept = default;
  TOrderedDictionary(const TOrderedDictionary&) = default;
  TOrderedDictionary& operator=(const TOrderedDictionary&) = default;

  std::size_t Count() const noexcept { return FEntries.size(); }
  bool IsEmpty() const noexcept { return FEntries.empty(); }

  /// Raises EListError when the key exists.
  void Add(K AKey, V AValue) {
    if (IndexOf(AKey) >= 0) throw EListError("Duplicates not allowed");
    Append(std::move(AKey), std::move(AValue));
  }

  void AddOrSetValue(K AKey, V AValue) {
    const std::ptrdiff_t I = IndexOf(AKey);
    if (I >= 0) {
      V Old = std::exchange(FEntries[static_cast<std::size_t>(I)].second, std::move(AValue));
      Removed(FEntries[static_cast<std::size_t>(I)].first, Old);
    } else {
      Append(std::move(AKey), std::move(AValue));
    }
  }

  bool ContainsKey(const K& AKey) const { return IndexOf(AKey) >= 0; }

  /// A copy of the value, or false when the key is missing.
  template <class Out>
  bool TryGetValue(const K& AKey, Out& AValue) const {
    const std::ptrdiff_t I = IndexOf(AKey);
    if (I < 0) return false;
    AValue = FEntries[static_cast<std::size_t>(I)].second;
    return true;
  }

  /// A pointer to the stored value, or null.
  V* Find(const K& AKey) {
    const std::ptrdiff_t I = IndexOf(AKey);
    return I < 0 ? nullptr : &FEntries[static_cast<std::size_t>(I)].second;
  }
  const V* Find(const K& AKey) const { return const_cast<TOrderedDictionary*>(this)->Find(AKey); }

  /// Raises EListError when the key is missing.
  V& Items(const K& AKey) {
    V* Value = Find(AKey);
    if (!Value) throw EListError("Item not found");
    return *Value;
  }
  const V& Items(const K& AKey) const { return const_cast<TOrderedDictionary*>(this)->Items(AKey); }

  /// Returns whether the key was there.
  bool Remove(const K& AKey) {
    const std::ptrdiff_t I = IndexOf(AKey);
    if (I < 0) return false;
    value_type Entry = std::move(FEntries[static_cast<std::size_t>(I)]);
    FEntries.erase(FEntries.begin() + I);
    Reindex();
    Removed(Entry.first, Entry.second);
    return true;
  }

  void Clear() {
    std::vector<value_type> Old = std::move(FEntries);
    FEntries.clear();
    FIndex.clear();
    for (auto& Entry : Old) Removed(Entry.first, Entry.second);
  }

  /// Called with each entry that leaves the dictionary (removed, replaced, cleared),
  /// before the value is destroyed.
  void SetOnRemove(std::function<void(const K&, V&)> AHandler) { FOnRemove = std::move(AHandler); }

  std::vector<K> Keys() const {
    std::vector<K> Result;
    Result.reserve(FEntries.size());
    for (const auto& Entry : FEntries) Result.push_back(Entry.first);
    return Result;
  }

  iterator begin() noexcept { return FEntries.begin(); }
  iterator end() noexcept { return FEntries.end(); }
  const_iterator begin() const noexcept { return FEntries.begin(); }
  const_iterator end() const noexcept { return FEntries.end(); }

private:
  struct THash {
    std::size_t operator()(const K& AKey) const { return Traits::Hash(AKey); }
  };
  struct TEqual {
    bool operator()(const K& A, const K& B) const { return Traits::Equal(A, B); }
  };

  std::ptrdiff_t IndexOf(const K& AKey) const {
    const auto It = FIndex.find(AKey);
    return It == FIndex.end() ? -1 : static_cast<std::ptrdiff_t>(It->second);
  }
  void Append(K AKey, V AValue) {
    FIndex.emplace(AKey, FEntries.size());
    FEntries.emplace_back(std::move(AKey), std::move(AValue));
  }
  void Reindex() {
    FIndex.clear();
    for (std::size_t I = 0; I < FEntries.size(); ++I) FIndex.emplace(FEntries[I].first, I);
  }
  void Removed(const K& AKey, V& AValue) {
    // The last act of a removal: the entry has left the dictionary already.
    FOnRemove.Call({.Event = "OnRemove"}, AKey, AValue);
  }

  std::vector<value_type> FEntries;
  std::unordered_map<K, std::size_t, THash, TEqual> FIndex;
  TEvent<void(const K&, V&)> FOnRemove;
};

/// The owning form: values are unique_ptrs, freed when they leave the dictionary.
template <class K, class T, class Traits = TDefaultKeyTraits<K>>
using TOrderedObjectDictionary = TOrderedDictionary<K, std::unique_ptr<T>, Traits>;

/// Last in, first out. Pop and Peek on an empty stack raise EListError.
template <class T>
class TStack {
public:
  std::size_t Count() const noexcept { return FItems.size(); }
  void Push(T AItem) { FItems.push_back(std::move(AItem)); }
  T Pop() {
    CheckNotEmpty();
    T Item = std::move(FItems.back());
    FItems.pop_back();
    return Item;
  }
  T& Peek() {
    CheckNotEmpty();
    return FItems.back();
  }
  const T& Peek() const {
    CheckNotEmpty();
    return FItems.back();
  }
  void Clear() { FItems.clear(); }

private:
  void CheckNotEmpty() const {
    if (FItems.empty()) throw EListError("Unbalanced stack or queue operation");
  }
  std::vector<T> FItems;
};

} // namespace Vorlane
