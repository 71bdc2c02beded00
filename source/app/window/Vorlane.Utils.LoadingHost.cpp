/*
 * Routes the loader's host calls to Qt: work runs inside the modal progress window, messages are
 * logged and then passed to a replaceable callback, and load options go through the options
 * dialog. The installer swaps this host in and puts the previous one back.
 */
#include "Vorlane.Utils.LoadingHost.h"

#include "Vorlane.Utils.Dialogs.h"

#include "Vorlane.Platform.Log.h"

#include <QMessageBox>

namespace Vorlane {

TQtLoadingHost::TQtLoadingHost(std::function<void(const QString&)> AShowMessage)
    : FShowMessage(std::move(AShowMessage)) {
  // Without a callback, a parentless warning box shows the text.
  if (!FShowMessage)
    FShowMessage = [](const QString& AText) { QMessageBox::warning(nullptr, QString(), AText); };
}

bool TQtLoadingHost::RunWithProgress(const std::string& AText, const std::function<void()>& AWork) {
  return TProgressForm::Open(QString::fromStdString(AText), [&AWork](TProgressForm&) {
    if (AWork)
      AWork();
  });
}

void TQtLoadingHost::ShowMessage(const std::string& AText) {
  Log::d("{}", AText);
  FShowMessage.Call({.Event = "ShowMessage", .Sender = this}, QString::fromStdString(AText));
}

TVorlaneLoadOptions TQtLoadingHost::EditLoadOptions(const TVorlaneLoadOptions& AOptions) {
  return TLoadOptionsForm::Execute(AOptions);
}

TQtLoadingHostInstaller::TQtLoadingHostInstaller() : FPrevious(SetLoadingHost(&FHost)) {}

TQtLoadingHostInstaller::~TQtLoadingHostInstaller() { SetLoadingHost(FPrevious.Get()); }

} // namespace Vorlane
