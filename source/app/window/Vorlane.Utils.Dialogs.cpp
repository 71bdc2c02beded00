/*
 * Builds three Qt windows: a log window that shows one message, a modal progress dialog that runs
 * a piece of work, and a modal dialog that edits load options. The log window either reuses one
 * shared instance or makes a new one that frees itself on close, and InstallAsFrameworkLogWindow
 * sends the framework's log-window requests into TLoggingForm::Open. TProgressForm::Open shows the
 * dialog modally. Its first showEvent starts a single-shot timer, Run then calls the work, catches
 * std::exception, and accepts. StartDelayMs, ShowError and ChooseAnimationFiles are function-local
 * statics returned by reference, so callers can replace them. TLoadOptionsForm::Execute edits a
 * copy of the caller's options and returns it.
 */
#include "Vorlane.Utils.Dialogs.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.LogWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace Vorlane {

// ---- TLoggingForm

namespace {
// Held in a QPointer, it reads null once the shared window is destroyed, and the next reusing Open
// then builds a new one.
QPointer<TLoggingForm>& SharedLogWindow() {
  static QPointer<TLoggingForm> Window;
  return Window;
}
} // namespace

// None of these windows is placed from code: a dialog without a parent is put in the
// middle of the screen's usable area, border included, each time it shows (kept on
// the screen where it is too large). Moving it from code would end that for good.
// The widgets are owned by their windows (Qt parents).
QPlainTextEdit* TLoggingForm::Memo() const noexcept { return FMemo; }
QLabel* TProgressForm::Text() const noexcept { return FLabel; }
QComboBox* TLoadOptionsForm::TextureLimits() const noexcept { return FTextureLimits; }
QCheckBox* TLoadOptionsForm::ImportLights() const noexcept { return FImportLights; }
QCheckBox* TLoadOptionsForm::ImportCameras() const noexcept { return FImportCameras; }
QCheckBox* TLoadOptionsForm::ImportAnimations() const noexcept { return FImportAnims; }
QComboBox* TLoadOptionsForm::Caching() const noexcept { return FCaching; }
QCheckBox* TLoadOptionsForm::CompressedCache() const noexcept { return FCompressedCache; }
QListWidget* TLoadOptionsForm::AnimationList() const noexcept { return FAnimationList; }

// The window has no parent and the Tool flag. If Consolas is missing, the Monospace style hint
// lets Qt fall back to another fixed-width font.
TLoggingForm::TLoggingForm() {
  setWindowFlags(Qt::Tool);
  resize(640, 280);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);
  FMemo = new QPlainTextEdit(this);
  FMemo->setReadOnly(true);
  QFont Font("Consolas", 10);
  Font.setStyleHint(QFont::Monospace);
  FMemo->setFont(Font);
  Layout->addWidget(FMemo);
}

// Each call converts title and message with fromStdString, which reads the std::string as UTF-8.
void TLoggingForm::InstallAsFrameworkLogWindow() {
  SetLogWindowOpener([](const std::string& ATitle, const std::string& AMessage, bool AReuse) {
    Open(QString::fromStdString(ATitle), QString::fromStdString(AMessage), AReuse);
  });
}

// The shared window has no WA_DeleteOnClose, so closing it only hides it and the next reuse shows
// the same window. With AReuse false, each call makes a new window that deletes itself when
// closed.
TLoggingForm* TLoggingForm::Open(const QString& ATitle, const QString& AMessage, bool AReuse) {
  TLoggingForm* Window = AReuse ? SharedLogWindow().data() : nullptr;
  if (!Window) {
    Window = new TLoggingForm();
    if (AReuse)
      SharedLogWindow() = Window;
    else
      Window->setAttribute(Qt::WA_DeleteOnClose);
  }
  Window->setWindowTitle(ATitle);
  Window->FMemo->setPlainText(AMessage);
  // Show, then raise and activate, so a window that is already open is brought back to the front
  // with focus.
  Window->show();
  Window->raise();
  Window->activateWindow();
  return Window;
}

// ---- TProgressForm

int& TProgressForm::StartDelayMs() {
  // The delay is in milliseconds and is read in showEvent, so a change affects only windows shown
  // afterwards.
  static int Delay = 1000;
  return Delay;
}

std::function<void(const QString&)>& TProgressForm::ShowError() {
  // The default box has no parent and an empty title. Run checks the function first, so setting it
  // empty leaves the error in the log only.
  static std::function<void(const QString&)> Show = [](const QString& AText) {
    QMessageBox::critical(nullptr, QString(), AText);
  };
  return Show;
}

// The text serves as both the title and the centred label. The title bar has no border buttons.
TProgressForm::TProgressForm(const QString& AText, TProc AProc) : FProc(std::move(AProc)) {
  setWindowTitle(AText);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(400, 168);
  auto* Layout = new QVBoxLayout(this);
  FLabel = new QLabel(AText, this);
  FLabel->setAlignment(Qt::AlignCenter);
  Layout->addWidget(FLabel);
}

// Only std::exception is caught here, and FSucceeded becomes true only when the work returns
// normally.
void TProgressForm::Run() {
  try {
    // The work runs while the window is shown; the window goes on with its answer.
    FProc.Call({.Event = "Proc"}, *this);
    FSucceeded = true;
  } catch (const std::exception& E) {
    // Reported here, and answered as a failure: the caller must not go on as if
    // the work had been done.
    const QString Text = QStringLiteral("<ERROR> ") + QString::fromUtf8(E.what());
    Log::d(Text.toStdString());
    if (ShowError())
      ShowError()(Text);
  }
  // accept() ends the exec() in Open whether the work succeeded or failed; the answer travels in
  // FSucceeded.
  FLabel->setText(QStringLiteral("Done"));
  accept();
}

// showEvent runs again each time the dialog is shown, so FStarted makes sure the timer, and with
// it the work, starts once.
void TProgressForm::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  if (FStarted) return;
  FStarted = true;
  // The delay counts from the moment the window is up. The timer belongs to the
  // window: when the window is closed first, the work never runs and cannot
  // reach a window that is gone.
  QTimer::singleShot(StartDelayMs(), this, [this] { Run(); });
}

// The window lives on the stack, so it and its timer are gone when Open returns. The result is
// false if the window closed before the work ran or if the work threw.
bool TProgressForm::Open(const QString& AText, TProc AProc) {
  TProgressForm Window(AText, std::move(AProc));
  Window.exec();
  return Window.FSucceeded;
}

// ---- TLoadOptionsForm

namespace {

// Entry i is the limit of combo item i, seven in all. {0, 0} stands for "Unlimited".
const TPoint kTextureLimits[] = {{0, 0}, {128, 128}, {256, 256}, {512, 512}, {1024, 1024}, {2048, 2048}, {4096, 4096}};

// The box goes into ALayout and gets its own vertical layout, which LayoutOf fetches later to add
// the box's widgets.
QGroupBox* Group(QWidget* AParent, QVBoxLayout* ALayout, const char* ATitle) {
  auto* Box = new QGroupBox(QString::fromUtf8(ATitle), AParent);
  ALayout->addWidget(Box);
  auto* Inner = new QVBoxLayout(Box);
  Inner->setContentsMargins(8, 8, 8, 8);
  return Box;
}

// The static_cast holds only for boxes made by Group, whose layout is a QVBoxLayout.
QVBoxLayout* LayoutOf(QWidget* AWidget) { return static_cast<QVBoxLayout*>(AWidget->layout()); }

} // namespace

std::function<QStringList(QWidget*)>& TLoadOptionsForm::ChooseAnimationFiles() {
  // The default dialog picks one or more existing files. A cancel yields an empty list, which adds
  // nothing.
  static std::function<QStringList(QWidget*)> Choose = [](QWidget* AParent) {
    QFileDialog Dialog(AParent, QStringLiteral("Select an animation file ..."));
    Dialog.setFileMode(QFileDialog::ExistingFiles);
    Dialog.setDefaultSuffix(QStringLiteral("dae"));
    return Dialog.exec() == QDialog::Accepted ? Dialog.selectedFiles() : QStringList();
  };
  return Choose;
}

// FOptions keeps the whole of the caller's options, so the fields this dialog does not show pass
// through Apply unchanged.
TLoadOptionsForm::TLoadOptionsForm(const TVorlaneLoadOptions& AOpts) : FOptions(AOpts) {
  setWindowTitle(QStringLiteral("Load Options ..."));
  // A fixed border without border icons: the dialog closes through "OK".
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(640, 860);
  auto* Layout = new QVBoxLayout(this);

  QGroupBox* FileGroup = Group(this, Layout, "File");
  auto* FileName = new QLineEdit(QString::fromStdString(AOpts.FileInfo.PathOrUID), FileGroup);
  FileName->setReadOnly(true);
  LayoutOf(FileGroup)->addWidget(FileName);

  QGroupBox* TexGroup = Group(this, Layout, "Textures");
  FTextureLimits = new QComboBox(TexGroup);
  FTextureLimits->addItems({"Unlimited", "128 x 128 px", "256 x 256 px", "512 x 512 px", "1024 x 1024 px",
                            "2048 x 2048 px", "4096 x 4096 px"});
  // Start from the caller's limits, so that OK keeps them.
  int Selected = -1;
  // For example, {512, 512} selects item 3. {300, 200} matches no entry, so "300 x 200 px" is
  // appended as item 7; Apply skips that index and keeps the caller's value.
  for (int I = 0; I < 7; ++I)
    if (kTextureLimits[I] == AOpts.TextureLimits)
      Selected = I;
  if (Selected < 0) {
    FTextureLimits->addItem(QStringLiteral("%1 x %2 px").arg(AOpts.TextureLimits.X).arg(AOpts.TextureLimits.Y));
    Selected = 7;
  }
  FTextureLimits->setCurrentIndex(Selected);
  LayoutOf(TexGroup)->addWidget(FTextureLimits);

  QGroupBox* ImportGroup = Group(this, Layout, "Import");
  FImportLights = new QCheckBox(QStringLiteral("Import Lights"), ImportGroup);
  FImportLights->setChecked(AOpts.ImportLights);
  FImportCameras = new QCheckBox(QStringLiteral("Import Cameras"), ImportGroup);
  FImportCameras->setChecked(AOpts.ImportCameras);
  LayoutOf(ImportGroup)->addWidget(FImportLights);
  LayoutOf(ImportGroup)->addWidget(FImportCameras);

  QGroupBox* AnimGroup = Group(this, Layout, "Animations");
  FImportAnims = new QCheckBox(QStringLiteral("Import Animations"), AnimGroup);
  FImportAnims->setChecked(AOpts.ImportAnimations);
  FCaching = new QComboBox(AnimGroup);
  FCaching->addItems({"No Caching", "All Attributes", "VertexPosition Only"});
  // When both flags are set, AllAttributes wins (item 1). With neither flag set, item 0 is chosen.
  FCaching->setCurrentIndex(AOpts.Caching.Contains(TAnimationCachingFlag::AllAttributes)    ? 1
                            : AOpts.Caching.Contains(TAnimationCachingFlag::VertexPosition) ? 2
                                                                                             : 0);
  FCompressedCache = new QCheckBox(QStringLiteral("Compressed Cache"), AnimGroup);
  FCompressedCache->setChecked(AOpts.Caching.Contains(TAnimationCachingFlag::Compressed));
  LayoutOf(AnimGroup)->addWidget(FImportAnims);
  LayoutOf(AnimGroup)->addWidget(FCaching);
  LayoutOf(AnimGroup)->addWidget(FCompressedCache);
  // This group sits inside the Animations box and is laid out below the caching widgets.
  QGroupBox* AnimSubGroup = Group(AnimGroup, LayoutOf(AnimGroup), "Additional Animations");
  FAnimationList = new QListWidget(AnimSubGroup);
  for (const std::string& Name : AOpts.AdditionalAnimations)
    FAnimationList->addItem(QString::fromStdString(Name));
  auto* AddButton = new QPushButton(QStringLiteral("Add Animation"), AnimSubGroup);
  auto* RemoveButton = new QPushButton(QStringLiteral("Remove Animation"), AnimSubGroup);
  LayoutOf(AnimSubGroup)->addWidget(FAnimationList);
  LayoutOf(AnimSubGroup)->addWidget(AddButton);
  LayoutOf(AnimSubGroup)->addWidget(RemoveButton);
  connect(AddButton, &QPushButton::clicked, this, [this] { AddAnimations(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveAnimation(); });

  auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
  Layout->addWidget(OKButton);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// An empty hook leaves the list unchanged. Chosen files are appended without any check, so a file
// can be listed twice.
void TLoadOptionsForm::AddAnimations() {
  if (!ChooseAnimationFiles())
    return;
  for (const QString& File : ChooseAnimationFiles()(this))
    FAnimationList->addItem(File);
}

// Removes the current row only while it is also selected. takeItem hands the item over, so delete
// frees it.
void TLoadOptionsForm::RemoveAnimation() {
  const int Row = FAnimationList->currentRow();
  if (Row >= 0 && FAnimationList->currentItem() && FAnimationList->currentItem()->isSelected())
    delete FAnimationList->takeItem(Row);
}

TVorlaneLoadOptions TLoadOptionsForm::Apply() const {
  TVorlaneLoadOptions Result = FOptions;
  const int Limit = FTextureLimits->currentIndex();
  if (Limit >= 0 && Limit < 7)
    Result.TextureLimits = kTextureLimits[Limit];
  Result.ImportLights = FImportLights->isChecked();
  Result.ImportCameras = FImportCameras->isChecked();
  Result.ImportAnimations = FImportAnims->isChecked();
  // Items 1 and 2 swap only the two mode flags and keep any other flags. The default case clears
  // the whole set. For example, {VertexPosition, Compressed} with "No Caching" and the box checked
  // becomes {Compressed}.
  switch (FCaching->currentIndex()) {
  case 1:
    Result.Caching.Include(TAnimationCachingFlag::AllAttributes);
    Result.Caching.Exclude(TAnimationCachingFlag::VertexPosition);
    break;
  case 2:
    Result.Caching.Include(TAnimationCachingFlag::VertexPosition);
    Result.Caching.Exclude(TAnimationCachingFlag::AllAttributes);
    break;
  default:
    Result.Caching = {};
    break;
  }
  if (FCompressedCache->isChecked())
    Result.Caching.Include(TAnimationCachingFlag::Compressed);
  else
    Result.Caching.Exclude(TAnimationCachingFlag::Compressed);
  // The caller's list is replaced only when Import Animations is checked. Otherwise it stays as
  // given and the edits to the list are dropped.
  if (Result.ImportAnimations) {
    Result.AdditionalAnimations.clear();
    for (int I = 0; I < FAnimationList->count(); ++I)
      Result.AdditionalAnimations.push_back(FAnimationList->item(I)->text().toStdString());
  }
  return Result;
}

// Returns a new value and leaves AOpts as it was.
TVorlaneLoadOptions TLoadOptionsForm::Execute(const TVorlaneLoadOptions& AOpts) {
  TLoadOptionsForm Window(AOpts);
  Window.exec();
  // Whatever closed the window, its choices apply.
  return Window.Apply();
}

} // namespace Vorlane
