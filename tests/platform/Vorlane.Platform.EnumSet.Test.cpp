/*
 * Checks TEnumSet over an enum whose highest value, 63, takes the last bit of a 64-bit word:
 * iteration order, counting, bit conversion, set operators and the refusal of ordinals that have
 * no bit.
 */
#include "Vorlane.Platform.EnumSet.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorlane {
namespace {

enum class TFruit : std::uint8_t { Apple, Pear, Plum, Fig, Kiwi = 63 };
using TFruits = TEnumSet<TFruit>;

std::vector<TFruit> Members(TFruits ASet) { return {ASet.begin(), ASet.end()}; }

TEST(TEnumSet, IteratesInAscendingOrdinalOrder) {
  const TFruits Set{TFruit::Kiwi, TFruit::Plum, TFruit::Apple, TFruit::Plum};
  EXPECT_EQ(Members(Set), (std::vector<TFruit>{TFruit::Apple, TFruit::Plum, TFruit::Kiwi}));
  EXPECT_EQ(Set.Count(), 3);
  // Apple, Plum and Kiwi are bits 0, 2 and 63, so 1 + 4 + 2^63 gives 0x8000000000000005; the
  // repeated Plum adds nothing.
  EXPECT_EQ(Set.ToBits(), 0x8000000000000005u);
  EXPECT_EQ(TFruits::FromBits(Set.ToBits()), Set);
  EXPECT_TRUE(Members(TFruits{}).empty());
}

TEST(TEnumSet, SetAlgebra) {
  const TFruits A{TFruit::Apple, TFruit::Pear, TFruit::Plum};
  const TFruits B{TFruit::Plum, TFruit::Fig};
  EXPECT_EQ(A | B, (TFruits{TFruit::Apple, TFruit::Pear, TFruit::Plum, TFruit::Fig}));
  EXPECT_EQ(A & B, (TFruits{TFruit::Plum}));
  EXPECT_EQ(A - B, (TFruits{TFruit::Apple, TFruit::Pear}));
  EXPECT_NE(A, B);

  TFruits C;
  C.Include(TFruit::Fig).Include(TFruit::Pear).Exclude(TFruit::Fig).Exclude(TFruit::Apple);
  EXPECT_TRUE(C.Contains(TFruit::Pear));
  EXPECT_FALSE(C.Contains(TFruit::Fig));
  C -= TFruits{TFruit::Pear};
  EXPECT_TRUE(C.IsEmpty());
}

TEST(TEnumSet, RefusesOrdinalsWithoutABit) {
  // Ordinal 64 has no bit in the word, so construction throws; Fig, ordinal 3, is bit value 8 even
  // in a constant expression.
  EXPECT_THROW(TFruits{static_cast<TFruit>(64)}, EArgumentOutOfRangeException);
  static_assert(TFruits{TFruit::Fig}.ToBits() == 8);
}

} // namespace
} // namespace Vorlane
