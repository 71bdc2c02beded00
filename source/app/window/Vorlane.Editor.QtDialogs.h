#pragma once
// The editor's dialogs shown as Qt dialogs over a parent window.

#include "Vorlane.Editor.Dialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace Vorlane {

/// Turns "Description|pattern;pattern|..." into Qt's "Description (pattern pattern);;...".
QString ToQtFileFilter(const std::string& AFilter);

/// The one-line text query, wide enough that its whole caption fits in the title bar.
std::unique_ptr<QInputDialog> NewInputQueryDialog(QWidget* AParent, const std::string& ACaption,
                                                  const std::string& APrompt, const std::string& ADefault);

/// The editor's message box, titled with the program's name.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* AParent, QMessageBox::Icon AIcon, const std::string& AText,
                                           QMessageBox::StandardButtons AButtons,
                                           QMessageBox::StandardButton ADefault = QMessageBox::NoButton);

class TQtEditorDialogs final : public IEditorDialogs {
public:
  explicit TQtEditorDialogs(QWidget* AParent) : FParent(AParent) {}

  bool Confirm(const std::string& AText) override;
  std::optional<std::string> InputQuery(const std::string& ACaption, const std::string& APrompt,
                                        const std::string& ADefault) override;
  void ShowMessage(const std::string& AText) override;
  void ShowError(const std::string& AText) override;
  std::optional<std::string> OpenFile(const TFileDialogOptions& AOptions) override;
  std::optional<std::string> SaveFile(const TFileDialogOptions& AOptions) override;

private:
  QPointer<QWidget> FParent; // watched: null once the parent widget is gone
};

} // namespace Vorlane
