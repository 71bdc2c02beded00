#pragma once
// What the window tests share: one offscreen application, dialogs that answer from
// a script, a preview scene that records what the window asks of it, and a
// temporary folder.

#include "Vorlane.Editor.Dialogs.h"
#include "Vorlane.Editor.PreviewScene.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Graphics.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorlane::Testing {

/// The process's QApplication, created on first use (offscreen, see the test labels).
inline QApplication& EditorApplication() {
  static int Argc = 1;
  static char Name[] = "vorlane_tests_app_window";
  static char* Argv[] = {Name, nullptr};
  static QApplication* Application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(Argc, Argv);
  }();
  return *Application;
}

/// Answers the editor's questions from queues and keeps every text it was shown, so
/// that tests check the words too; an unexpected question fails the test.
class TScriptedDialogs final : public IEditorDialogs {
public:
  struct TInputQuestion {
    std::string Caption, Prompt, Default;
    bool operator==(const TInputQuestion&) const = default;
  };
  std::deque<bool> Confirms;
  std::deque<std::optional<std::string>> Inputs;
  std::deque<std::optional<std::string>> Files;
  std::vector<std::string> Messages;
  /// The messages shown as errors (also in Messages, in order with the others).
  std::vector<std::string> Errors;
  std::vector<std::string> ConfirmTexts;
  std::vector<TInputQuestion> InputQuestions;
  std::vector<TFileDialogOptions> FileOptions;

  bool Confirm(const std::string& AText) override {
    ConfirmTexts.push_back(AText);
    if (Confirms.empty()) throw std::logic_error("unexpected confirmation");
    const bool Answer = Confirms.front();
    Confirms.pop_front();
    return Answer;
  }
  std::optional<std::string> InputQuery(const std::string& ACaption, const std::string& APrompt,
                                        const std::string& ADefault) override {
    InputQuestions.push_back({ACaption, APrompt, ADefault});
    if (Inputs.empty()) throw std::logic_error("unexpected input query");
    auto Answer = Inputs.front();
    Inputs.pop_front();
    return Answer;
  }
  void ShowMessage(const std::string& AText) override { Messages.push_back(AText); }
  void ShowError(const std::string& AText) override {
    Errors.push_back(AText);
    Messages.push_back(AText);
  }
  std::optional<std::string> OpenFile(const TFileDialogOptions& AOptions) override { return NextFile(AOptions); }
  std::optional<std::string> SaveFile(const TFileDialogOptions& AOptions) override { return NextFile(AOptions); }

private:
  std::optional<std::string> NextFile(const TFileDialogOptions& AOptions) {
    FileOptions.push_back(AOptions);
    if (Files.empty()) throw std::logic_error("unexpected file dialog");
    auto Answer = Files.front();
    Files.pop_front();
    return Answer;
  }
};

/// A named scene object.
inline TComponent* NamedComponent(TComponent& AOwner, const std::string& AName) {
  auto* Result = CreateOwned<TComponent>(&AOwner);
  Result->SetName(AName);
  return Result;
}

/// Records the scene the window builds. A step named in FailAt throws.
class TRecordingScene final : public IPreviewScene {
public:
  std::string FailAt;
  std::vector<std::string> Steps;
  std::unique_ptr<TComponent> ViewportOwner;
  TComponent* SkyBoxObject = nullptr;
  TComponent* LightObject = nullptr;
  TComponent* Object = nullptr;
  std::vector<TPreviewObjectKind> PreviewKinds;
  TMaterialSource* PreviewMaterial = nullptr;
  std::optional<TVector3D> LightPosition;
  std::optional<TPoint3D> Pivot;
  std::optional<float> Camera;
  std::string SkyBoxFolder;
  double Fps = 0;
  TBitmap Bitmap;

  void RaiseShaderErrors() override { Run("RaiseShaderErrors"); }
  void CreateViewport(IViewportHost&) override {
    Run("CreateViewport");
    ViewportOwner = Create<TComponent>(nullptr);
  }
  void CreateCameraDummy() override {
    Run("CreateCameraDummy");
    Pivot = TPoint3D{0, 0, 0};
  }
  void CreateCamera() override {
    Run("CreateCamera");
    Camera = -10.0f;
  }
  void CreateMainLight() override {
    Run("CreateMainLight");
    LightObject = NamedComponent(*ViewportOwner, "Light1");
  }
  void CreateLightDummy() override { Run("CreateLightDummy"); }
  void CreateSkyBox(const std::string& AFolder) override {
    SkyBoxFolder = AFolder;
    Run("CreateSkyBox");
    SkyBoxObject = NamedComponent(*ViewportOwner, "SkyBox");
  }
  TComponent* MaterialOwner() override { return ViewportOwner.get(); }
  // The recording scene has no primitives to make; the real scene's are tested on GL.
  TVorlaneCube* CreateCube(TMaterialSource*, const TPoint3D&, const TPoint3D&) override { return nullptr; }
  TVorlaneSphere* CreateSphere(TMaterialSource*, const TPoint3D&, const TPoint3D&) override { return nullptr; }
  TVorlaneCylinder* CreateCylinder(TMaterialSource*, const TPoint3D&, const TPoint3D&) override { return nullptr; }
  void SetPreviewObject(TPreviewObjectKind AKind, TMaterialSource* AMaterial) override {
    Run("SetPreviewObject");
    PreviewKinds.push_back(AKind);
    PreviewMaterial = AMaterial;
    if (!Object) Object = NamedComponent(*ViewportOwner, "Object");
  }
  TComponent* SkyBox() override { return SkyBoxObject; }
  TComponent* PreviewObject() override { return Object; }
  TComponent* MainLight() override { return LightObject; }
  bool SetLightAbsolutePosition(const TVector3D& APosition) override {
    LightPosition = APosition;
    return true;
  }
  std::optional<TPoint3D> PivotRotation() const override { return Pivot; }
  void SetPivotRotation(const TPoint3D& AAngles) override { Pivot = AAngles; }
  std::optional<float> CameraZ() const override { return Camera; }
  void SetCameraZ(float AZ) override { Camera = AZ; }
  double FPS() const override { return Fps; }
  const TBitmap* Picture() const override { return &Bitmap; }

private:
  void Run(const std::string& AStep) {
    Steps.push_back(AStep);
    if (AStep == FailAt) throw std::runtime_error(AStep + " went wrong");
  }
};

/// A folder of its own below the system's temporary folder, removed afterwards.
class TTempFolder {
public:
  TTempFolder() {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    FPath = std::filesystem::temp_directory_path() /
            (std::string("vorlane-window-") + std::to_string(::getpid()) + "-" + Info->test_suite_name() + "-" + Info->name());
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::string operator/(const std::string& AName) const { return (FPath / AName).string(); }

private:
  std::filesystem::path FPath;
};

} // namespace Vorlane::Testing
