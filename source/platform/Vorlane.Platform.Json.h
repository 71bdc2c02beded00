#pragma once
// The JSON object model: a tree of values that keeps everything a file holds.
//
//  - Objects keep their pairs in the order read or added, duplicate names included;
//    GetValue(name) returns the first pair with exactly that name.
//  - Numbers keep their text as written ("1.50" stays "1.50"); AsInt/AsInt64/
//    AsUInt64/AsDouble convert that text on demand and raise EConvertError.
//  - Strings hold UTF-8 with every escape undone.
//  - ToString() writes compact JSON: no white space, `"` and `\` escaped, every
//    character below U+0020 or above U+007F as \uXXXX (upper-case hex, per UTF-16 unit).
//
// Usage:
//   auto Root = std::make_unique<TJSONObject>();
//   Root->AddPair("Type", "Vorlane.DefTypes.TMeshDef");   // string
//   Root->AddPair("Count", 3);                              // number "3"
//   Root->AddPair("Scale", 0.5);                            // number "0.5"
//   Root->AddPair("Visible", true);                         // true
//   Root->AddPair("Owner", std::make_unique<TJSONNull>());  // null
//   auto& Items = Root->AddPair("Items", std::make_unique<TJSONArray>());
//   Items.Add("a"); Items.Add(TJSONNumber::FromText("1e3"));
//   std::string Text = Root->ToString();
//
//   std::unique_ptr<TJSONValue> Value = ParseJSON(Text);       // raises EJsonParseError
//   auto Maybe = TJSONObject::ParseJSONValue(Text);            // null on any error
//   if (const auto* Obj = Value->AsObjectOrNull())
//     for (const TJSONPair& Pair : *Obj) Use(Pair.JsonString(), *Pair.JsonValue());
//   int Count = Value->AsObject().GetValueAs<TJSONNumber>("Count")->AsInt();
//
// Typed access to a value of another kind (AsObject, AsArray, As<T>, GetValueAs<T>)
// raises EInvalidCast. Trees own their values through std::unique_ptr; Clone() is deep.

#include "Vorlane.Platform.SysUtils.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Vorlane {

/// A JSON text that could not be read; the message names the line, column and byte offset.
class EJsonParseError : public EJsonException {
public:
  EJsonParseError(const std::string& AReason, std::size_t AOffset, std::int64_t ALine,
                  std::int64_t AColumn);
  /// Byte offset of the fault in the bytes given (0-based); in UTF-16 text the
  /// offset of the character at fault, never beyond the end of the input.
  std::size_t Offset() const noexcept { return FOffset; }
  /// 1-based line and column (the column counts characters).
  std::int64_t Line() const noexcept { return FLine; }
  std::int64_t Column() const noexcept { return FColumn; }

private:
  std::size_t FOffset;
  std::int64_t FLine;
  std::int64_t FColumn;
};

enum class TJSONKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

class TJSONObject;
class TJSONArray;
class TJSONString;
class TJSONNumber;
class TJSONBool;

/// Base of every JSON value.
class TJSONValue {
public:
  virtual ~TJSONValue() = default;
  TJSONValue(const TJSONValue&) = delete;
  TJSONValue& operator=(const TJSONValue&) = delete;

  TJSONKind Kind() const noexcept { return FKind; }
  /// The value as text: a string's text, a number's text, "true", "false", "null";
  /// empty for objects and arrays.
  virtual const std::string& Value() const;

  /// Compact JSON text of this value and everything below it.
  [[nodiscard]] std::string ToString() const;
  /// The same text as UTF-8 bytes.
  [[nodiscard]] std::vector<std::uint8_t> ToBytes() const;
  /// Appends the compact JSON text to AOut.
  virtual void WriteTo(std::string& AOut) const = 0;
  [[nodiscard]] virtual std::unique_ptr<TJSONValue> Clone() const = 0;

  bool IsObject() const noexcept { return FKind == TJSONKind::Object; }
  bool IsArray() const noexcept { return FKind == TJSONKind::Array; }
  bool IsString() const noexcept { return FKind == TJSONKind::String; }
  bool IsNumber() const noexcept { return FKind == TJSONKind::Number; }
  bool IsBool() const noexcept { return FKind == TJSONKind::True || FKind == TJSONKind::False; }
  bool IsNull() const noexcept { return FKind == TJSONKind::Null; }

  /// Checked casts: raise EInvalidCast when the value is of another kind.
  template <class T>
  [[nodiscard]] T& As();
  template <class T>
  [[nodiscard]] const T& As() const;
  /// Unchecked-kind casts that return null instead of raising.
  template <class T>
  [[nodiscard]] T* AsOrNull() noexcept;
  template <class T>
  [[nodiscard]] const T* AsOrNull() const noexcept;

  TJSONObject& AsObject() { return As<TJSONObject>(); }
  const TJSONObject& AsObject() const { return As<TJSONObject>(); }
  TJSONArray& AsArray() { return As<TJSONArray>(); }
  const TJSONArray& AsArray() const { return As<TJSONArray>(); }
  const TJSONObject* AsObjectOrNull() const noexcept { return AsOrNull<TJSONObject>(); }
  const TJSONArray* AsArrayOrNull() const noexcept { return AsOrNull<TJSONArray>(); }

protected:
  explicit TJSONValue(TJSONKind AKind) noexcept : FKind(AKind) {}

private:
  [[noreturn]] void RaiseInvalidCast(const char* ATarget) const;
  TJSONKind FKind;
};

/// A string; Value() is the text with its escapes undone.
class TJSONString final : public TJSONValue {
public:
  static constexpr const char* kKindName = "string";
  static constexpr bool IsKind(TJSONKind AKind) noexcept { return AKind == TJSONKind::String; }
  explicit TJSONString(std::string AValue = {}) : TJSONValue(TJSONKind::String), FValue(std::move(AValue)) {}
  TJSONString(std::string_view AValue) : TJSONString(std::string(AValue)) {}
  TJSONString(const char* AValue) : TJSONString(std::string(AValue)) {}
  const std::string& Value() const override { return FValue; }
  void SetValue(std::string AValue) { FValue = std::move(AValue); }
  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;

private:
  std::string FValue;
};

/// A number that keeps its text exactly as written.
class TJSONNumber final : public TJSONValue {
public:
  static constexpr const char* kKindName = "number";
  static constexpr bool IsKind(TJSONKind AKind) noexcept { return AKind == TJSONKind::Number; }
  /// Decimal text of the integer.
  explicit TJSONNumber(std::int64_t AValue);
  explicit TJSONNumber(std::uint64_t AValue);
  explicit TJSONNumber(std::int32_t AValue) : TJSONNumber(std::int64_t{AValue}) {}
  explicit TJSONNumber(std::uint32_t AValue) : TJSONNumber(std::uint64_t{AValue}) {}
  /// General float text (at most 15 significant digits); a single widens exactly.
  /// Raises EJsonException for NaN and infinities, which JSON cannot hold.
  explicit TJSONNumber(double AValue);
  /// A number with the given text; raises EJsonException unless it is a JSON number.
  [[nodiscard]] static std::unique_ptr<TJSONNumber> FromText(std::string_view AText);
  /// True when AText is a number in JSON's grammar.
  [[nodiscard]] static bool IsNumberText(std::string_view AText) noexcept;

  const std::string& Value() const override { return FText; }
  /// Plain decimal int32 text only; a fraction, an exponent or overflow raises EConvertError.
  [[nodiscard]] std::int32_t AsInt() const;
  [[nodiscard]] std::int64_t AsInt64() const;
  [[nodiscard]] std::uint64_t AsUInt64() const;
  /// Any number text; raises EConvertError beyond the double range.
  [[nodiscard]] double AsDouble() const;

  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;

private:
  struct TTrustedText {};
  TJSONNumber(TTrustedText, std::string AText) : TJSONValue(TJSONKind::Number), FText(std::move(AText)) {}
  friend class TJSONBuilder;
  std::string FText;
};

/// true or false.
class TJSONBool : public TJSONValue {
public:
  static constexpr const char* kKindName = "boolean";
  static constexpr bool IsKind(TJSONKind AKind) noexcept {
    return AKind == TJSONKind::True || AKind == TJSONKind::False;
  }
  explicit TJSONBool(bool AValue) noexcept : TJSONValue(AValue ? TJSONKind::True : TJSONKind::False) {}
  bool AsBoolean() const noexcept { return Kind() == TJSONKind::True; }
  const std::string& Value() const override;
  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;
};

class TJSONNull final : public TJSONValue {
public:
  static constexpr const char* kKindName = "null";
  static constexpr bool IsKind(TJSONKind AKind) noexcept { return AKind == TJSONKind::Null; }
  TJSONNull() noexcept : TJSONValue(TJSONKind::Null) {}
  const std::string& Value() const override;
  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;
};

// Scalars that AddPair/Add turn into values. `bool` must not fall into the integers,
// and a string literal must not decay into `bool`.
template <class T>
concept CJSONInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

/// An ordered list of values.
class TJSONArray final : public TJSONValue {
public:
  using TItems = std::vector<std::unique_ptr<TJSONValue>>;
  static constexpr const char* kKindName = "array";
  static constexpr bool IsKind(TJSONKind AKind) noexcept { return AKind == TJSONKind::Array; }
  TJSONArray() noexcept : TJSONValue(TJSONKind::Array) {}

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// Raises EArgumentOutOfRangeException outside 0..Count-1.
  TJSONValue& Items(int AIndex);
  const TJSONValue& Items(int AIndex) const;

  /// Appends AValue (not null) and returns it.
  template <class T>
  T& Add(std::unique_ptr<T> AValue) {
    T* Result = AValue.get();
    AddValue(std::move(AValue));
    return *Result;
  }
  TJSONString& Add(std::string_view AValue) { return Add(std::make_unique<TJSONString>(AValue)); }
  template <std::same_as<bool> T>
  TJSONBool& Add(T AValue) { return Add(std::make_unique<TJSONBool>(AValue)); }
  template <CJSONInteger T>
  TJSONNumber& Add(T AValue) {
    if constexpr (std::is_signed_v<T>)
      return Add(std::make_unique<TJSONNumber>(std::int64_t{AValue}));
    else
      return Add(std::make_unique<TJSONNumber>(std::uint64_t{AValue}));
  }
  template <std::floating_point T>
  TJSONNumber& Add(T AValue) { return Add(std::make_unique<TJSONNumber>(double{AValue})); }

  /// Takes the value at AIndex out of the array.
  std::unique_ptr<TJSONValue> Remove(int AIndex);
  void Clear() noexcept { FItems.clear(); }
  void Reserve(std::size_t ACount) { FItems.reserve(ACount); }

  TItems::const_iterator begin() const noexcept { return FItems.begin(); }
  TItems::const_iterator end() const noexcept { return FItems.end(); }

  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;

private:
  void AddValue(std::unique_ptr<TJSONValue> AValue);
  TItems FItems;
};

/// One name/value pair of an object.
class TJSONPair {
public:
  TJSONPair(std::string AName, std::unique_ptr<TJSONValue> AValue)
      : FName(std::move(AName)), FValue(std::move(AValue)) {}
  const std::string& JsonString() const noexcept { return FName; }
  TJSONValue* JsonValue() const noexcept { return FValue.get(); }
  /// Replaces the value (not null) and returns the old one.
  std::unique_ptr<TJSONValue> SetJsonValue(std::unique_ptr<TJSONValue> AValue);
  std::unique_ptr<TJSONValue> TakeJsonValue() noexcept { return std::move(FValue); }

private:
  std::string FName;
  std::unique_ptr<TJSONValue> FValue;
};

/// An ordered list of pairs; duplicate names stay side by side.
class TJSONObject final : public TJSONValue {
public:
  using TPairs = std::vector<TJSONPair>;
  static constexpr const char* kKindName = "object";
  static constexpr bool IsKind(TJSONKind AKind) noexcept { return AKind == TJSONKind::Object; }
  TJSONObject() noexcept : TJSONValue(TJSONKind::Object) {}

  /// Reads a JSON text; null on any error (never raises). The whole text must be one value.
  [[nodiscard]] static std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view AText) noexcept;
  [[nodiscard]] static std::unique_ptr<TJSONValue> ParseJSONValue(std::span<const std::uint8_t> ABytes) noexcept;

  int Count() const noexcept { return static_cast<int>(FPairs.size()); }
  /// Raises EArgumentOutOfRangeException outside 0..Count-1.
  const TJSONPair& Pairs(int AIndex) const;
  TJSONPair& Pairs(int AIndex);

  /// Always appends (an existing pair of that name stays) and returns the added value.
  template <class T>
  T& AddPair(std::string AName, std::unique_ptr<T> AValue) {
    T* Result = AValue.get();
    AddValue(std::move(AName), std::move(AValue));
    return *Result;
  }
  TJSONString& AddPair(std::string AName, std::string_view AValue) {
    return AddPair(std::move(AName), std::make_unique<TJSONString>(AValue));
  }
  template <std::same_as<bool> T>
  TJSONBool& AddPair(std::string AName, T AValue) {
    return AddPair(std::move(AName), std::make_unique<TJSONBool>(AValue));
  }
  template <CJSONInteger T>
  TJSONNumber& AddPair(std::string AName, T AValue) {
    if constexpr (std::is_signed_v<T>)
      return AddPair(std::move(AName), std::make_unique<TJSONNumber>(std::int64_t{AValue}));
    else
      return AddPair(std::move(AName), std::make_unique<TJSONNumber>(std::uint64_t{AValue}));
  }
  template <std::floating_point T>
  TJSONNumber& AddPair(std::string AName, T AValue) {
    return AddPair(std::move(AName), std::make_unique<TJSONNumber>(double{AValue}));
  }

  /// The value of the first pair named exactly AName, or null.
  TJSONValue* GetValue(std::string_view AName) const noexcept;
  /// Like GetValue, but raises EInvalidCast when the value found is of another kind.
  template <class T>
  T* GetValueAs(std::string_view AName) const {
    TJSONValue* Found = GetValue(AName);
    return Found ? &Found->As<T>() : nullptr;
  }
  /// Every pair named exactly AName, in order.
  std::vector<const TJSONPair*> FindAll(std::string_view AName) const;
  /// Removes the first pair named AName and returns its value (null when there is none).
  std::unique_ptr<TJSONValue> RemovePair(std::string_view AName);
  void Clear() noexcept { FPairs.clear(); }
  void Reserve(std::size_t ACount) { FPairs.reserve(ACount); }

  TPairs::const_iterator begin() const noexcept { return FPairs.begin(); }
  TPairs::const_iterator end() const noexcept { return FPairs.end(); }

  void WriteTo(std::string& AOut) const override;
  [[nodiscard]] std::unique_ptr<TJSONValue> Clone() const override;

private:
  void AddValue(std::string AName, std::unique_ptr<TJSONValue> AValue);
  TPairs FPairs;
};

/// Deepest nesting of objects and arrays that the reader accepts.
inline constexpr int kJSONMaxDepth = 1000;

/// Reads a JSON text (UTF-8, or UTF-16 of either byte order after its byte-order
/// mark; a leading UTF-8 mark is skipped). The whole text must
/// be one value. Raises EJsonParseError, naming the position, on anything else; a number
/// beyond the range of a double counts as malformed, since nothing could use it.
[[nodiscard]] std::unique_ptr<TJSONValue> ParseJSON(std::string_view AText);

/// Appends AText as a JSON string literal (quotes included) with the escapes above.
void WriteJSONString(std::string& AOut, std::string_view AText);

template <class T>
T& TJSONValue::As() {
  if (!T::IsKind(FKind))
    RaiseInvalidCast(T::kKindName);
  return static_cast<T&>(*this);
}
template <class T>
const T& TJSONValue::As() const {
  if (!T::IsKind(FKind))
    RaiseInvalidCast(T::kKindName);
  return static_cast<const T&>(*this);
}
template <class T>
T* TJSONValue::AsOrNull() noexcept {
  return T::IsKind(FKind) ? static_cast<T*>(this) : nullptr;
}
template <class T>
const T* TJSONValue::AsOrNull() const noexcept {
  return T::IsKind(FKind) ? static_cast<const T*>(this) : nullptr;
}

} // namespace Vorlane
