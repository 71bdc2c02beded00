/*
 * Tests TStringList's conversions between lines and text, its index checks, sorted insertion with
 * duplicate and case rules, delimited text, and copying between lists. Text ends every line,
 * including the last, with CR LF. SetText splits at CR LF, at a lone CR or at a lone LF. LinesOf
 * turns a list into a vector so whole lists can be compared with one expectation.
 */
#include "Vorlane.Platform.StringList.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <string>
#include <vector>

using namespace Vorlane;

namespace {

using TLines = std::vector<std::string>;

TLines LinesOf(const TStrings& AList) { return AList.Items(); }

} // namespace

TEST(TStringList, TextEndsEveryLineWithCrLf) {
  TStringList List;
  EXPECT_EQ(List.Text(), "");
  List.Add("a");
  List.Add("");
  List.Add("b");
  EXPECT_EQ(List.Text(), "a\r\n\r\nb\r\n");

  struct TCase {
    const char* Name;
    const char* Text;
    TLines Lines;
  };
  // Only CR followed by LF is one break, so LF then CR makes two breaks with an empty line between
  // them. A final break adds no empty line: four breaks in EmptyLines give four lines.
  const TCase kCases[] = {
      {"Empty", "", {}},
      {"CrLf", "a\r\nb\r\n", {"a", "b"}},
      {"NoFinalBreak", "a\r\nb", {"a", "b"}},
      {"LoneCrAndLf", "a\rb\nc", {"a", "b", "c"}},
      {"LfCr", "a\n\rb", {"a", "", "b"}},
      {"EmptyLines", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
      {"OnlyBreak", "\n", {""}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    List.SetText(C.Text);
    EXPECT_EQ(LinesOf(List), C.Lines);
  }
  List.SetText("x\ny");
  EXPECT_EQ(List.Text(), "x\r\ny\r\n"); // written back with CR LF
}

// Strings and Delete accept 0 to Count - 1, while Insert also accepts Count to append.
TEST(TStringList, IndexErrorsRaise) {
  TStringList List;
  List.Add("a");
  EXPECT_THROW((void)List.Strings(1), EListError);
  EXPECT_THROW((void)List.Strings(-1), EListError);
  EXPECT_THROW(List.Delete(1), EListError);
  EXPECT_THROW(List.Insert(2, "x"), EListError);
  List.Insert(1, "b"); // at the end is allowed
  EXPECT_EQ(LinesOf(List), (TLines{"a", "b"}));
}

// The case-insensitive order folds to upper case: '_' (0x5F) sorts after 'G' (0x47), although it
// would come before 'g'.
TEST(TStringList, SortedListsIgnoreAsciiCaseUnlessCaseSensitive) {
  TStringList List;
  for (const char* S : {"beta", "Alpha", "_x", "alpha2", "Gamma"})
    List.Add(S);
  List.SetSorted(true);
  EXPECT_EQ(LinesOf(List), (TLines{"Alpha", "alpha2", "beta", "Gamma", "_x"}));
  // Under the default duplicate rule, Add returns the index of the existing "beta" and adds
  // nothing.
  EXPECT_EQ(List.Add("BETA"), 2); // duplicates ignored by default, ignoring case
  EXPECT_EQ(List.Count(), 5);
  EXPECT_EQ(List.Add("Delta"), 3);
  // Delta went in at 3, which moves Gamma to 4.
  EXPECT_EQ(List.IndexOf("GAMMA"), 4);
  int Index = -1;
  EXPECT_FALSE(List.Find("c", Index));
  // Index is set to the insertion point even when Find fails: "c" falls between "beta" and
  // "Delta".
  EXPECT_EQ(Index, 3); // where it would go
  // A sorted list refuses a positional insert.
  EXPECT_THROW(List.Insert(0, "z"), EListError);
  List.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(List.Add("alpha"), EListError);

  List.SetCaseSensitive(true);
  // Turning on case sensitivity re-sorts in byte order: upper case, then '_', then lower case.
  EXPECT_EQ(LinesOf(List), (TLines{"Alpha", "Delta", "Gamma", "_x", "alpha2", "beta"}));
  EXPECT_EQ(List.IndexOf("gamma"), -1);

  TStringList Plain;
  Plain.Add("One");
  EXPECT_EQ(Plain.IndexOf("ONE"), 0); // unsorted lists ignore case too
  Plain.SetCaseSensitive(true);
  EXPECT_EQ(Plain.IndexOf("ONE"), -1);
}

// DelimitedText joins with the delimiter and quotes nothing, so spaces and quotes pass through and
// an empty item becomes an empty field.
TEST(TStringList, DelimitedTextHasNoQuoting) {
  TStringList List;
  List.Add("a b");
  List.Add("\"q\"");
  List.Add("");
  EXPECT_EQ(List.DelimitedText(), "a b,\"q\",");

  struct TCase {
    const char* Name;
    bool Strict;
    char Delimiter;
    const char* Text;
    TLines Lines;
  };
  // Strict mode splits only at the delimiter and keeps blanks. Loose mode also splits at blanks
  // and drops surrounding ones, and with a blank delimiter a run of blanks counts as one. A
  // trailing delimiter adds an empty item in both modes.
  const TCase kCases[] = {
      {"StrictKeepsBlanks", true, ',', " a b ,,c,", {" a b ", "", "c", ""}},
      {"LooseSplitsAtBlanks", false, ',', " a b ,,c", {"a", "b", "", "c"}},
      {"LooseTrailingDelimiter", false, ',', "a,", {"a", ""}},
      {"QuotesAreText", true, ',', "\"x,y\"", {"\"x", "y\""}},
      {"BlankDelimiter", false, ' ', "1  2 3 ", {"1", "2", "3"}},
      {"Empty", true, ',', "", {}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    List.SetStrictDelimiter(C.Strict);
    List.SetDelimiter(C.Delimiter);
    List.SetDelimitedText(C.Text);
    EXPECT_EQ(LinesOf(List), C.Lines);
  }
}

// Assign drops the target's old "old" and adds each source item into the sorted target, which
// ignores the second "b".
TEST(TStringList, AssignCopiesIntoSortedTargets) {
  TStringList Source;
  for (const char* S : {"b", "a", "b"})
    Source.Add(S);
  TStringList Target;
  Target.SetSorted(true);
  Target.Add("old");
  Target.Assign(Source);
  EXPECT_EQ(LinesOf(Target), (TLines{"a", "b"}));
  // Adding a list to itself appends each of its three items once, giving 6.
  Source.AddStrings(Source);
  EXPECT_EQ(Source.Count(), 6);
}
