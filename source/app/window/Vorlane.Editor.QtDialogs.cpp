#include "Vorlane.Editor.QtDialogs.h"

#include "Vorlane.Editor.Strings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStringList>


namespace Vorlane {

QString ToQtFileFilter(const std::string& AFilter) {
  const QStringList Parts = ToQString(AFilter).split(u'|');
  QStringList Filters;
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Patterns = Parts[I + 1];
    Patterns.replace(u';', u' ');
    // Qt reads the patterns from the description's last parenthesised group and
    // splits them at blanks, so the group is rebuilt from the pattern list.
    QString Description = Parts[I];
    const qsizetype Open = Description.lastIndexOf(u'(');
    if (Open > 0 && Description.endsWith(u')')) Description = Description.left(Open).trimmed();
    Filters << Description + QStringLiteral(" (") + Patterns + u')';
  }
  return Filters.join(QStringLiteral(";;"));
}

namespace {
/// The title of the editor's own message boxes.
const QString DialogTitle = QStringLiteral("Vorlane 3D - Shadewright");
} // namespace

std::unique_ptr<QMessageBox> NewMessageBox(QWidget* AParent, QMessageBox::Icon AIcon, const std::string& AText,
                                           QMessageBox::StandardButtons AButtons,
                                           QMessageBox::StandardButton ADefault) {
  auto Box = std::make_unique<QMessageBox>(AIcon, DialogTitle, ToQString(AText), AButtons, AParent);
  if (ADefault != QMessageBox::NoButton) Box->setDefaultButton(ADefault);
  // A short text makes a narrow box whose title bar cuts the program's name; the
  // box sizes itself from its layout, so a spacer as wide as the title (and the
  // title bar's buttons beside it) holds it open.
  if (auto* Grid = qobject_cast<QGridLayout*>(Box->layout())) {
    const int Caption = Box->fontMetrics().horizontalAdvance(DialogTitle);
    Grid->addItem(new QSpacerItem(Caption + 120, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), Grid->rowCount(), 0,
                  1, Grid->columnCount());
  }
  return Box;
}

bool TQtEditorDialogs::Confirm(const std::string& AText) {
  return NewMessageBox(FParent, QMessageBox::Question, AText, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
             ->exec() == QMessageBox::Yes;
}

std::unique_ptr<QInputDialog> NewInputQueryDialog(QWidget* AParent, const std::string& ACaption,
                                                  const std::string& APrompt, const std::string& ADefault) {
  auto Dialog = std::make_unique<QInputDialog>(AParent);
  Dialog->setWindowTitle(ToQString(ACaption));
  Dialog->setLabelText(ToQString(APrompt));
  Dialog->setTextValue(ToQString(ADefault));
  // The prompt is short, so the dialog's own width would cut the caption off; the
  // title bar's buttons take about 120 pixels beside the text. The dialog's layout
  // sets its minimum size from its contents, so the text field is widened.
  const int Caption = Dialog->fontMetrics().horizontalAdvance(Dialog->windowTitle());
  if (auto* Edit = Dialog->findChild<QLineEdit*>()) Edit->setMinimumWidth(Caption + 120);
  return Dialog;
}

std::optional<std::string> TQtEditorDialogs::InputQuery(const std::string& ACaption, const std::string& APrompt,
                                                        const std::string& ADefault) {
  const auto Dialog = NewInputQueryDialog(FParent, ACaption, APrompt, ADefault);
  if (Dialog->exec() != QDialog::Accepted) return std::nullopt;
  return FromQString(Dialog->textValue());
}

void TQtEditorDialogs::ShowMessage(const std::string& AText) {
  NewMessageBox(FParent, QMessageBox::Information, AText, QMessageBox::Ok)->exec();
}

void TQtEditorDialogs::ShowError(const std::string& AText) {
  NewMessageBox(FParent, QMessageBox::Critical, AText, QMessageBox::Ok)->exec();
}

namespace {

std::optional<std::string> RunFileDialog(QWidget* AParent, const TFileDialogOptions& AOptions, bool ASave) {
  QFileDialog Dialog(AParent, ToQString(AOptions.Title), ToQString(AOptions.InitialDir));
  if (!AOptions.Filter.empty()) Dialog.setNameFilter(ToQtFileFilter(AOptions.Filter));
  Dialog.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog.setFileMode(ASave ? QFileDialog::AnyFile : (AOptions.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  if (!AOptions.DefaultExt.empty()) Dialog.setDefaultSuffix(ToQString(AOptions.DefaultExt));
  // The dialog's own question about replacing a file is a box too narrow for its
  // title; the editor asks in its own box, and a No returns to the dialog.
  if (ASave) Dialog.setOption(QFileDialog::DontConfirmOverwrite);
  while (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty()) {
    QString File = Dialog.selectedFiles().constFirst();
    // The dialog reads quotes as a list of names ("a" "b"); a save takes one name,
    // so a name that holds a quote is the typed text as it stands.
    const auto* Typed = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (ASave && Typed && Typed->text().contains(u'"')) {
      File = QDir(Dialog.directory()).absoluteFilePath(Typed->text());
      if (!AOptions.DefaultExt.empty() && QFileInfo(File).suffix().isEmpty())
        File += u'.' + ToQString(AOptions.DefaultExt);
    }
    if (ASave && QFileInfo::exists(File) &&
        NewMessageBox(&Dialog, QMessageBox::Warning,
                      FromQString(QFileInfo(File).fileName()) + " already exists.\nDo you want to replace it?",
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                ->exec() != QMessageBox::Yes)
      continue;
    return FromQString(File);
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> TQtEditorDialogs::OpenFile(const TFileDialogOptions& AOptions) {
  return RunFileDialog(FParent, AOptions, false);
}

std::optional<std::string> TQtEditorDialogs::SaveFile(const TFileDialogOptions& AOptions) {
  return RunFileDialog(FParent, AOptions, true);
}

} // namespace Vorlane
