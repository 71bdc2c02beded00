/*
 * Exercises the camera's defaults and its loading from a definition, and the smooth controller
 * that parents, aims and moves it. TRig drives the controller by feeding a fake clock in seconds
 * to TTimerService::ProcessTimers. Each Tick runs one damping step on the impulses that
 * AddXImpulse, MouseWheel or mouse drags have stored. The modify hooks run inside that step, so
 * the tests check that freeing through FreeLater waits for DrainFreeLater. Freeing directly inside
 * a hook is a fatal error.
 */
#include "Vorlane.Camera.h"

#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.Timers.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

// Owns a controller and a camera and keeps the clock value that every Tick advances, 33 ms by
// default.
struct TRig {
  std::unique_ptr<TVorlaneSmoothCameraController> Controller = Create<TVorlaneSmoothCameraController>(nullptr);
  std::unique_ptr<TVorlaneCamera> Camera = Create<TVorlaneCamera>(nullptr);
  double Now = 1000;
  TRig() {
    // Timers are processed at the start time before the controller is re-enabled, so the first
    // Tick is measured from Now.
    TTimerService::ProcessTimers(Now);
    Controller->SetEnabled(false);
    Controller->SetEnabled(true);  // the interval and the step clock start now
    Controller->SetCamera(Camera.get());
  }
  void Tick(double ASeconds = 0.033) {
    Now += ASeconds;
    TTimerService::ProcessTimers(Now);
  }
};

// The default FOV gives m22 = 1 / tan(22.5°) ≈ 2.414, and near 1 with far 10000 gives m43 = −20000
// / 9999 ≈ −2.0002. Moving the position raises UpdateNeeded.
TEST(TVorlaneCamera, HasClippingPlanesAndAPerspective) {
  auto Camera = Create<TVorlaneCamera>(nullptr);
  EXPECT_EQ(Camera->NearPlane(), 1.0f);
  EXPECT_EQ(Camera->FarPlane(), 10000.0f);
  EXPECT_FALSE(Camera->UpdateNeeded());
  Camera->Position()->SetX(3);
  EXPECT_TRUE(Camera->UpdateNeeded());
  const TMatrix3D P = Camera->PerspectiveMatrix();
  EXPECT_NEAR(P.m22, 1 / std::tan(45.0 * M_PI / 360), 1e-5);
  EXPECT_NEAR(P.m43, -2.0 * 10000 / (10000 - 1), 1e-4);
}

// A standalone camera has a definition with no owner; one owned by a mesh gets a definition whose
// owner is the mesh's definition.
TEST(TVorlaneCamera, LoadsItsDefinition) {
  auto Camera = Create<TVorlaneCamera>(nullptr);
  ASSERT_NE(Camera->Def(), nullptr);
  EXPECT_EQ(Camera->Def()->GetOwnerRef(), nullptr);  // standalone, freed with the camera
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TMeshDef MeshDef;
  Mesh->SetDef(&MeshDef);
  EXPECT_EQ(CreateOwned<TVorlaneCamera>(Mesh.get())->Def()->GetOwnerRef(), &MeshDef);

  auto Target = Create<TDummy>(nullptr);
  Target->SetName("CameraTarget");
  RegisterGlobalComponent(Target.get());  // a global component, as a form is
  TCameraDef Def;
  Def.SetId("Main Camera");
  Def.Target = "CameraTarget";
  Def.FOV = 60;
  Def.NearPlane = 0.5f;
  Def.FarPlane = 250;
  Def.SetTransform(TMatrix3D::CreateTranslation({1, 2, 3}));
  // The id "Main Camera" becomes the name "Main_Camera". The target is found by name among global
  // components, and the position comes from the definition's translation.
  Camera->LoadFromDefinition(&Def);
  EXPECT_EQ(Camera->Def(), &Def);
  EXPECT_EQ(Camera->Name(), "Main_Camera");
  EXPECT_EQ(Camera->Target(), Target.get());
  EXPECT_EQ(Camera->FOV(), 60);
  EXPECT_EQ(Camera->NearPlane(), 0.5f);
  EXPECT_EQ(Camera->FarPlane(), 250);
  EXPECT_EQ(Camera->Position()->Point(), (TPoint3D{1, 2, 3}));
}

// SetCamera makes the controller both parent and target of its camera. The rig's camera ends at
// (0, −10, −25), while Placed keeps (1, 2, 3).
TEST(TVorlaneSmoothCameraController, PlacesAndAimsItsCamera) {
  TRig Rig;
  EXPECT_EQ(Rig.Camera->Parent(), Rig.Controller.get());
  EXPECT_EQ(Rig.Camera->Target(), Rig.Controller.get());
  EXPECT_EQ(Rig.Camera->Position()->Point(), (TPoint3D{0, -10, -25}));
  auto Placed = Create<TVorlaneCamera>(nullptr);
  Placed->Position()->SetPoint({1, 2, 3});
  Rig.Controller->SetCamera(Placed.get());
  EXPECT_EQ(Placed->Position()->Point(), (TPoint3D{1, 2, 3}));
  // Freeing the camera clears the controller's reference to it.
  Placed.reset();
  EXPECT_EQ(Rig.Controller->Camera(), nullptr);
}

// One tick on 100 matches the DampStep numbers above, turning the rig about Y by about 1.26.
TEST(TVorlaneSmoothCameraController, ImpulsesTurnTheRigAndDecay) {
  TRig Rig;
  Rig.Controller->AddXImpulse(100);
  Rig.Tick();
  EXPECT_NEAR(Rig.Controller->Impulse.X, 68.52f, 0.01f);
  EXPECT_NEAR(Rig.Controller->RotationAngle()->Y(), 1.26f, 0.01f);
  for (int I = 0; I < 200; ++I) Rig.Tick();
  // Twice the damping of 1.5 gives 3. An impulse at or below 3 is left alone, as the 3.0 set below
  // shows.
  EXPECT_LT(Rig.Controller->Impulse.X, 2 * 1.5f + 0.01f);  // at rest below the threshold
  const float Resting = Rig.Controller->RotationAngle()->Y();
  Rig.Tick();
  EXPECT_EQ(Rig.Controller->RotationAngle()->Y(), Resting);

  // Below its threshold an impulse neither moves anything nor decays.
  Rig.Controller->Impulse.X = 3.0f;
  Rig.Tick();
  EXPECT_EQ(Rig.Controller->Impulse.X, 3.0f);
}

TEST(TVorlaneSmoothCameraController, WheelZoomStopsAtTheNearLimit) {
  TRig Rig;
  // With the flag false, 120 units add 18; with it true they add 240, for 258.
  Rig.Controller->MouseWheel(false, 120);
  EXPECT_NEAR(Rig.Controller->Impulse.Z, 18, 1e-5f);
  Rig.Controller->MouseWheel(true, 120);
  EXPECT_NEAR(Rig.Controller->Impulse.Z, 258, 1e-4f);
  // Each step pushes the camera toward the near limit, but its Z never passes −1 and ends there
  // exactly.
  for (int I = 0; I < 400; ++I) {
    Rig.Controller->MouseWheel(true, 120);
    Rig.Tick();
    ASSERT_LE(Rig.Camera->Position()->Z(), -1.0f);
  }
  EXPECT_EQ(Rig.Camera->Position()->Z(), -1.0f);
}

TEST(TVorlaneSmoothCameraController, DraggingTurnsAndShifts) {
  TRig Rig;
  // A drag with the first flag set turns: x goes from 10 to 30 for +20, and y from 10 to 5 for +5.
  Rig.Controller->MouseDown(TCameraMouseButton::Left, false, 10, 10);
  Rig.Controller->MouseMove(true, false, false, 30, 5);
  EXPECT_EQ(Rig.Controller->Impulse.X, 20);
  EXPECT_EQ(Rig.Controller->Impulse.Y, 5);
  // With the second flag the move from (30, 5) to (40, 15) shifts instead: 10 across and −10 in Z
  // for the downward 10.
  Rig.Controller->MouseMove(false, true, false, 40, 15);
  EXPECT_EQ(Rig.Controller->ShiftImpulse, (TPoint3D{10, 0, -10}));
  Rig.Controller->MouseUp();
  // After MouseUp moves add nothing.
  Rig.Controller->MouseMove(true, false, false, 100, 100);
  EXPECT_EQ(Rig.Controller->Impulse.X, 20);
}

// The modify hooks are caller code: one gives the controller or its camera to
// FreeLater mid-step. The step runs on with both; after the drain the one given is
// gone and the rig modifies nothing more; what lives keeps working.
TEST(TVorlaneSmoothCameraController, AModifyHookFreesTheControllerOrItsCameraThroughFreeLater) {
  struct TCase {
    const char* Name;
    bool Before;      // OnBeforeModify, else OnAfterModify
    bool Controller;  // frees the controller, else the camera
    bool Shift;       // a shift step (the first of the frame), else a rotation
  };
  const TCase Cases[] = {
      {"before a rotation, the controller", true, true, false},
      {"after a rotation, the controller", false, true, false},
      {"before a shift, the controller", true, true, true},
      {"after a shift, the camera", false, false, true},
      {"before a rotation, the camera", true, false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRig Rig;
    int Calls = 0;
    TOnCameraControllerEvent Hook = [&](TObject*, TVorlaneSmoothCameraControlType, float&) {
      // Only the first hook call frees anything, so later calls in the same step only count.
      if (Calls++ > 0) return;
      if (Case.Controller)
        FreeLater(Rig.Controller.get(), [&] { Rig.Controller.reset(); });
      else
        FreeLater(Rig.Camera.get(), [&] { Rig.Camera.reset(); });
    };
    (Case.Before ? Rig.Controller->OnBeforeModify : Rig.Controller->OnAfterModify) = Hook;
    if (Case.Shift)
      Rig.Controller->ShiftImpulse = {10, 10, 10};
    else
      Rig.Controller->AddXImpulse(100);
    Rig.Tick();
    EXPECT_GE(Calls, 1);
    // The Tick returned with both objects alive: FreeLater defers the reset until the drain.
    EXPECT_TRUE(Rig.Controller != nullptr && Rig.Camera != nullptr) << "FreeLater frees at the drain";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Case.Controller ? Rig.Controller == nullptr : Rig.Camera == nullptr, true);
    const int AtDrain = Calls;
    Rig.Tick();
    EXPECT_EQ(Calls, AtDrain) << "nothing is left to modify";
    // A surviving controller has lost its camera and still takes impulses and ticks without
    // calling a hook.
    if (Rig.Controller) {
      EXPECT_EQ(Rig.Controller->Camera(), nullptr);
      Rig.Controller->AddXImpulse(100);
      Rig.Tick();
    }
  }
}

TEST(TVorlaneSmoothCameraControllerDeathTest, AModifyHookFreeingTheControllerDirectlyEndsOnTheLine) {
  // The threadsafe style re-runs the test binary for the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TRig Rig;
        Rig.Controller->OnBeforeModify = [&](TObject*, TVorlaneSmoothCameraControlType, float&) {
          Rig.Controller.reset();
        };
        Rig.Controller->AddXImpulse(100);
        Rig.Tick();
      },
      "TVorlaneSmoothCameraController .* was freed during OnBeforeModify while that call still uses it: free it "
      "with FreeLater");
}

}  // namespace
}  // namespace Vorlane
