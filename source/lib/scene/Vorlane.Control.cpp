/*
 * Implements the framework's base 3D object, along with free helpers for local matrices and
 * picking. Each object keeps a registry of named child objects that it does not own. AddControl
 * asks each listed object for a free notification, and Notification erases that object's names
 * when it goes. SetQualifiedName, MoveControlTo and DoDuplicate keep the registrations in step
 * with renaming, moving and copying. Picking tests children before their parent and keeps the
 * nearest hit in a shared distance.
 */
#include "Vorlane.Control.h"

#include "Vorlane.Camera.h"
#include "Vorlane.DefTypes.Base.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Geometry.Boxes.h"
#include "Vorlane.Utils.Math.Euler.h"
#include "Vorlane.Utils.Math.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneControl, "Vorlane.Control") {
  VORLANE_PROPERTY(QualifiedName);
  VORLANE_PROPERTY(FrustumCullingCheck, TMemberVisibility::mvPublic);
}

// The registry is refilled by DoDuplicate with the copies of the objects it lists.
VORLANE_DEFINE_FIELDS(TVorlaneControl) {
  VORLANE_VALUE_FIELD(FQualifiedName);
  VORLANE_CONTAINER_FIELD(FControls, "TDictionary<string,TVorlaneControl>");
  // The definition is written as owned only when OwnsDef returns true for the object.
  F.Object("FDef", &TVorlaneControl::FDef).OwnedWhen([](const TVorlaneControl& A) { return A.OwnsDef(); });
  VORLANE_VALUE_FIELD(FFrustumCullingCheck);
}

namespace {

bool NameIsFree(const TComponent& AComponent, const std::string& AName) {
  // A name is free only when no global component has it and, for an owned object, the owner finds
  // no component by that name.
  if (FindGlobalComponent(AName) != nullptr) return false;
  return AComponent.Owner() == nullptr || AComponent.Owner()->FindComponent(AName) == nullptr;
}

} // namespace

// The object starts opaque, so Render changes no state until it is made non-opaque.
TVorlaneControl::TVorlaneControl(TComponent* AOwner) : TControl3D(AOwner) { SetOpaque(true); }

void TVorlaneControl::SetDef(TCustomDef* AValue) { FDef = AValue; }

// Free notification takes a destroyed object out of every registry that lists it.
TVorlaneControl::~TVorlaneControl() = default;

void TVorlaneControl::SetName(const std::string& AName) {
  if (AName.empty() || NameIsFree(*this, AName)) {
    TControl3D::SetName(AName);
    return;
  }
  std::string Base = ClassName();
  // Only one leading "T" is dropped, so "TVorlaneMesh" gives candidates that start with
  // "VorlaneMesh_".
  if (!Base.empty() && Base.front() == 'T') Base.erase(0, 1);
  // Each try draws a fresh GUID. When all 11 candidates are taken, the base is never called and
  // the old name remains.
  for (int Try = 0; Try < 11; ++Try) {
    const std::string Candidate = Base + "_" + TGUID::NewGuid().ToPlainLower();
    if (NameIsFree(*this, Candidate)) {
      TControl3D::SetName(Candidate);
      return;
    }
  }
}

void TVorlaneControl::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  const auto* Source = dynamic_cast<TVorlaneControl*>(ASource);
  if (!Source) return;
  for (const auto& [Name, Control] : Source->FControls) {
    TObject* Clone = nullptr;
    // ObjectMap pairs each copied source object with its copy, so the copy's registry points at
    // copies rather than at the source's objects.
    if (ADuplicator->ObjectMap().TryGetValue(Control, Clone)) {
      AddControl(Name, dynamic_cast<TVorlaneControl*>(Clone));
    } else {
      Log::d("<WARNING> TVorlaneControl.DoDuplicate - cannot find duplicated control {}", Name);
    }
  }
}

TComponent* TVorlaneControl::Duplicate(TComponent* AOwner, bool AAsProxy) {
  if (AAsProxy) {
    auto* Proxy = CreateOwned<TProxyObject>(AOwner);
    Proxy->SetSourceObject(this);
    return Proxy;
  }
  TVorlaneDuplicator Duplicator;
  return Duplicator.Duplicate(this, AOwner, {TDuplicationFlag::dfIgnoreMaterials});
}

void TVorlaneControl::SetParent(TFmxObject* AValue) {
  // The base runs first, so NotifyParent overrides already see the new Parent.
  TControl3D::SetParent(AValue);
  NotifyParent(AValue);
}

void TVorlaneControl::SetQualifiedName(const std::string& AValue) {
  // Under a parent that is not a framework control, only the stored name changes and no registry
  // is touched.
  if (auto* ParentControl = dynamic_cast<TVorlaneControl*>(Parent())) {
    // A name the parent uses for another object fails before anything changes.
    TVorlaneControl* Existing = nullptr;
    if (ParentControl->FControls.TryGetValue(AValue, Existing) && Existing == this) {
      FQualifiedName = AValue;
      return;
    }
    // ContainsKey catches a name registered with a null control, which TryGetValue reports as a
    // null Existing.
    if (Existing != nullptr || ParentControl->FControls.ContainsKey(AValue))
      throw Exception(fmt::format("control \"{}\" already exists in {}", AValue, ParentControl->FQualifiedName));
    // Removing every name of this object before adding the new one leaves a single registration.
    // The free notification is dropped with the last name and asked for again by AddControl.
    ParentControl->RemoveControl(this);
    ParentControl->AddControl(AValue, this);
  }
  FQualifiedName = AValue;
}

void TVorlaneControl::LoadFromDefinition(const TCustomDef*) {
  throw EAbstractError(fmt::format("{}.LoadFromDefinition is abstract", ClassName()));
}

std::string TVorlaneControl::GetControlName(const TVorlaneControl* AControl) const {
  for (const auto& [Name, Control] : FControls)
    if (Control == AControl) return Name;
  return {};
}

void TVorlaneControl::AddControl(const std::string& AName, TVorlaneControl* AControl) {
  if (FControls.ContainsKey(AName))
    throw Exception(fmt::format("control \"{}\" already exists in {}", AName, FQualifiedName));
  FControls.Add(AName, AControl);
  // A null control may be registered. Only a real one asks for the free notification that lets
  // Notification erase it on destruction.
  if (AControl) AControl->FreeNotification(this);
}

void TVorlaneControl::RemoveControl(const std::string& AName) {
  TVorlaneControl* Control = nullptr;
  if (!FControls.TryGetValue(AName, Control)) return;
  FControls.Remove(AName);
  // The free notification is kept while another name still maps to the control, so its destruction
  // still clears those entries.
  if (Control && GetControlName(Control).empty()) Control->RemoveFreeNotification(this);
}

void TVorlaneControl::RemoveControl(const TVorlaneControl* AControl) {
  // Names are collected first because RemoveControl(name) changes FControls, which must not change
  // while it is being iterated.
  std::vector<std::string> Names;
  for (const auto& [Name, Control] : FControls)
    if (Control == AControl) Names.push_back(Name);
  for (const std::string& Name : Names) RemoveControl(Name);
}

void TVorlaneControl::MoveControlTo(TVorlaneControl* AControl, TVorlaneControl* ANewOwner) {
  // The registration moves under the same name. An unregistered control skips this step but still
  // changes owner and parent, with SetParent last.
  const std::string Name = GetControlName(AControl);
  if (!Name.empty()) {
    RemoveControl(Name);
    ANewOwner->AddControl(Name, AControl);
  }
  ANewOwner->InsertComponent(AControl);
  AControl->SetParent(ANewOwner);
}

TComponent* TVorlaneControl::FindControlByDeepSearch(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  TVorlaneControl* Direct = nullptr;
  // This level's registry is checked before any child's, so a direct entry wins over a deeper one
  // with the same name; the object's own name is never compared.
  if (FControls.TryGetValue(AName, Direct)) return Direct;
  for (const auto& [Name, Control] : FControls)
    if (TComponent* Found = Control->FindControlByDeepSearch(AName)) return Found;
  return nullptr;
}

TComponent* TVorlaneControl::FindControlByDefDeepSearch(const TCustomDef* ADef) {
  // The null check keeps objects without a definition, whose FDef is null, from matching. Unlike
  // the name search, this object itself is checked next.
  if (ADef == nullptr) return nullptr;
  if (ADef == FDef) return this;
  for (const auto& [Name, Control] : FControls)
    if (TComponent* Found = Control->FindControlByDefDeepSearch(ADef)) return Found;
  return nullptr;
}

void TVorlaneControl::FindControlsByDeepSearch(const std::string& AName,
                                               TOrderedDictionary<TComponent*, bool>* AResult) const {
  if (AName.empty()) return;
  if (AResult == nullptr) throw Exception("result list not assigned");
  for (const auto& [Name, Control] : FControls) {
    // A registry-name match takes precedence: a control whose registry name and ReferencedName
    // both equal AName is added once, with false.
    if (Name == AName)
      AResult->Add(Control, false);
    else if (const std::string* Referenced = Control->ReferencedNameOrNull(); Referenced && *Referenced == AName)
      AResult->Add(Control, true);
    Control->FindControlsByDeepSearch(AName, AResult);
  }
}

TBoundingBox TVorlaneControl::GetBoundingBox() {
  // Width 2, Height 4 and Depth 6 give the box from (-1,-2,-3) to (1,2,3), centred on the local
  // origin.
  const TPoint3D Half{Width() / 2, Height() / 2, Depth() / 2};
  return TBoundingBox::Create(-Half, Half);
}

TBoundingBox TVorlaneControl::GetAbsoluteBoundingBox() {
  const TBoundingBox Box = GetBoundingBox();
  return TransformAABBToBoundingBox({Box.TopLeftNear(), Box.BottomRightFar()}, AbsoluteMatrix());
}

void TVorlaneControl::DestroyComponentsButIgnoreClass(std::initializer_list<const TClassInfo*> AClasses) {
  int Index = 0;
  // Index advances only past kept components or ones that RemoveComponent does not hand back.
  // After a free, the next component has moved into Index.
  while (Index < ComponentCount()) {
    TComponent* Component = Components(Index);
    bool Keep = false;
    for (const TClassInfo* Class : AClasses) Keep = Keep || Component->InheritsFrom(Class);
    if (Keep) {
      ++Index;
      continue;
    }
    // Taking it out of this owner hands over ownership; the pointer frees it.
    std::unique_ptr<TComponent> Owned = RemoveComponent(Component);
    if (!Owned) ++Index;  // not freed by this owner: leave it
  }
}

void TVorlaneControl::Render() {
  if (Opaque() || !ZWrite()) return;
  TContext3D* Ctx = Context();
  if (Ctx == nullptr) return;
  for (TContextState State : {TContextState::csZTestOn, TContextState::csZWriteOff, TContextState::csAllFace})
    Ctx->SetContextState(State);
}

void TVorlaneControl::Notification(TComponent* AComponent, TOperation AOperation) {
  // The base handling runs first. Then, when a framework control is removed, every name mapping to
  // it is erased so the registry holds no pointer to a freed object.
  TControl3D::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove)
    if (auto* Control = dynamic_cast<TVorlaneControl*>(AComponent)) {
      std::vector<std::string> Names;
      for (const auto& [Name, Listed] : FControls)
        if (Listed == Control) Names.push_back(Name);
      for (const std::string& Name : Names) FControls.Remove(Name);
    }
}

// ---- local matrices ----

void RebuildLocalMatrix(TControl3D* AControl) {
  if (AControl == nullptr || AControl->ComponentState().Contains(TComponentStateFlag::csDestroying)) return;
  AControl->MatrixChanged();
}

void ApplyLocalMatrix(TControl3D* AControl, const TMatrix3D& AMatrix, bool ASetPosition, bool ASetScale,
                      bool ASetRotation, bool ARepaint) {
  if (AControl == nullptr || AControl->ComponentState().Contains(TComponentStateFlag::csDestroying)) return;
  // Position and scale are set without notification and the matrix is set last, so AMatrix stays
  // the local matrix exactly as given.
  if (ASetPosition) AControl->Position()->SetPointNoChange(GetMatrixTranslation(AMatrix));
  if (ASetScale) AControl->Scale()->SetPointNoChange(GetMatrixScale(AMatrix));
  TPoint3D Angles{0, 0, 0};
  if (ASetRotation) {
    // The matrix reader yields the conjugate of the quaternion whose matrix is the
    // rotation; the control keeps the one that rebuilds the same matrix, so that a
    // later change of position or scale does not invert the rotation.
    const TQuaternion3D Read = GetMatrixRotation(AMatrix);
    const TQuaternion3D Rotation{-Read.ImagPart, Read.RealPart};
    AControl->SetQuaternion(Rotation);
    Angles = QuaternionToEulerAngles(Rotation, TRotationOrder::roXYZ);
  } else {
    AControl->SetQuaternion(TQuaternion3D::Identity());
  }
  AControl->RotationAngle()->SetPointNoChange(Angles);
  // The angles of the applied rotation count as applied: a later change of one
  // angle then turns by that change only.
  AControl->SetSavedRotationAngle(Angles);
  AControl->SetLocalMatrix(AMatrix);
  if (ARepaint) AControl->Repaint();
}

bool DrawsAtRunTime(const TControl3D* AControl) {
  if (AControl == nullptr) return false;
  if (AControl->ComponentState().Contains(TComponentStateFlag::csDesigning)) return true;
  // This is tested before the camera check, so the controller's ShowController decides for it
  // whatever it derives from.
  if (auto* Controller = dynamic_cast<const TVorlaneSmoothCameraController*>(AControl)) {
    return Controller->ShowController();
  }
  return dynamic_cast<const TCamera*>(AControl) == nullptr && dynamic_cast<const TLight*>(AControl) == nullptr &&
         dynamic_cast<const TDummy*>(AControl) == nullptr;
}

TControl3D* ObjectAtPointEx(TControl3D* AControl, TPointF AP, TVector3D& ARayPos, TVector3D& ARayDir,
                            TPoint3D& AHitPoint, float& ANearest) {
  if (AControl == nullptr) return nullptr;
  TControl3D* Result = nullptr;
  // Children are tested from last to first against the shared ANearest, and a child tested later
  // replaces Result only when it is strictly nearer. For example, with ANearest infinite and hits
  // of children 2, 1 and 0 at distances 4, 3 and 5: child 2 sets 4, child 1 sets 3 and becomes
  // Result, and child 0 at 5 fails.
  for (int I = AControl->ChildrenCount() - 1; I >= 0; --I) {
    auto* Child = dynamic_cast<TControl3D*>(AControl->Children(I));
    if (Child == nullptr || !Child->Visible()) continue;
    if (TControl3D* Hit = ObjectAtPointEx(Child, AP, ARayPos, ARayDir, AHitPoint, ANearest)) Result = Hit;
  }
  if (Result != nullptr) return Result;
  TContext3D* Context = AControl->Context();
  if (Context == nullptr || !AControl->Visible() || !AControl->HitTest() || !DrawsAtRunTime(AControl)) return nullptr;
  Context->Pick(AP.X, AP.Y, AControl->Projection(), ARayPos, ARayDir);
  const TVector3D LocalPos = AControl->AbsoluteToLocalVector(ARayPos);
  const TVector3D LocalDir = AControl->AbsoluteToLocalDirection(ARayDir);
  TVector3D Hit;
  // The ray test may be a caller's override: it pins the object asked.
  bool Hits = false;
  CallOut({.Event = "RayCastIntersect", .Sender = AControl},
          [&] { Hits = AControl->RayCastIntersect(LocalPos, LocalDir, Hit); });
  if (!Hits) return nullptr;
  AHitPoint = {Hit.X, Hit.Y, Hit.Z};
  // The distance is measured in the scene, from the ray's origin (the camera's
  // position for a perspective pick) to the hit placed back into the scene.
  const TPoint3D World = AHitPoint * AControl->AbsoluteMatrix();
  const float Distance = World.Distance({ARayPos.X, ARayPos.Y, ARayPos.Z});
  // An equal distance loses, so among equally near hits the one tested first stays.
  if (Distance >= ANearest) return nullptr;
  ANearest = Distance;
  return AControl;
}

} // namespace Vorlane
