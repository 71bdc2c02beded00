#pragma once
// TEnumSet<E>: a set of enumeration values (ordinals 0..63) held as one bit mask.
// Iteration runs in ascending ordinal order, which callers rely on (states applied
// in order, vertex components laid out in order, sets written as text).

#include "Vorlane.Platform.SysUtils.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

namespace Vorlane {

template <class E>
class TEnumSet {
  static_assert(std::is_enum_v<E>, "TEnumSet holds enumeration values");

public:
  using TBits = std::uint64_t;

  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> AValues) {
    for (E Value : AValues) FBits |= Bit(Value);
  }
  /// The set whose numeric value is ABits (bit n stands for ordinal n).
  static constexpr TEnumSet FromBits(TBits ABits) {
    TEnumSet Result;
    Result.FBits = ABits;
    return Result;
  }

  constexpr TBits ToBits() const { return FBits; }
  constexpr bool Contains(E AValue) const { return (FBits & Bit(AValue)) != 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr int Count() const { return std::popcount(FBits); }

  constexpr TEnumSet& Include(E AValue) {
    FBits |= Bit(AValue);
    return *this;
  }
  constexpr TEnumSet& Exclude(E AValue) {
    FBits &= ~Bit(AValue);
    return *this;
  }

  friend constexpr TEnumSet operator|(TEnumSet A, TEnumSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TEnumSet operator&(TEnumSet A, TEnumSet B) { return FromBits(A.FBits & B.FBits); }
  friend constexpr TEnumSet operator-(TEnumSet A, TEnumSet B) { return FromBits(A.FBits & ~B.FBits); }
  constexpr TEnumSet& operator|=(TEnumSet A) { FBits |= A.FBits; return *this; }
  constexpr TEnumSet& operator&=(TEnumSet A) { FBits &= A.FBits; return *this; }
  constexpr TEnumSet& operator-=(TEnumSet A) { FBits &= ~A.FBits; return *this; }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

  /// Forward iterator over the members, lowest ordinal first.
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    using pointer = const E*;
    using reference = E;

    constexpr const_iterator() = default;
    constexpr explicit const_iterator(TBits ARemaining) : FRemaining(ARemaining) {}
    constexpr E operator*() const { return static_cast<E>(std::countr_zero(FRemaining)); }
    constexpr const_iterator& operator++() {
      FRemaining &= FRemaining - 1;
      return *this;
    }
    constexpr const_iterator operator++(int) {
      const_iterator Old = *this;
      ++*this;
      return Old;
    }
    friend constexpr bool operator==(const_iterator, const_iterator) = default;

  private:
    TBits FRemaining = 0;
  };

  constexpr const_iterator begin() const { return const_iterator(FBits); }
  constexpr const_iterator end() const { return const_iterator(0); }

private:
  static constexpr TBits Bit(E AValue) {
    const auto Ordinal = static_cast<long long>(static_cast<std::underlying_type_t<E>>(AValue));
    // An ordinal outside 0..63 has no bit; a shift by such a count would be undefined.
    if (Ordinal < 0 || Ordinal >= 64)
      throw EArgumentOutOfRangeException("enumeration ordinal outside 0..63 in a set");
    return TBits{1} << Ordinal;
  }

  TBits FBits = 0;
};

} // namespace Vorlane
