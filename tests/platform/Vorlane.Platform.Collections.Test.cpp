/*
 * Checks the ordered dictionary in its plain, case-insensitive and owning forms, and the stack.
 * Each test builds its own container, so nothing is shared between tests. KeysOf turns iteration
 * order into a vector, so a whole order can be compared in one assertion.
 */
#include "Vorlane.Platform.Collections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {
namespace {

// Collects the first member of each entry in iteration order.
template <class D>
std::vector<std::string> KeysOf(const D& ADictionary) {
  std::vector<std::string> Keys;
  for (const auto& Entry : ADictionary) Keys.push_back(Entry.first);
  return Keys;
}

TEST(OrderedDictionary, KeepsInsertionOrderThroughReplaceAndRemove) {
  TOrderedDictionary<std::string, int> D;
  // Each value is the count before its insertion, so the entries are zeta=0, alpha=1, mid=2 and
  // beta=3.
  for (const char* Key : {"zeta", "alpha", "mid", "beta"}) D.Add(Key, static_cast<int>(D.Count()));
  EXPECT_THROW(D.Add("alpha", 9), EListError);
  D.AddOrSetValue("alpha", 10); // replaced in place
  D.AddOrSetValue("omega", 11); // appended
  EXPECT_EQ(KeysOf(D), (std::vector<std::string>{"zeta", "alpha", "mid", "beta", "omega"}));
  EXPECT_EQ(D.Items("alpha"), 10);
  EXPECT_TRUE(D.Remove("mid"));
  EXPECT_FALSE(D.Remove("mid"));
  EXPECT_EQ(KeysOf(D), (std::vector<std::string>{"zeta", "alpha", "beta", "omega"}));
  // The value 3 was stored at insertion, so removing mid does not change it.
  EXPECT_EQ(D.Items("beta"), 3); // the index survives a removal before it
  int Value = -1;
  EXPECT_TRUE(D.TryGetValue("omega", Value));
  EXPECT_EQ(Value, 11);
  // Lookup in the default form is case-sensitive.
  EXPECT_FALSE(D.TryGetValue("Omega", Value));
  EXPECT_THROW((void)D.Items("missing"), EListError);
  D.Clear();
  EXPECT_EQ(D.Count(), 0u);
  EXPECT_FALSE(D.ContainsKey("zeta"));
}

TEST(OrderedDictionary, CaseInsensitiveKeysKeepTheFirstSpelling) {
  TOrderedDictionary<std::string, int, TAsciiCaseInsensitiveKeys> D;
  D.Add("Light1", 1);
  EXPECT_TRUE(D.ContainsKey("LIGHT1"));
  EXPECT_THROW(D.Add("light1", 2), EListError);
  D.AddOrSetValue("LiGhT1", 3);
  EXPECT_EQ(KeysOf(D), (std::vector<std::string>{"Light1"}));
  EXPECT_EQ(D.Items("light1"), 3);
}

TEST(OrderedDictionary, OwningFormReportsEveryValueThatLeaves) {
  TOrderedObjectDictionary<std::string, std::string> D;
  std::vector<std::string> Left;
  D.SetOnRemove([&](const std::string& AKey, std::unique_ptr<std::string>& AValue) {
    Left.push_back(AKey + "=" + *AValue);
  });
  D.Add("a", std::make_unique<std::string>("1"));
  D.Add("b", std::make_unique<std::string>("2"));
  D.Add("c", std::make_unique<std::string>("3"));
  D.AddOrSetValue("a", std::make_unique<std::string>("4"));
  D.Remove("b");
  D.Clear();
  // The callback sees the replaced a=1 on AddOrSetValue, b=2 on Remove, then what is left in
  // insertion order (a=4, c=3) on Clear.
  EXPECT_EQ(Left, (std::vector<std::string>{"a=1", "b=2", "a=4", "c=3"}));
}

TEST(Stack, PopsInReverseAndRefusesWhenEmpty) {
  TStack<int> S;
  EXPECT_THROW(S.Pop(), EListError);
  EXPECT_THROW((void)S.Peek(), EListError);
  S.Push(1);
  S.Push(2);
  EXPECT_EQ(S.Peek(), 2);
  EXPECT_EQ(S.Pop(), 2);
  EXPECT_EQ(S.Pop(), 1);
  EXPECT_EQ(S.Count(), 0u);
}

} // namespace
} // namespace Vorlane
