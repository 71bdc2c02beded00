#pragma once
// The framework's small windows, built in code: the log window, the progress window
// that runs a piece of work while it is shown, and the model load options dialog.

#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.Platform.Event.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QShowEvent;

namespace Vorlane {

/// A resizable text window. With AReuse one shared window shows the latest message;
/// without it every call opens a window of its own, which frees itself when closed.
class TLoggingForm : public QDialog {
public:
  static TLoggingForm* Open(const QString& ATitle, const QString& AMessage, bool AReuse);
  /// Makes the framework's log-window calls open this window (once, at start-up).
  static void InstallAsFrameworkLogWindow();
  QPlainTextEdit* Memo() const noexcept;

private:
  TLoggingForm();
  QPointer<QPlainTextEdit> FMemo; // owned by the dialog (Qt parent)
};

/// A modal window showing a text while the caller's work runs on the main thread,
/// one delay after the window appeared.
class TProgressForm : public QDialog {
public:
  using TProc = std::function<void(TProgressForm&)>;
  /// Shows the window, runs AProc and closes. True when the work ran and succeeded;
  /// a failure is logged and shown ("<ERROR> " and its message) and answers false,
  /// as does a window closed before the work started (the work then never runs).
  static bool Open(const QString& AText, TProc AProc);
  QLabel* Text() const noexcept;

  /// Wait between showing the window and starting the work (1000 ms).
  static int& StartDelayMs();
  /// Shows a failure to the user; a message box unless replaced (tests).
  static std::function<void(const QString&)>& ShowError();

protected:
  /// Starts the delay before the work when the window first shows.
  void showEvent(QShowEvent* AEvent) override;

private:
  TProgressForm(const QString& AText, TProc AProc);
  void Run();
  QPointer<QLabel> FLabel; // owned by the dialog (Qt parent)
  TEvent<void(TProgressForm&)> FProc;
  bool FSucceeded = false;
  bool FStarted = false;
};

/// Lets the user adjust the options of a model import before it is loaded.
class TLoadOptionsForm : public QDialog {
public:
  /// Runs the dialog modally and answers the options with the user's choices
  /// applied; every control starts from AOpts.
  static TVorlaneLoadOptions Execute(const TVorlaneLoadOptions& AOpts);
  /// Chooses animation files; a file dialog unless replaced (tests).
  static std::function<QStringList(QWidget*)>& ChooseAnimationFiles();

  QComboBox* TextureLimits() const noexcept;
  QCheckBox* ImportLights() const noexcept;
  QCheckBox* ImportCameras() const noexcept;
  QCheckBox* ImportAnimations() const noexcept;
  QComboBox* Caching() const noexcept;
  QCheckBox* CompressedCache() const noexcept;
  QListWidget* AnimationList() const noexcept;
  void AddAnimations();
  void RemoveAnimation();

private:
  explicit TLoadOptionsForm(const TVorlaneLoadOptions& AOpts);
  TVorlaneLoadOptions Apply() const;
  TVorlaneLoadOptions FOptions;
  // Owned by the dialog (Qt parent).
  QPointer<QComboBox> FTextureLimits;
  QPointer<QCheckBox> FImportLights;
  QPointer<QCheckBox> FImportCameras;
  QPointer<QCheckBox> FImportAnims;
  QPointer<QComboBox> FCaching;
  QPointer<QCheckBox> FCompressedCache;
  QPointer<QListWidget> FAnimationList;
};

} // namespace Vorlane
