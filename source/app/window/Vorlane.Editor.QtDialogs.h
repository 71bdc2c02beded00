#pragma once
// The editor's dialogs shown as Qt dialogs over a parent window.

#include "Vorlane.Editor.Dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace Vorlane {

/// Turns "Description|pattern;pattern|..." into Qt's "Description (pattern pattern);;...".
QString ToQtFileFilter(const std::string& AFilter);

class TQtEditorDialogs final : public IEditorDialogs {
public:
  explicit TQtEditorDialogs(QWidget* AParent) : FParent(AParent) {}

  bool Confirm(const std::string& AText) override;
  std::optional<std::string> InputQuery(const std::string& ACaption, const std::string& APrompt,
                                        const std::string& ADefault) override;
  void ShowMessage(const std::string& AText) override;
  std::optional<std::string> OpenFile(const TFileDialogOptions& AOptions) override;
  std::optional<std::string> SaveFile(const TFileDialogOptions& AOptions) override;

private:
  QPointer<QWidget> FParent;
};

} // namespace Vorlane
