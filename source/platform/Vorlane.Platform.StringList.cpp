/*
 * Keeps strings in one vector that TStrings edits through virtual Add, Insert, SetStrings, IndexOf
 * and CompareStrings, so TStringList can keep the vector ordered and change how strings compare.
 * Loading through SetText, SetDelimitedText or AddStrings goes through the virtual Add, so a
 * sorted list stays sorted while it fills. TStringList's binary search needs the vector to be
 * sorted whenever FSorted is set. It therefore sorts when the flag turns on or the comparison
 * changes, and it refuses edits that would break the order.
 */
#include "Vorlane.Platform.StringList.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

namespace {

// The unsigned cast keeps UTF-8 bytes from 0x80 up out of the blank range where char is signed;
// space and every control byte count as blank.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= 0x20; }

} // namespace

// ---- TStrings ------------------------------------------------------------------

VORLANE_DEFINE_CLASS(TStrings, "Vorlane.Platform.Classes") {}
VORLANE_DEFINE_CLASS(TStringList, "Vorlane.Platform.Classes") {}

TStrings::~TStrings() = default;

void TStrings::CheckIndex(int AIndex, int ALimit) const {
  // ALimit is Count() for access and Count()+1 for Insert, which may place an item just past the
  // last one.
  if (AIndex < 0 || AIndex >= ALimit)
    throw EListError(fmt::format("List index out of bounds ({})", AIndex));
}

const std::string& TStrings::Strings(int AIndex) const {
  CheckIndex(AIndex, Count());
  return FItems[static_cast<std::size_t>(AIndex)];
}

void TStrings::SetStrings(int AIndex, std::string AValue) {
  CheckIndex(AIndex, Count());
  FItems[static_cast<std::size_t>(AIndex)] = std::move(AValue);
}

int TStrings::Add(std::string AValue) {
  FItems.push_back(std::move(AValue));
  return Count() - 1;
}

void TStrings::Insert(int AIndex, std::string AValue) {
  CheckIndex(AIndex, Count() + 1);
  FItems.insert(FItems.begin() + AIndex, std::move(AValue));
}

void TStrings::Delete(int AIndex) {
  CheckIndex(AIndex, Count());
  FItems.erase(FItems.begin() + AIndex);
}

int TStrings::IndexOf(std::string_view AValue) const {
  // Calls the virtual CompareStrings, so a derived list's case rule applies here too.
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[static_cast<std::size_t>(I)], AValue) == 0)
      return I;
  return -1;
}

int TStrings::CompareStrings(std::string_view A, std::string_view B) const { return CompareText(A, B); }

void TStrings::Assign(const TStrings& ASource) {
  // Without this check Clear would empty the source before it is copied.
  if (&ASource == this)
    return;
  Clear();
  AddStrings(ASource);
}

void TStrings::AddStrings(const TStrings& ASource) {
  const std::vector<std::string> Copy = ASource.FItems; // ASource may be this list
  for (const std::string& Item : Copy)
    Add(Item);
}

std::string TStrings::Text() const {
  std::string Result;
  for (const std::string& Item : FItems) {
    Result += Item;
    // Every item, the last one included, ends with CR LF: ["a","b"] gives "a\r\nb\r\n".
    Result += "\r\n";
  }
  return Result;
}

void TStrings::SetText(std::string_view AText) {
  Clear();
  std::size_t Start = 0;
  std::size_t I = 0;
  while (I < AText.size()) {
    if (AText[I] != '\r' && AText[I] != '\n') {
      ++I;
      continue;
    }
    Add(std::string(AText.substr(Start, I - Start)));
    // CR LF counts as one break, but CR CR counts as two. For example "a\r\nb\n\nc" yields "a",
    // "b", "" and "c".
    if (AText[I] == '\r' && I + 1 < AText.size() && AText[I + 1] == '\n')
      ++I;
    Start = ++I;
  }
  // Text after the last break becomes a final item, while a trailing break adds none.
  if (Start < AText.size())
    Add(std::string(AText.substr(Start)));
}

std::string TStrings::DelimitedText() const {
  std::string Result;
  for (std::size_t I = 0; I < FItems.size(); ++I) {
    if (I > 0)
      Result += FDelimiter;
    Result += FItems[I];
  }
  return Result;
}

void TStrings::SetDelimitedText(std::string_view AText) {
  Clear();
  const std::size_t N = AText.size();
  std::size_t P = 0;
  auto SkipBlanks = [&] {
    if (!FStrictDelimiter)
      while (P < N && IsBlankOrControl(AText[P]))
        ++P;
  };
  // Trace for " a, b ,,c," with ',' and no strict delimiter: the leading blank is skipped, then
  // "a" and "b" end at a comma or a blank. A comma right after a comma gives "", then comes "c",
  // and the final comma adds a last "". Empty text gives an empty list.
  SkipBlanks();
  while (P < N) {
    const std::size_t Start = P;
    // Outside strict mode a blank also ends an item, so "a b" splits into two items.
    while (P < N && AText[P] != FDelimiter && (FStrictDelimiter || !IsBlankOrControl(AText[P])))
      ++P;
    Add(std::string(AText.substr(Start, P - Start)));
    SkipBlanks();
    if (P < N && AText[P] == FDelimiter) {
      ++P;
      SkipBlanks();
      if (P == N)
        Add(std::string());
    }
  }
}

// ---- TStringList ---------------------------------------------------------------

int TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  if (!FCaseSensitive)
    return CompareText(A, B);
  // string_view::compare may return any negative or positive value, so the result is reduced to
  // -1, 0 or 1.
  const int Result = A.compare(B);
  return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}

void TStringList::Sort() {
  // Stable, so strings that compare equal, such as ones that differ only in case, keep their
  // arrival order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const std::string& A, const std::string& B) { return CompareStrings(A, B) < 0; });
}

void TStringList::SetSorted(bool AValue) {
  // Sorting happens before the flag is set. Turning the flag off leaves the current order as it
  // is.
  if (AValue && !FSorted)
    Sort();
  FSorted = AValue;
}

void TStringList::SetCaseSensitive(bool AValue) {
  FCaseSensitive = AValue;
  // The old order may not hold under the new rule: "b","C" is in order without case but not with
  // it, since 'C' precedes 'b' in ASCII.
  if (FSorted)
    Sort();
}

bool TStringList::Find(std::string_view AValue, int& AIndex) const {
  // Without sorting this is a linear search, and a miss reports Count() as the index.
  if (!FSorted) {
    AIndex = TStrings::IndexOf(AValue);
    if (AIndex >= 0)
      return true;
    AIndex = Count();
    return false;
  }
  // The first of equal strings, so that IndexOf agrees with an unsorted search.
  const auto It = std::lower_bound(FItems.begin(), FItems.end(), AValue,
                                   [this](const std::string& A, std::string_view B) { return CompareStrings(A, B) < 0; });
  // AIndex holds the insertion point even on a miss, and Add uses it as it stands.
  AIndex = static_cast<int>(It - FItems.begin());
  return It != FItems.end() && CompareStrings(*It, AValue) == 0;
}

int TStringList::IndexOf(std::string_view AValue) const {
  int Index = -1;
  return Find(AValue, Index) ? Index : -1;
}

int TStringList::Add(std::string AValue) {
  if (!FSorted)
    return TStrings::Add(std::move(AValue));
  int Index = 0;
  if (Find(AValue, Index)) {
    // dupIgnore returns the existing index and adds nothing.
    if (FDuplicates == TDuplicates::dupIgnore)
      return Index;
    if (FDuplicates == TDuplicates::dupError)
      throw EListError(fmt::format("String list does not allow duplicates ({})", AValue));
    // dupAccept: after the equal ones, keeping the order of arrival
    while (Index < Count() && CompareStrings(FItems[static_cast<std::size_t>(Index)], AValue) == 0)
      ++Index;
  }
  // Example with dupAccept: adding "b" to "a","b","b","c" finds index 1, walks past both equal
  // strings and inserts at 3.
  FItems.insert(FItems.begin() + Index, std::move(AValue));
  return Index;
}

void TStringList::Insert(int AIndex, std::string AValue) {
  // A sorted list refuses insertion and replacement at a chosen index, because either could break
  // the order that Find's binary search needs.
  if (FSorted)
    throw EListError("Operation not allowed on sorted list");
  TStrings::Insert(AIndex, std::move(AValue));
}

void TStringList::SetStrings(int AIndex, std::string AValue) {
  if (FSorted)
    throw EListError("Operation not allowed on sorted list");
  TStrings::SetStrings(AIndex, std::move(AValue));
}

} // namespace Vorlane
