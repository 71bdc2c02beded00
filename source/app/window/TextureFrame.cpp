#include "TextureFrame.h"

#include "Vorlane.Editor.Dialogs.h"
#include "Vorlane.Editor.Host.h"
#include "Vorlane.Editor.Strings.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <filesystem>
#include <random>
#include <utility>

namespace Vorlane {

namespace {

int DefaultRandomNumber() {
  static std::mt19937 Generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 999999)(Generator);
}

} // namespace

TEditTextureFrame::TEditTextureFrame(IEditorHost& AHost, QWidget* AParent)
    : QWidget(AParent), RandomNumber(DefaultRandomNumber), FHost(AHost) {
  setObjectName(QStringLiteral("TextureFrame"));
  resize(383, 492);
  auto* Grid = new QGridLayout(this);

  Edt_TexName = new QLineEdit(this);
  Edt_TexName->setObjectName(QStringLiteral("Edt_TexName"));
  ChkBx_TexEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
  ChkBx_TexEnabled->setObjectName(QStringLiteral("ChkBx_TexEnabled"));

  auto* ImagePanel = new QWidget(this);
  ImagePanel->setFixedSize(256 + 8, 256 + 8);
  Img_TexImage = new QLabel(ImagePanel);
  Img_TexImage->setObjectName(QStringLiteral("Img_TexImage"));
  Img_TexImage->setGeometry(4, 4, 256, 256);
  Img_TexImage->setAlignment(Qt::AlignCenter);
  Img_TexImage->setFrameShape(QFrame::StyledPanel);
  Btn_TexLoad = new QToolButton(ImagePanel);
  Btn_TexLoad->setObjectName(QStringLiteral("Btn_TexLoad"));
  Btn_TexLoad->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  Btn_TexLoad->setGeometry(4 + 256 - 48, 4 + 256 - 46, 48, 46);

  Edt_TexFilename = new QLineEdit(this);
  Edt_TexFilename->setObjectName(QStringLiteral("Edt_TexFilename"));
  Edt_TexFilename->setReadOnly(true);
  Btn_TexApply = new QPushButton(QStringLiteral("Apply"), this);
  Btn_TexApply->setObjectName(QStringLiteral("Btn_TexApply"));

  auto Label = [this](const char* AText) {
    auto* Result = new QLabel(QString::fromLatin1(AText), this);
    Result->setFixedWidth(93);
    return Result;
  };
  Grid->addWidget(Label("Key"), 0, 0);
  Grid->addWidget(Edt_TexName, 0, 1);
  Grid->addWidget(ChkBx_TexEnabled, 1, 1);
  Grid->addWidget(ImagePanel, 2, 0, 1, 2, Qt::AlignCenter);
  Grid->addWidget(Label("Filename"), 3, 0);
  Grid->addWidget(Edt_TexFilename, 3, 1);
  Grid->addWidget(Btn_TexApply, 4, 1);
  Grid->setRowStretch(5, 1);

  connect(Btn_TexLoad.data(), &QToolButton::clicked, this, [this] { Btn_TexLoadClick(); });
  connect(Btn_TexApply.data(), &QPushButton::clicked, this, [this] { Btn_TexApplyClick(); });
}

void TEditTextureFrame::ShowPicture() {
  if (FPicture.IsEmpty()) {
    Img_TexImage->clear();
    return;
  }
  const QImage Image(std::as_const(FPicture).Bits().data(), FPicture.Width(), FPicture.Height(), FPicture.Pitch(),
                     QImage::Format_ARGB32);
  Img_TexImage->setPixmap(
      QPixmap::fromImage(Image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TEditTextureFrame::LoadTexture(TVorlaneRuntimeMaterialSource* AMaterial, const TTextureListEntry* ATex) {
  fMaterial = AMaterial;
  fTexture = TTextureListEntry{};
  FIsNew = !ATex || !AMaterial || AMaterial->Textures().Find(ATex->Key) != ATex;
  if (ATex) {
    fTexture.Enabled = ATex->Enabled;
    fTexture.Key = ATex->Key;
    fTexture.Filename = ATex->Filename;
  } else {
    int Number = 0;
    RandomNumber.CallInto(Number, {.Event = "RandomNumber"});
    TTextureListEntry::Create(fTexture, fmt::format("texture_{}", Number));
  }
  ChkBx_TexEnabled->setChecked(fTexture.Enabled);
  Edt_TexName->setText(ToQString(fTexture.Key));
  FFilename = fTexture.Filename;
  Edt_TexFilename->setText(ToQString(FFilename));
  // The view shows the entry's own image, so what Apply stores is what was shown;
  // the file is not read again (it may have moved since the project was loaded).
  FPicture.Assign(ATex && ATex->Image ? ATex->Image.get() : nullptr);
  ShowPicture();
}

void TEditTextureFrame::Btn_TexLoadClick() {
  if (fLatestPath.empty()) fLatestPath = FHost.ApplicationDir();
  TFileDialogOptions Options;
  Options.Title = "Please select an image ...";
  Options.Filter = "All Types (*.jpeg, *.jpg, *.png)|*.jpeg;*.jpg;*.png|JPEG-Image (*.jpeg, *.jpg)|*.jpeg;*.jpg|"
                   "PNG-Image (*.png)|*.png";
  Options.InitialDir = fLatestPath;
  Options.MustExist = true;
  const auto FileName = FHost.Dialogs().OpenFile(Options);
  if (!FileName) return;
  try {
    FPicture.LoadFromFile(*FileName);
  } catch (const EBitmapError& E) {
    // A DDS or TGA file is refused here: the editor's pictures go through the
    // platform's codecs only, and the box says which file and which kinds it reads.
    FHost.Dialogs().ShowMessage(fmt::format("Cannot load the picture \"{}\": {}.\nThe editor reads JPEG, PNG, BMP, "
                                            "GIF and TIFF pictures.", *FileName, E.Message()));
    return;
  } catch (const Exception& E) {
    FHost.Dialogs().ShowMessage(fmt::format("Cannot load the picture \"{}\": {}", *FileName, E.Message()));
    return;
  }
  FFilename = *FileName;
  Edt_TexFilename->setText(ToQString(FFilename));
  ShowPicture();
  fLatestPath = std::filesystem::path(*FileName).parent_path().string();
}

bool TEditTextureFrame::SaveTexture() {
  if (!fMaterial) return false;
  const std::string NewKey = FromQString(Edt_TexName->text());
  // Storing under a key replaces the entry stored there: a rename onto another
  // texture would delete it and its image without a word.
  if (NewKey.empty()) {
    FHost.Dialogs().ShowMessage("A texture needs a key.");
    return false;
  }
  const bool Taken = fMaterial->Textures().ContainsKey(NewKey);
  if (!FIsNew && NewKey != fTexture.Key && Taken) {
    FHost.Dialogs().ShowMessage(fmt::format("A texture named \"{}\" exists already.", NewKey));
    return false;
  }
  // A new texture under a key the project already holds would throw the stored
  // one, its file name and its image away.
  if (FIsNew && Taken &&
      !FHost.Dialogs().Confirm(fmt::format("A texture named \"{}\" exists already.\nDo you want to replace it?", NewKey)))
    return false;
  // Only a stored entry leaves its old key; a new one was never stored there.
  if (!FIsNew && NewKey != fTexture.Key) fMaterial->RemoveTexture(fTexture.Key);

  TTextureListEntry Stored;
  Stored.Enabled = ChkBx_TexEnabled->isChecked();
  Stored.Key = NewKey;
  // The edit box shows the name as text, which cannot hold every byte a folder's name
  // may have: the picked name is stored unless the box was given another one.
  Stored.Filename = Edt_TexFilename->text() == ToQString(FFilename) ? FFilename : FromQString(Edt_TexFilename->text());
  if (!FPicture.IsEmpty()) {
    Stored.Image = std::make_unique<TTextureBitmap>();
    Stored.Image->Assign(&FPicture);
  }
  fTexture.Enabled = Stored.Enabled;
  fTexture.Key = Stored.Key;
  fTexture.Filename = Stored.Filename;
  fMaterial->AddTexture(std::move(Stored));
  FIsNew = false;
  return true;
}

void TEditTextureFrame::ActivateFrame() {
  show();
  FHost.ActivateEditorTab();
}

void TEditTextureFrame::DeactivateFrame() {
  FHost.ActivateProjectTab();
  hide();
}

void TEditTextureFrame::Btn_TexApplyClick() {
  if (!SaveTexture()) return;
  FHost.LoadShaderInfo();
  DeactivateFrame();
}

} // namespace Vorlane
