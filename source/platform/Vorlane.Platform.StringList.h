#pragma once
// Lists of strings with the line-text and delimited-text forms.

#include "Vorlane.Platform.Classes.h"

#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// An ordered list of UTF-8 strings. Index errors raise EListError.
/// Text joins the lines with CR LF and ends with CR LF ("" for an empty list);
/// setting it splits at CR LF, CR or LF, and a final line break adds no empty line.
/// DelimitedText joins with Delimiter and handles no quotes. Setting it splits
/// at Delimiter and, unless StrictDelimiter, also at blanks and control
/// characters (runs of which count once); an empty item between delimiters or
/// after a final delimiter is kept. Lists are objects so that a published property
/// can hold one (the property editor shows it as lines of text).
class TStrings : public TObject {
  VORLANE_CLASS(TStrings, TObject)
public:
  TStrings() = default;
  ~TStrings() override;

  [[nodiscard]] int Count() const { return static_cast<int>(FItems.size()); }
  [[nodiscard]] const std::string& Strings(int AIndex) const;
  virtual void SetStrings(int AIndex, std::string AValue);
  const std::string& operator[](int AIndex) const { return Strings(AIndex); }

  /// Appends (or, in a sorted list, inserts in order); returns the index.
  virtual int Add(std::string AValue);
  virtual void Insert(int AIndex, std::string AValue);
  void Delete(int AIndex);
  void Clear() { FItems.clear(); }
  /// Index of the first equal string, or -1; compared without regard to ASCII
  /// case unless the list says otherwise.
  [[nodiscard]] virtual int IndexOf(std::string_view AValue) const;
  /// Replaces the contents with those of ASource.
  void Assign(const TStrings& ASource);
  void AddStrings(const TStrings& ASource);

  [[nodiscard]] std::string Text() const;
  void SetText(std::string_view AText);

  [[nodiscard]] char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char ADelimiter) { FDelimiter = ADelimiter; }
  [[nodiscard]] bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool AValue) { FStrictDelimiter = AValue; }
  [[nodiscard]] std::string DelimitedText() const;
  void SetDelimitedText(std::string_view AText);

  [[nodiscard]] const std::vector<std::string>& Items() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

protected:
  /// <0, 0 or >0; the base compares without regard to ASCII case.
  [[nodiscard]] virtual int CompareStrings(std::string_view A, std::string_view B) const;
  void CheckIndex(int AIndex, int ALimit) const;

  std::vector<std::string> FItems;

private:
  char FDelimiter = ',';
  bool FStrictDelimiter = false;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

/// A string list that can keep itself sorted and compare with or without case.
class TStringList : public TStrings {
  VORLANE_CLASS(TStringList, TStrings)
public:
  TStringList() = default;

  [[nodiscard]] bool Sorted() const { return FSorted; }
  /// Turning sorting on sorts the list at once.
  void SetSorted(bool AValue);
  [[nodiscard]] bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool AValue);
  /// What Add does with a string already in a sorted list.
  [[nodiscard]] TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates AValue) { FDuplicates = AValue; }

  /// In a sorted list, adds in order (see Duplicates); raises EListError for
  /// dupError.
  int Add(std::string AValue) override;
  /// Raises EListError in a sorted list, whose order Insert would break.
  void Insert(int AIndex, std::string AValue) override;
  void SetStrings(int AIndex, std::string AValue) override;
  [[nodiscard]] int IndexOf(std::string_view AValue) const override;
  /// Finds AValue; true when found. AIndex receives its index, or in a sorted
  /// list the index where it would go (an unsorted list gives Count()).
  bool Find(std::string_view AValue, int& AIndex) const;
  /// Sorts with the list's comparison (stable).
  void Sort();

protected:
  int CompareStrings(std::string_view A, std::string_view B) const override;

private:
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

} // namespace Vorlane
