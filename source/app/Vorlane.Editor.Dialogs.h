#pragma once
// The questions the editor asks its user: confirmations, a one-line text, plain
// messages and file names. The window asks through this interface so that tests
// answer in place of a person.

#include <optional>
#include <string>

namespace Vorlane {

/// What a file chooser shows. Filter uses pairs "Description|pattern;pattern|...".
struct TFileDialogOptions {
  std::string Title;
  std::string Filter;
  std::string InitialDir;
  /// Appended (after a ".") to a typed name without extension; empty for none.
  std::string DefaultExt;
  /// Only existing files can be chosen (opening).
  bool MustExist = false;
};

/// The editor's dialogs. Every call returns when the user answered.
class IEditorDialogs {
public:
  virtual ~IEditorDialogs() = default;
  /// A Yes/No question with Yes as default; true for Yes.
  virtual bool Confirm(const std::string& AText) = 0;
  /// One prompted line of text; nothing when cancelled.
  virtual std::optional<std::string> InputQuery(const std::string& ACaption, const std::string& APrompt,
                                                const std::string& ADefault) = 0;
  virtual void ShowMessage(const std::string& AText) = 0;
  /// A failure the user must know of; shown with the error sign.
  virtual void ShowError(const std::string& AText) { ShowMessage(AText); }
  /// The chosen file's full name; nothing when cancelled.
  virtual std::optional<std::string> OpenFile(const TFileDialogOptions& AOptions) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogOptions& AOptions) = 0;
};

} // namespace Vorlane
