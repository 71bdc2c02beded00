// Fuzzes sequences of public calls on a small model definition: children of every kind
// added, removed, replaced and cleared at every depth (transforms hung from joints,
// armatures below lights, cameras and joints, armatures without owner), skins,
// controllers, animation stages, materials and their layers; the model read back from
// its own text in place of itself, and layered materials handed to their own layers
// (which must be refused). After every call:
// - every reference of every definition names a member of the model;
// - the model writes, the text reads back, and the read model writes a text that reads
//   back into the same text again;
// - the read-back model writes the same text as a model built from scratch with the
//   plain adding calls after the surviving structure;
// - the read-back model holds the same graph: each definition's kind, id, owner, what
//   its references name, and its parts in order (children, joints, skins and what
//   they hold), not only the same text;
// - every object the sequence made for the model and that still lives is seen by the
//   model's walk, and names the holder that holds it (the sequence keeps its own list of
//   what it made, so neither the picks nor this check depend on the walk).
// - every part answers the holder that holds it: a joint its armature, a skin and its
//   joint references their controller, a material and its layers the model;
// - the model is shown (a loaded model built from it, kept across the steps and
//   loaded again only when the input asks, which builds itself again when definitions
//   of the tree go), and a loaded model built afresh shows each definition it should
//   (the meshes of the tree and below skins, the lights and cameras of the lists, the
//   armatures with every joint, the clips); the kept one, when a step made it build
//   again, shows the same, or fails with the same error when the fresh one is refused.
//   A definition the view does not build in its tree (a light, camera or armature hung
//   in the tree) is refused by the view with its message, and so is a controller whose
//   target the view does not show and a skin whose weights name a vertex its target
//   lacks; but a skin that SetSkin took while the kept view showed the model whole
//   must be shown (the change was checked). A step that raises must leave the model's
//   text and the kept view as they were.
// Meshes of the tree may be plates of four vertices, skins weigh any of six vertices,
// controllers are built whole before the model lists them or filled after, and new
// skins carry skeletons.
// Meshes also show materials from outside the model (a library model, a material made
// without a model) that the sequence frees at any time, parts made for a draft holder
// (stage, interpolator, texture, animation, joint, root, skin, joint reference, layer)
// are handed to the model's, and caching runs whose callbacks free or change what the
// run works on: a value directly, a free or a structural change through FreeLater,
// which the step drains at its end as the editor's loop does.
// Any breach aborts, so the input is kept as a crash.

#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"
#include "Vorlane.Camera.h"
#include "Vorlane.DefTypes.Cache.Animation.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.Light.h"
#include "Vorlane.Model.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Threads.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Platform.MeshData.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorlane {
namespace {

class TInput {
public:
  TInput(const std::uint8_t* AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
  bool Empty() const { return FAt >= FSize; }
  std::uint8_t Next() { return FAt < FSize ? FData[FAt++] : 0; }
  template <class T>
  T* Pick(const std::vector<T*>& AList) {
    const std::uint8_t Byte = Next();
    return AList.empty() ? nullptr : AList[Byte % AList.size()];
  }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

[[noreturn]] void Fail(const char* AWhat, const std::string& ADetail = {}) {
  std::fprintf(stderr, "model sequence: %s\n%s\n", AWhat, ADetail.c_str());
  std::abort();
}

// What the sequence made for the model, in the order made; an entry reads null once its
// object is freed. Picks come from here, not from the model's walk, so that a part the
// walk misses is still picked and checked.
std::vector<TGuardedPtr<TCustomDef>> GMade;

template <class T>
T* Made(T* ADef) {
  if (ADef)
    GMade.emplace_back(ADef);
  return ADef;
}

template <class T>
std::unique_ptr<T> Made(std::unique_ptr<T> ADef) {
  Made(ADef.get());
  return ADef;
}

// What meshes show from outside the model (library materials, materials made without a
// model), while it lives: a reference to it is not dangling.
std::vector<TGuardedPtr<TCustomDef>> GOutside;

bool IsOutside(const TCustomDef* ADef) {
  for (const TGuardedPtr<TCustomDef>& Entry : GOutside)
    if (Entry && Entry.Get() == ADef)
      return true;
  return false;
}

template <class T>
std::vector<T*> AllOf(TModelDef& AModel) {
  std::vector<T*> Result;
  if (auto* Model = dynamic_cast<T*>(&AModel))
    Result.push_back(Model);
  for (const TGuardedPtr<TCustomDef>& Entry : GMade)
    if (auto* Def = dynamic_cast<T*>(Entry.Get()); Def && static_cast<TCustomDef*>(Def) != &AModel)
      Result.push_back(Def);
  return Result;
}

// Transforms that may take children: everything placed in the hierarchy but skins.
std::vector<TTransformDef*> Holders(TModelDef& AModel) {
  std::vector<TTransformDef*> Result;
  for (TTransformDef* Def : AllOf<TTransformDef>(AModel))
    if (!dynamic_cast<TSkinDef*>(Def))
      Result.push_back(Def);
  return Result;
}

std::unique_ptr<TModelDef> Read(const std::string& AText, const char* AWhat);

// A loaded model for caching runs: every mesh of the definition, each drawn from one
// small vertex buffer; its one animation plays the definition's "walk".
class TFuzzLoadedModel : public TObject, public IVorlaneModel, IVorlaneAnimationManager, IVorlaneAnimation {
public:
  explicit TFuzzLoadedModel(TModelDef* ADef) : FDef(ADef) {
    for (int I = 0; I < 3; ++I)
      FVertices.SetVertices(I, {static_cast<float>(I), 0, 0});
  }
  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return const_cast<TFuzzLoadedModel*>(this); }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override {
    std::vector<TVorlaneCachingMesh> Result;
    if (!FDef)
      return Result;
    Result.push_back({FDef.Get(), {}, {}});
    for (int I = 0; I < FDef->ChildCount(); ++I)
      Result.push_back({FDef->Child(I), [this] { return &FVertices; }, [this] { return &FIndices; }});
    return Result;
  }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {}; }
  IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const override {
    return ADef && ADef->Id() == "walk" ? const_cast<TFuzzLoadedModel*>(this) : nullptr;
  }
  void Start() override {}
  void Stop() override {}
  void ResetCaching() override {}
  void ProcessAnimationRemote(float, float) override {}

private:
  TGuardedPtr<TModelDef> FDef;
  TVertexBuffer FVertices{TVertexFormats{TVertexFormat::Vertex}, 3};
  TIndexBuffer FIndices{3};
};

// ---- The calls ------------------------------------------------------------------------

/// Gives AMesh the four corners and two triangles of a plate.
void MakePlate(TMeshDef& AMesh) {
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, 4);
  for (int I = 0; I < 4; ++I)
    Vertices.SetVertices(I, {static_cast<float>(I % 2), static_cast<float>(I / 2), 0});
  TIndexBuffer Indices(6);
  const std::uint32_t Triangles[] = {0, 1, 3, 0, 3, 2};
  for (int I = 0; I < 6; ++I)
    Indices.SetIndices(I, Triangles[I]);
  AMesh.SetVertices(&Vertices);
  AMesh.SetIndices(&Indices);
}

class TSequence {
public:
  explicit TSequence(TInput& ABytes) : FIn(ABytes) {
    FModel = std::make_unique<TModelDef>();
    FModel->SetId("m");
  }
  TModelDef& Model() { return *FModel; }

  void Step() {
    FSkinTaken = false;
    switch (FIn.Next() % 24) {
      case 0: AddChild(); break;
      case 1: AddToList(); break;
      case 2: SetRoot(); break;
      case 3: AddJoint(); break;
      case 4: RemoveChild(); break;
      case 5: ClearChildren(); break;
      case 6: AddController(); break;
      case 7: DropSkin(); break;
      case 8: AddStage(); break;
      case 9: AddMaterial(); break;
      case 10: ShowMaterial(); break;
      case 11: ClearLayers(); break;
      case 12: SetListOwner(); break;
      case 13:
        if (OnShowAgain)
          OnShowAgain();
        break;
      case 14: ShowOutside(); break;
      case 15: FreeOutside(); break;
      case 16: AddDraftPart(); break;
      case 17: RunCaching(); break;
      case 18: HangOnSkin(); break;
      case 19: PlaceSkin(); break;
      case 20: ReplaceSkin(); break;
      case 21: SetAnyOwner(); break;
      case 22: ReadOwnText(); break;
      case 23: LayerLoop(); break;
      default: ListController(); break;
    }
  }

private:
  std::string NewId(std::string_view APrefix) { return std::string(APrefix) + std::to_string(FNext++); }

  std::unique_ptr<TTransformDef> NewChild(TTransformDef* AOwner) {
    std::unique_ptr<TTransformDef> Child;
    switch (FIn.Next() % 6) {
      case 0: Child = std::make_unique<TLightDef>(AOwner); break;
      case 1: Child = std::make_unique<TCameraDef>(AOwner); break;
      case 2: Child = std::make_unique<TArmatureDef>(AOwner); break;
      case 3: {
        auto Segment = std::make_unique<TSegmentDef>(AOwner);
        if (TTransformDef* Shown = FIn.Pick(Holders(*FModel))) {
          Segment->SetReferenceId(Shown->Id());
          Segment->SetReference(Shown);
        }
        Child = std::move(Segment);
        break;
      }
      default: {
        auto Mesh = std::make_unique<TMeshDef>(AOwner);
        if (FIn.Next() % 2)
          MakePlate(*Mesh);
        Child = std::move(Mesh);
        break;
      }
    }
    Child->SetId(NewId(Child->ClassName().substr(1)));
    return Child;
  }

  // A weight for a vertex of the six the input picks from (a plate has four).
  void Weigh(TJointRefDef& ARef) {
    ARef.Weights = {0.5f};
    ARef.Indices = {FIn.Next() % 6};
  }

  // A skeleton of a joint of the model, on the input's say.
  void MaybeSkeleton(TSkinDef& ASkin, TControllerDef* AController) {
    const std::vector<TJointDef*> Joints = AllOf<TJointDef>(*FModel);
    if (TJointDef* Joint = FIn.Pick(Joints); Joint && FIn.Next() % 2)
      Made(ASkin.AddSkeleton(std::make_unique<TJointRefDef>(Joint, AController, true)));
  }

  void AddChild() {
    TTransformDef* Parent = FIn.Pick(Holders(*FModel));
    // An odd byte leaves the child without owner (as a caller may add it).
    const bool Owned = FIn.Next() % 2 == 0;
    Parent->AddChild(Made(NewChild(Owned ? Parent : nullptr)));
  }

  void AddToList() {
    TCustomDef* Owner = FIn.Next() % 2 ? nullptr : FModel.get();
    switch (FIn.Next() % 3) {
      case 0: Made(FModel->AddLight(std::make_unique<TLightDef>(Owner)))->SetId(NewId("light")); break;
      case 1: Made(FModel->AddCamera(std::make_unique<TCameraDef>(Owner)))->SetId(NewId("camera")); break;
      default: Made(FModel->AddArmature(std::make_unique<TArmatureDef>(Owner)))->SetId(NewId("armature")); break;
    }
  }

  void SetRoot() {
    TArmatureDef* Armature = FIn.Pick(AllOf<TArmatureDef>(*FModel));
    if (!Armature)
      return;
    switch (FIn.Next() % 3) {
      case 0: Armature->SetRoot(nullptr); break;
      case 1: {
        auto Root = Made(std::make_unique<TJointDef>(nullptr)); // a root made without armature
        Root->SetId(NewId("joint"));
        Armature->SetRoot(std::move(Root));
        break;
      }
      default: {
        auto Root = Made(std::make_unique<TJointDef>(Armature));
        Root->SetId(NewId("joint"));
        Armature->SetRoot(std::move(Root));
        break;
      }
    }
  }

  void AddJoint() {
    TJointDef* Parent = FIn.Pick(AllOf<TJointDef>(*FModel));
    if (!Parent)
      return;
    auto Joint = Made(std::make_unique<TJointDef>(dynamic_cast<TArmatureDef*>(Parent->GetOwnerRef())));
    Joint->SetId(NewId("joint"));
    Parent->AddJoint(std::move(Joint));
  }

  void RemoveChild() {
    std::vector<TTransformDef*> WithChildren;
    for (TTransformDef* Def : Holders(*FModel))
      if (Def->ChildCount() > 0)
        WithChildren.push_back(Def);
    TTransformDef* Parent = FIn.Pick(WithChildren);
    if (!Parent)
      return;
    TTransformDef* Child = Parent->Child(FIn.Next() % Parent->ChildCount());
    auto* MeshParent = dynamic_cast<TMeshDef*>(Parent);
    auto* Mesh = dynamic_cast<TMeshDef*>(Child);
    if (MeshParent && Mesh && FIn.Next() % 2)
      MeshParent->RemoveMesh(Mesh);
    else
      Parent->RemoveChild(Child);
  }

  void ClearChildren() {
    if (TTransformDef* Parent = FIn.Pick(Holders(*FModel)))
      Parent->ClearChildren();
  }

  void AddController() {
    std::vector<TTransformDef*> Targets;
    for (TTransformDef* Def : Holders(*FModel))
      if (Def != FModel.get() && !dynamic_cast<TJointDef*>(Def))
        Targets.push_back(Def);
    TTransformDef* Target = FIn.Pick(Targets);
    if (!Target)
      return;
    // Built whole (skin, links, skeleton) before the model lists it, or listed first
    // and filled after.
    const bool Whole = FIn.Next() % 2;
    auto New = std::make_unique<TControllerDef>(Target);
    TControllerDef* Ctrl = New.get();
    Ctrl->SetId(NewId("ctrl"));
    if (!Whole)
      Made(FModel->AddController(std::move(New)));
    const std::vector<TJointDef*> Joints = AllOf<TJointDef>(*FModel);
    if (!Joints.empty() && FIn.Next() % 4 != 0) {
      try {
        Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
      } catch (const std::exception&) {
        // A view showing the model whole cannot show it as it now stands (a part added
        // since it was built): the listed controller stays without skin.
        return;
      }
      TSkinDef* Skin = Made(Ctrl->Skin());
      Skin->SetId(NewId("skin"));
      for (int I = FIn.Next() % 3; I >= 0; --I) {
        TJointRefDef* Ref = Made(Skin->LinkJoint(FIn.Pick(Joints)));
        Weigh(*Ref);
        Skin->AdjustBindPosesArrayLength(Ref->LinkIndex());
      }
      MaybeSkeleton(*Skin, Ctrl);
    }
    if (Whole)
      Made(FModel->AddController(std::move(New)));
  }

  void DropSkin() {
    if (TControllerDef* Ctrl = FIn.Pick(AllOf<TControllerDef>(*FModel)))
      Ctrl->SetSkin(nullptr);
  }

  void AddStage() {
    std::vector<TAnimationDef*> Animations = AllOf<TAnimationDef>(*FModel);
    TAnimationDef* Anim = FIn.Next() % 2 && !Animations.empty() ? FIn.Pick(Animations)
                                                                 : Made(FModel->AddEmptyAnimation(NewId("anim")));
    std::vector<TTransformDef*> Nodes;
    for (TTransformDef* Def : Holders(*FModel))
      if (Def != FModel.get())
        Nodes.push_back(Def);
    TTransformDef* Node = FIn.Pick(Nodes);
    if (!Node)
      return;
    // The node first: one no view finds (a mesh hung from a joint) is refused before
    // the animation holds the stage.
    auto Stage = std::make_unique<TAnimationStageDef>(Anim);
    Stage->SetId(NewId("stage"));
    Stage->SetReference(Node);
    Made(Anim->AddStage(std::move(Stage)));
  }

  void AddMaterial() {
    const std::vector<TMaterialDef*> Materials = AllOf<TMaterialDef>(*FModel);
    TMaterialDef* Parent = FIn.Next() % 2 ? FIn.Pick(Materials) : nullptr;
    const std::string Id = NewId("material");
    if (!Parent) {
      Made(FModel->AddMaterial(Id, std::make_unique<TMaterialDef>(FModel.get(), Id)));
      return;
    }
    // A layer: its parent becomes layered; the layer is found by its id, as a read enters it.
    Parent->Kind = TMaterialDefKind::mkLayered;
    FModel->RegisterMaterial(Made(Parent->AddLayeredMaterial(std::make_unique<TMaterialDef>(FModel.get(), Id))));
  }

  void ShowMaterial() {
    TMeshDef* Mesh = FIn.Pick(AllOf<TMeshDef>(*FModel));
    TMaterialDef* Material = FIn.Pick(AllOf<TMaterialDef>(*FModel));
    if (Mesh && Material && Mesh != FModel.get())
      Mesh->SetMaterialReference(Material);
  }

  void ClearLayers() {
    if (TMaterialDef* Material = FIn.Pick(AllOf<TMaterialDef>(*FModel)))
      Material->ClearLayeredMaterials();
  }

  void SetListOwner() {
    std::vector<TTransformDef*> Listed;
    for (int I = 0; I < FModel->LightCount(); ++I)
      Listed.push_back(FModel->GetLight(I));
    for (int I = 0; I < FModel->CameraCount(); ++I)
      Listed.push_back(FModel->GetCamera(I));
    TTransformDef* Def = FIn.Pick(Listed);
    std::vector<TTransformDef*> Owners = Holders(*FModel);
    TTransformDef* Owner = FIn.Pick(Owners);
    // An owner inside the light's own subtree would make the owner chain a loop.
    if (!Def || !Owner)
      return;
    bool Inside = false;
    ForEachDefinition(*Def, [&](TCustomDef& ADef) {
      Inside = Inside || &ADef == Owner;
      return !Inside;
    });
    if (!Inside)
      Def->SetOwnerRef(Owner);
  }

  // ---- Skins with children, skins in the tree, owners of lights and cameras anywhere.

  TSkinDef* NewSkin(TCustomDef* AOwner) {
    auto Skin = std::make_unique<TSkinDef>();
    Skin->SetOwnerRef(AOwner);
    Skin->SetId(NewId("skin"));
    const std::vector<TJointDef*> Joints = AllOf<TJointDef>(*FModel);
    for (int I = Joints.empty() ? -1 : FIn.Next() % 3 - 1; I >= 0; --I)
      Weigh(*Skin->LinkJoint(FIn.Pick(Joints)));
    MaybeSkeleton(*Skin, dynamic_cast<TControllerDef*>(AOwner));
    FNewSkin = std::move(Skin);
    return FNewSkin.get();
  }

  void HangOnSkin() {
    if (TSkinDef* Skin = FIn.Pick(AllOf<TSkinDef>(*FModel)))
      Skin->AddChild(NewChild(FIn.Next() % 2 ? nullptr : Skin));
  }

  void PlaceSkin() {
    TTransformDef* Parent = FIn.Pick(Holders(*FModel));
    NewSkin(FIn.Next() % 2 ? nullptr : Parent);
    Parent->AddChild(std::move(FNewSkin));
  }

  void ReplaceSkin() {
    TControllerDef* Ctrl = FIn.Pick(AllOf<TControllerDef>(*FModel));
    if (!Ctrl)
      return;
    NewSkin(Ctrl);
    // With something hung below it: a kind the view does not build makes a shown
    // model refuse the skin.
    if (FIn.Next() % 3 == 0)
      FNewSkin->AddChild(NewChild(FNewSkin.get()));
    Ctrl->SetSkin(std::move(FNewSkin));
    FSkinTaken = Ctrl->ListModel() != nullptr;
  }

  // The model is read back from its own text, and the sequence goes on with the model
  // the read made: what the read made is what the sequence made from now on (the one
  // place the list is filled from a walk), and the kept view shows the new model.
  void ReadOwnText() {
    std::unique_ptr<TModelDef> Back = Read(FModel->ToJSON()->ToString(), "the model's own text does not read back");
    GMade.clear();
    ForEachDefinition(*Back, [&](TCustomDef& ADef) {
      if (&ADef != Back.get())
        GMade.emplace_back(&ADef);
      return true;
    });
    std::unique_ptr<TModelDef> Old = std::exchange(FModel, std::move(Back));
    if (OnModelReplaced)
      OnModelReplaced(*Old);
  }

  // A layered material handed to one of its own layers, at a depth the input picks:
  // refused, and the refused material, made for the model or for none, goes with the
  // call.
  void LayerLoop() {
    auto Top = std::make_unique<TMaterialDef>(FIn.Next() % 2 ? FModel.get() : nullptr, NewId("material"));
    TMaterialDef* Coat = Top.get();
    for (int I = FIn.Next() % 3; I >= 0; --I) {
      Coat->Kind = TMaterialDefKind::mkLayered;
      Coat = Coat->AddLayeredMaterial(std::make_unique<TMaterialDef>(FIn.Next() % 2 ? FModel.get() : nullptr,
                                                                     NewId("material")));
    }
    Coat->Kind = TMaterialDefKind::mkLayered;
    Coat->AddLayeredMaterial(std::move(Top));
    Fail("a layered material was placed below itself");
  }

public:
  // The step's last act was a skin that SetSkin took on a controller the model lists.
  bool SkinTaken() const { return FSkinTaken; }
  // Called by the step that loads the kept view again.
  std::function<void()> OnShowAgain;
  // Called when the step that reads the model back has put the read model in place of
  // AOld, which goes after the call.
  std::function<void(TModelDef& AOld)> OnModelReplaced;

private:

  // Any light or camera, in a list or in the tree, takes another owner; never one whose
  // owner chain leads back to it.
  void SetAnyOwner() {
    std::vector<TTransformDef*> Defs;
    for (TLightDef* Light : AllOf<TLightDef>(*FModel))
      Defs.push_back(Light);
    for (TCameraDef* Camera : AllOf<TCameraDef>(*FModel))
      Defs.push_back(Camera);
    TTransformDef* Def = FIn.Pick(Defs);
    TTransformDef* Owner = FIn.Pick(Holders(*FModel));
    if (!Def || !Owner)
      return;
    bool Loop = false;
    ForEachDefinition(*Def, [&](TCustomDef& ADef) {
      Loop = Loop || &ADef == Owner;
      return !Loop;
    });
    int Depth = 0;
    for (const TCustomDef* Up = Owner; Up && !Loop && Depth < 1000; ++Depth) {
      Loop = Up == Def;
      auto* Transform = dynamic_cast<const TTransformDef*>(Up);
      Up = Transform ? Transform->GetOwnerRef() : nullptr;
    }
    if (!Loop && Depth < 1000)
      Def->SetOwnerRef(Owner);
  }

  void ListController() {
    TArmatureDef* Armature = FIn.Pick(AllOf<TArmatureDef>(*FModel));
    TControllerDef* Ctrl = FIn.Pick(AllOf<TControllerDef>(*FModel));
    if (Armature && Ctrl)
      Armature->AddController(Ctrl);
  }

  // ---- Outside the model: a library, loose materials, drafts, caching runs ---------

  void ShowOutside() {
    TMeshDef* Mesh = FIn.Pick(AllOf<TMeshDef>(*FModel));
    if (!Mesh || Mesh == FModel.get())
      return;
    const std::string Id = NewId("outside");
    TMaterialDef* Material = nullptr;
    if (FIn.Next() % 2) {
      if (!FLibrary) {
        FLibrary = std::make_unique<TModelDef>();
        FLibrary->SetId("library");
      }
      Material = FLibrary->AddMaterial(Id, std::make_unique<TMaterialDef>(FLibrary.get(), Id));
    } else {
      FLoose.push_back(std::make_unique<TMaterialDef>(nullptr, Id));
      Material = FLoose.back().get();
    }
    GOutside.emplace_back(Material);
    Mesh->SetMaterialReference(Material);
  }

  void FreeOutside() {
    switch (FIn.Next() % 3) {
      case 0: FLibrary.reset(); break;
      case 1:
        if (!FLoose.empty())
          FLoose.erase(FLoose.begin() + FIn.Next() % FLoose.size());
        break;
      default: FDrafts.clear(); break;
    }
  }

  // A part made for a draft holder, handed to one of the model's; the draft goes now or
  // at a later step.
  void AddDraftPart() {
    std::unique_ptr<TCustomDef> Draft;
    switch (FIn.Next() % 9) {
      case 0: {
        TAnimationDef* Anim = FIn.Pick(AllOf<TAnimationDef>(*FModel));
        TTransformDef* Node = FIn.Pick(Holders(*FModel));
        if (!Anim || !Node || Node == FModel.get())
          return;
        auto Owner = std::make_unique<TAnimationDef>(nullptr);
        auto Stage = std::make_unique<TAnimationStageDef>(Owner.get());
        Stage->SetId(NewId("stage"));
        Stage->SetReference(Node);
        Made(Anim->AddStage(std::move(Stage)));
        Draft = std::move(Owner);
        break;
      }
      case 1: {
        TAnimationStageDef* Stage = FIn.Pick(AllOf<TAnimationStageDef>(*FModel));
        if (!Stage)
          return;
        auto Owner = std::make_unique<TAnimationStageDef>();
        auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Owner.get());
        Inter->SetId(NewId("inter"));
        Inter->SetPath("Position.Point");
        Made(Stage->AddInterpolator(std::move(Inter)));
        Draft = std::move(Owner);
        break;
      }
      case 2: {
        TMaterialDef* Material = FIn.Pick(AllOf<TMaterialDef>(*FModel));
        if (!Material)
          return;
        auto Owner = std::make_unique<TMaterialDef>(FIn.Next() % 2 ? FModel.get() : nullptr, NewId("draft"));
        auto Texture = std::make_unique<TTextureDef>(Owner.get(), TColorChannelDef::Normal, nullptr, false);
        Texture->SetId(NewId("texture"));
        Made(Material->AddTexture(std::move(Texture)));
        Draft = std::move(Owner);
        break;
      }
      case 3: {
        auto Owner = std::make_unique<TModelDef>();
        auto Anim = std::make_unique<TAnimationDef>(Owner.get());
        Anim->SetId(NewId("anim"));
        Made(FModel->AddAnimation(std::move(Anim)));
        Draft = std::move(Owner);
        break;
      }
      case 4:
      case 5: {
        // A joint (with a child joint) made for a draft model's armature, added below
        // one of the model's joints or made the root of one of its armatures.
        const bool AsRoot = FIn.Next() % 2;
        TJointDef* Parent = AsRoot ? nullptr : FIn.Pick(AllOf<TJointDef>(*FModel));
        TArmatureDef* Armature = AsRoot ? FIn.Pick(AllOf<TArmatureDef>(*FModel)) : nullptr;
        if (!Parent && !Armature)
          return;
        auto Owner = std::make_unique<TModelDef>();
        TArmatureDef* Other = Owner->AddArmature(std::make_unique<TArmatureDef>(Owner.get()));
        auto Joint = Made(std::make_unique<TJointDef>(Other));
        Joint->SetId(NewId("joint"));
        auto Tip = Made(std::make_unique<TJointDef>(Other));
        Tip->SetId(NewId("joint"));
        Joint->AddJoint(std::move(Tip));
        if (Parent)
          Parent->AddJoint(std::move(Joint));
        else
          Armature->SetRoot(std::move(Joint));
        Draft = std::move(Owner);
        break;
      }
      case 6: {
        // A skin made for a draft controller, with references made for it, set on one
        // of the model's controllers.
        TControllerDef* Ctrl = FIn.Pick(AllOf<TControllerDef>(*FModel));
        if (!Ctrl)
          return;
        auto Owner = std::make_unique<TControllerDef>(nullptr);
        auto Skin = Made(std::make_unique<TSkinDef>(Owner.get()));
        Skin->SetId(NewId("skin"));
        const std::vector<TJointDef*> Joints = AllOf<TJointDef>(*FModel);
        for (int I = Joints.empty() ? -1 : FIn.Next() % 3 - 1; I >= 0; --I)
          Weigh(*Made(Skin->LinkJoint(FIn.Pick(Joints))));
        if (TJointDef* Joint = FIn.Pick(Joints); Joint && FIn.Next() % 2)
          Made(Skin->AddSkeleton(std::make_unique<TJointRefDef>(Joint, Owner.get(), true)));
        Ctrl->SetSkin(std::move(Skin));
        FSkinTaken = Ctrl->ListModel() != nullptr;
        Draft = std::move(Owner);
        break;
      }
      case 7: {
        // A joint reference made for a draft controller, linked to or made a skeleton
        // of one of the model's skins.
        std::vector<TSkinDef*> Skins;
        for (TControllerDef* Ctrl : AllOf<TControllerDef>(*FModel))
          if (Ctrl->Skin())
            Skins.push_back(Ctrl->Skin());
        TSkinDef* Skin = FIn.Pick(Skins);
        TJointDef* Joint = FIn.Pick(AllOf<TJointDef>(*FModel));
        if (!Skin || !Joint)
          return;
        auto Owner = std::make_unique<TControllerDef>(nullptr);
        if (FIn.Next() % 2) {
          if (Skin->GetJointRef(Joint))
            return; // one reference a joint
          TJointRefDef* Ref = Made(Skin->LinkJoint(std::make_unique<TJointRefDef>(Joint, Owner.get(), false)));
          Weigh(*Ref);
          Skin->AdjustBindPosesArrayLength(Ref->LinkIndex());
        } else {
          Made(Skin->AddSkeleton(std::make_unique<TJointRefDef>(Joint, Owner.get(), true)));
        }
        Draft = std::move(Owner);
        break;
      }
      default: {
        // A layered material of a draft model, with a layer of its own, adopted by the
        // model; or a layer made for the draft model added to a layered material.
        const std::vector<TMaterialDef*> Materials = AllOf<TMaterialDef>(*FModel); // never the new layer
        auto Owner = std::make_unique<TModelDef>();
        auto Layer = std::make_unique<TMaterialDef>(Owner.get(), NewId("material"));
        TMaterialDef* LayerRaw = Made(Layer.get());
        if (TMaterialDef* Parent = FIn.Next() % 2 ? FIn.Pick(Materials) : nullptr) {
          Parent->Kind = TMaterialDefKind::mkLayered;
          Parent->AddLayeredMaterial(std::move(Layer));
        } else {
          const std::string Id = NewId("material");
          auto Coat = Made(std::make_unique<TMaterialDef>(Owner.get(), Id));
          Coat->Kind = TMaterialDefKind::mkLayered;
          Coat->AddLayeredMaterial(std::move(Layer));
          FModel->AddMaterial(Id, std::move(Coat));
        }
        // Found by its id, as a read enters it.
        FModel->RegisterMaterial(LayerRaw);
        Draft = std::move(Owner);
        break;
      }
    }
    if (FIn.Next() % 2)
      FDrafts.push_back(std::move(Draft));
  }

  // A caching run on a model definition of its own, whose callbacks free the loaded
  // model, the definition or the caching object, or change the definition or the
  // sequence's model, at one call of the run's choosing: all but a value set go
  // through FreeLater, and the step drains the queue once the run is over.
  void RunCaching() {
    auto Def = std::make_unique<TModelDef>();
    Def->SetId("cached");
    for (int I = FIn.Next() % 3; I >= 0; --I) {
      auto Mesh = std::make_unique<TMeshDef>(Def.get());
      Mesh->SetId(NewId("cmesh"));
      Def->AddChild(std::move(Mesh));
    }
    TAnimationDef* Walk = Def->AddEmptyAnimation("walk");
    TAnimationStageDef* Stage = Walk->AddStage(std::make_unique<TAnimationStageDef>(Walk));
    Stage->SetReference(Def->Child(0));
    Stage->AddInterpolator(std::make_unique<TPoint3DInterpolatorDef>(Stage));
    Walk->SetFrameRate(1 + FIn.Next() % 4);
    auto Loaded = std::make_unique<TFuzzLoadedModel>(Def.get());
    TAnimationCachingFlags Flags{TAnimationCachingFlag::Compressed};
    if (FIn.Next() % 2)
      Flags.Include(TAnimationCachingFlag::VertexPosition);
    auto Caching = std::make_unique<TAnimationCaching>(Def.get(), Flags, Loaded.get());
    const int When = FIn.Next() % 8;
    const int What = FIn.Next() % 7;
    int Calls = 0;
    const auto Act = [&] {
      if (Calls++ != When)
        return;
      switch (What) {
        case 0: FreeLater(Loaded.get(), [&Loaded] { Loaded.reset(); }); break;
        case 1: FreeLater(Def.get(), [&Def] { Def.reset(); }); break;
        case 2: FreeLater(Caching.get(), [&Caching] { Caching.reset(); }); break;
        case 3:
          FreeLater(Def.get(), [&Def] {
            if (Def->ChildCount() > 0)
              Def->RemoveChild(Def->Child(Def->ChildCount() - 1));
          });
          break;
        case 4: Walk->SetFrameRate(7); break; // a value: set at once
        case 5: FreeLater(Def.get(), [&Def] { Def->AddChild(std::make_unique<TMeshDef>(Def.get())); }); break;
        default: FreeLater([this] { RemoveChild(); }); break; // the sequence's own model changes
      }
    };
    Caching->OnBeginAnimation = [&](TAnimationDef*, IVorlaneAnimation*, TAnimationCachingState) { Act(); };
    Caching->OnEndAnimation = [&](TAnimationDef*, IVorlaneAnimation*, TAnimationCachingState) { Act(); };
    Caching->OnBeginFrame = [&](TAnimationDef*, IVorlaneAnimation*, int, int) { Act(); };
    Caching->OnEndFrame = [&](TAnimationDef*, IVorlaneAnimation*, int, int) { Act(); };
    Caching->OnCached = [&](TAnimationDef*, IVorlaneAnimation*, int, TAnimationBuffer*) { Act(); };
    TAnimationCaching* Run = Caching.get();
    try {
      Walk->Cache(Run);
    } catch (const std::exception&) {
      // A run whose clip a value set changed may fail; what is left must stay usable.
    }
    if (Caching && Caching->Running())
      Fail("a caching run did not end");
    // The step's end: what the callbacks gave to FreeLater happens now.
    if (!DrainFreeLater() || FreeLaterPending() != 0)
      Fail("the queue was not drained after the caching run");
    if (!Def)
      return;
    const bool Ready = Walk->BufferingState() == TAnimationBufferingState::Ready;
    if (!Ready && Walk->BufferingState() != TAnimationBufferingState::None)
      Fail("a caching run ended neither cached nor uncached");
    for (int I = 0; I < Def->ChildCount(); ++I)
      if (auto* Mesh = dynamic_cast<TMeshDef*>(Def->Child(I)))
        (void)Walk->GetNextCacheFrame(Mesh, 0);
    Read(Def->ToJSON()->ToString(), "a model that was cached does not read back");
  }

  std::unique_ptr<TModelDef> FLibrary;
  std::vector<std::unique_ptr<TMaterialDef>> FLoose;
  std::vector<std::unique_ptr<TCustomDef>> FDrafts;

  TInput& FIn;
  std::unique_ptr<TModelDef> FModel;
  int FNext = 0;
  std::unique_ptr<TSkinDef> FNewSkin;
  bool FSkinTaken = false;
};

// ---- The model built from scratch --------------------------------------------------

// Builds a model with the plain adding calls after the structure of another: each
// definition is created under its holder, as a read creates it, and every reference is
// set by id once the structure stands.
class TReplay {
public:
  explicit TReplay(const TModelDef& ASource) : FSource(ASource) {}

  std::unique_ptr<TModelDef> Build() {
    auto Model = std::make_unique<TModelDef>();
    FModel = Model.get();
    Model->SetId(FSource.Id());
    for (const auto& Material : FSource.OwnedMaterials())
      CopyMaterial(*Material, *Model->AddMaterial(Material->Id(), std::make_unique<TMaterialDef>(FModel, Material->Id())));
    CopyTransform(FSource, *Model);
    for (int I = 0; I < FSource.LightCount(); ++I)
      CopyTransform(*FSource.GetLight(I), *Model->AddLight(std::make_unique<TLightDef>(nullptr)));
    for (int I = 0; I < FSource.CameraCount(); ++I)
      CopyTransform(*FSource.GetCamera(I), *Model->AddCamera(std::make_unique<TCameraDef>(nullptr)));
    if (const auto* Armatures = FSource.Armatures()) {
      Model->AddArmature(nullptr); // the list exists, also when empty
      for (const auto& Armature : *Armatures)
        CopyTransform(*Armature, *Model->AddArmature(std::make_unique<TArmatureDef>(FModel)));
    }
    if (const auto* Controllers = FSource.Controllers()) {
      Model->AddController(nullptr);
      for (const auto& Source : *Controllers)
        CopyController(*Source);
      // A target may hang below a later controller's skin.
      for (std::size_t I = 0; I < Controllers->size(); ++I)
        if (const TTransformDef* Target = (*Controllers)[I]->Target())
          (*Model->Controllers())[I]->SetTarget(FModel->FindTransformById(Target->Id(), true));
    }
    // Skins link their joints once every joint stands, wherever it hangs.
    for (const auto& [Source, Copy] : FSkins)
      CopySkinLinks(*Source, *Copy);
    if (const auto* Animations = FSource.Animations()) {
      Model->AddAnimation(nullptr);
      for (const auto& Source : *Animations) {
        TAnimationDef* Anim = Model->AddEmptyAnimation(Source->Id());
        for (const auto& Stage : Source->Stages()) {
          TAnimationStageDef* Copy = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
          Copy->SetId(Stage->Id());
          if (Stage->Reference())
            Copy->SetReference(FindNode(Stage->Reference()->Id()));
          for (const auto& Inter : Stage->Interpolators()) {
            TInterpolatorDefBase* Same = Copy->AddInterpolator(CreateInterpolatorOfType(Inter->ClassName(), Copy));
            Same->SetId(Inter->Id());
            Same->SetPath(Inter->Path());
            Same->SetDuration(Inter->Duration());
            Same->SetLoop(Inter->Loop());
          }
        }
      }
    }
    // The owners of the model's lights and cameras, and the armatures' controllers.
    for (int I = 0; I < FSource.LightCount(); ++I)
      SetListOwner(*FSource.GetLight(I), *Model->GetLight(I));
    for (int I = 0; I < FSource.CameraCount(); ++I)
      SetListOwner(*FSource.GetCamera(I), *Model->GetCamera(I));
    for (const auto& [Source, Copy] : FNamedOwners) {
      Copy->SetOwnerRef(nullptr);
      SetListOwner(*Source, *Copy);
    }
    // In the source's order, whichever the skins' skeletons offered first.
    for (const auto& [Source, Copy] : FArmatures) {
      for (const TControllerDef* Offered : Copy->Controllers())
        Copy->RemoveController(Offered);
      for (const TControllerDef* Ctrl : Source->Controllers())
        Copy->AddController(Model->FindControllerById(Ctrl->Id(), true));
    }
    return Model;
  }

private:
  TTransformDef* FindNode(const std::string& AId) {
    if (TJointDef* Joint = FModel->FindJointById(AId))
      return Joint;
    return FModel->FindTransformById(AId, true);
  }

  void CopyMaterial(const TMaterialDef& ASource, TMaterialDef& ACopy) {
    ACopy.Kind = ASource.Kind;
    if (const auto* Textures = ASource.Textures())
      for (const auto& Texture : *Textures)
        ACopy.AddTexture(Texture->Channel(), nullptr, false)->SetId(Texture->Id());
    if (const auto* Layers = ASource.Materials())
      for (const auto& Layer : *Layers) {
        TMaterialDef* Copy = ACopy.AddLayeredMaterial(std::make_unique<TMaterialDef>(FModel, Layer->Id()));
        FModel->RegisterMaterial(Copy);
        CopyMaterial(*Layer, *Copy);
      }
  }

  void SetListOwner(const TTransformDef& ASource, TTransformDef& ACopy) {
    if (const TCustomDef* Owner = ASource.GetOwnerRef())
      ACopy.SetOwnerRef(FModel->FindDefById(Owner->Id()));
  }

  static std::unique_ptr<TTransformDef> NewLike(const TTransformDef& ASource, TTransformDef* AOwner) {
    if (dynamic_cast<const TLightDef*>(&ASource))
      return std::make_unique<TLightDef>(AOwner);
    if (dynamic_cast<const TCameraDef*>(&ASource))
      return std::make_unique<TCameraDef>(AOwner);
    if (dynamic_cast<const TArmatureDef*>(&ASource))
      return std::make_unique<TArmatureDef>(AOwner);
    if (auto* Segment = dynamic_cast<const TSegmentDef*>(&ASource)) {
      auto Copy = std::make_unique<TSegmentDef>(AOwner);
      Copy->SetReferenceId(Segment->ReferenceId());
      return Copy;
    }
    if (dynamic_cast<const TSkinDef*>(&ASource)) {
      auto Copy = std::make_unique<TSkinDef>();
      Copy->SetOwnerRef(AOwner);
      return Copy;
    }
    return std::make_unique<TMeshDef>(AOwner);
  }

  void CopyTransform(const TTransformDef& ASource, TTransformDef& ACopy) {
    ACopy.SetId(ASource.Id());
    ACopy.SetTransform(ASource.Transform());
    if (auto* Mesh = dynamic_cast<const TMeshDef*>(&ASource); Mesh && Mesh->GetVertexSource()) {
      static_cast<TMeshDef&>(ACopy).SetVertices(Mesh->GetVertexSource());
      static_cast<TMeshDef&>(ACopy).SetIndices(Mesh->GetIndexSource());
    }
    if (auto* Mesh = dynamic_cast<const TCustomMeshDef*>(&ASource); Mesh && Mesh->Material()) {
      auto Ref = std::make_unique<TMaterialRefDef>();
      Ref->SetId(Mesh->Material()->Id());
      Ref->SetReference(FModel->FindMaterialById(Ref->Id()));
      static_cast<TCustomMeshDef&>(ACopy).SetMaterial(std::move(Ref));
    }
    if (const auto* Children = ASource.Children()) {
      ACopy.AddChild(nullptr); // the list exists, also when empty
      for (const auto& Child : *Children) {
        std::unique_ptr<TTransformDef> Copy = NewLike(*Child, &ACopy);
        CopyTransform(*Child, *Copy);
        // A light or camera in the tree takes the owner its "Owner" names, as one of
        // the model's lists does.
        if (dynamic_cast<TLightDef*>(Copy.get()) || dynamic_cast<TCameraDef*>(Copy.get()))
          FNamedOwners.emplace_back(Child.get(), Copy.get());
        if (auto* Skin = dynamic_cast<const TSkinDef*>(Child.get()))
          FSkins.emplace_back(Skin, static_cast<TSkinDef*>(Copy.get()));
        ACopy.AddChild(std::move(Copy));
      }
    }
    if (auto* Armature = dynamic_cast<const TArmatureDef*>(&ASource)) {
      auto& Copy = static_cast<TArmatureDef&>(ACopy);
      FArmatures.emplace_back(Armature, &Copy);
      if (Armature->Root()) {
        auto Root = std::make_unique<TJointDef>(&Copy);
        TJointDef* Raw = Root.get();
        Copy.SetRoot(std::move(Root));
        CopyJoint(*Armature->Root(), *Raw);
      }
    }
  }

  void CopyJoint(const TJointDef& ASource, TJointDef& ACopy) {
    CopyTransform(ASource, ACopy);
    if (const auto* Joints = ASource.Joints()) {
      ACopy.AddJoint(nullptr);
      for (const auto& Joint : *Joints) {
        auto Copy = std::make_unique<TJointDef>(ACopy.GetArmature());
        TJointDef* Raw = Copy.get();
        Copy->SetId(Joint->Id());
        if (ACopy.AddJoint(std::move(Copy)))
          CopyJoint(*Joint, *Raw);
      }
    }
  }

  // The target is set once every controller's skin and what it holds stand.
  void CopyController(const TControllerDef& ASource) {
    TControllerDef* Ctrl = FModel->AddController(std::make_unique<TControllerDef>(nullptr));
    Ctrl->SetId(ASource.Id());
    const TSkinDef* Skin = ASource.Skin();
    if (!Skin)
      return;
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    TSkinDef* Copy = Ctrl->Skin();
    CopyTransform(*Skin, *Copy);
    FSkins.emplace_back(Skin, Copy);
  }

  void CopySkinLinks(const TSkinDef& ASource, TSkinDef& ACopy) {
    for (const auto& Ref : ASource.LinkedJoints()) {
      TJointRefDef* Linked = ACopy.LinkJoint(FModel->FindJointById(Ref->Joint()->Id()));
      Linked->SetId(Ref->Id());
      Linked->Weights = Ref->Weights;
      Linked->Indices = Ref->Indices;
    }
    // The skeletons by the joints they name, as a read enters them.
    for (const TJointRefDef* Ref : ASource.Skeletons())
      if (Ref && Ref->Joint())
        ACopy.AddSkeleton(std::make_unique<TJointRefDef>(FModel->FindJointById(Ref->Joint()->Id()), ACopy.Controller(), true));
    ACopy.BindPoses() = ASource.BindPoses();
  }

  const TModelDef& FSource;
  TModelDef* FModel = nullptr;
  std::vector<std::pair<const TArmatureDef*, TArmatureDef*>> FArmatures;
  std::vector<std::pair<const TTransformDef*, TTransformDef*>> FNamedOwners;
  std::vector<std::pair<const TSkinDef*, TSkinDef*>> FSkins;
};

// ---- The checks ---------------------------------------------------------------------------

void CheckReferencesInside(TModelDef& AModel) {
  TDefSet Members;
  AddDefinitionsTo(AModel, Members);
  for (const TCustomDef* Def : Members)
    const_cast<TCustomDef*>(Def)->Walk({{}, [&](const TCustomDef* ATarget) {
                                          if (ATarget && !Members.contains(ATarget) && !IsOutside(ATarget))
                                            Fail("a reference names an object outside the model",
                                                 std::string(Def->ClassName()) + " '" + Def->Id() + "'");
                                        }});
}

std::unique_ptr<TModelDef> Read(const std::string& AText, const char* AWhat) {
  try {
    return ReadModelDefFromJSON(AText);
  } catch (const std::exception& E) {
    Fail(AWhat, std::string(E.what()) + "\n" + AText);
  }
}

// ---- The graph read back -----------------------------------------------------------

// One definition as the graph shows it: its kind and id, its owner, what it names, and
// its parts in the order it holds them (their indices in the walk order).
struct TGraphNode {
  TCustomDef* Def = nullptr;
  std::string Owner; // kind and id; "" for none
  bool HasOwner = false;
  std::vector<std::string> References;
  std::vector<std::size_t> Parts;
};

std::string Name(const TCustomDef* ADef) {
  return ADef ? std::string(ADef->ClassName()) + " '" + ADef->Id() + "'" : std::string("none");
}

std::vector<TGraphNode> Graph(TModelDef& AModel) {
  std::vector<TGraphNode> Nodes;
  std::function<std::size_t(TCustomDef&)> Add = [&](TCustomDef& ADef) {
    const std::size_t Index = Nodes.size();
    Nodes.push_back({});
    Nodes[Index].Def = &ADef;
    auto* Transform = dynamic_cast<TTransformDef*>(&ADef);
    std::vector<TCustomDef*> Parts;
    std::vector<const TCustomDef*> Named;
    ADef.Walk({[&](TCustomDef& APart) { Parts.push_back(&APart); },
               [&](const TCustomDef* ATarget) { Named.push_back(ATarget); }});
    // A transform names its owner first; the owner is compared by its own rule.
    if (Transform && !Named.empty() && Named.front() == Transform->GetOwnerRef())
      Named.erase(Named.begin());
    if (Transform && Transform->GetOwnerRef()) {
      Nodes[Index].HasOwner = true;
      Nodes[Index].Owner = Name(Transform->GetOwnerRef());
    }
    // A material from outside the model is written by its id, and reading finds the
    // model's material of that id, or none.
    for (const TCustomDef* Target : Named) {
      if (IsOutside(Target) && dynamic_cast<const TMaterialDef*>(Target))
        Target = AModel.FindMaterialById(Target->Id());
      Nodes[Index].References.push_back(Name(Target));
    }
    for (TCustomDef* Part : Parts) {
      const std::size_t PartIndex = Add(*Part);
      Nodes[Index].Parts.push_back(PartIndex);
    }
    return Index;
  };
  Add(AModel);
  return Nodes;
}

// The read-back model holds the graph the model held. An owner is kept as it was; a
// definition without one reads back owned by its holder, except lights and cameras,
// whose "Owner" decides.
void CheckGraphReadsBack(TModelDef& AModel, TModelDef& ABack) {
  const std::vector<TGraphNode> Was = Graph(AModel);
  const std::vector<TGraphNode> Is = Graph(ABack);
  const auto Where = [&](std::size_t I) { return Name(Was[I].Def); };
  if (Was.size() != Is.size())
    Fail("the read-back model holds another number of definitions",
         std::to_string(Was.size()) + " written, " + std::to_string(Is.size()) + " read");
  for (std::size_t I = 0; I < Was.size(); ++I) {
    const TGraphNode& A = Was[I];
    const TGraphNode& B = Is[I];
    if (Name(A.Def) != Name(B.Def))
      Fail("a definition reads back as another", Where(I) + " read as " + Name(B.Def));
    const bool OwnerFromFile = dynamic_cast<TLightDef*>(A.Def) || dynamic_cast<TCameraDef*>(A.Def);
    if ((A.HasOwner || OwnerFromFile) && A.Owner != B.Owner)
      Fail("a definition reads back with another owner", Where(I) + ": " + A.Owner + " written, " + B.Owner + " read");
    if (A.References != B.References) {
      std::string Detail = Where(I) + "\nwritten:";
      for (const std::string& Ref : A.References)
        Detail += " [" + Ref + "]";
      Detail += "\nread:   ";
      for (const std::string& Ref : B.References)
        Detail += " [" + Ref + "]";
      Fail("a definition reads back naming other definitions", Detail);
    }
    if (A.Parts != B.Parts)
      Fail("a definition reads back holding other parts or in another order", Where(I));
  }
}

void Check(TModelDef& AModel) {
  CheckReferencesInside(AModel);
  const std::unique_ptr<TModelDef> Back = Read(AModel.ToJSON()->ToString(), "the written model does not read back");
  CheckReferencesInside(*Back);
  CheckGraphReadsBack(AModel, *Back);
  const std::string Text = Back->ToJSON()->ToString();
  if (Read(Text, "a read-back model's text does not read back")->ToJSON()->ToString() != Text)
    Fail("a read-back model writes another text after a second read", Text);
  std::unique_ptr<TModelDef> Built;
  try {
    Built = TReplay(AModel).Build();
  } catch (const std::exception& E) {
    Fail("the model cannot be built again from scratch", E.what());
  }
  if (const std::string Plain = Built->ToJSON()->ToString(); Plain != Text)
    Fail("the read-back model differs from one built directly", "read back: " + Text + "\nbuilt:     " + Plain);
}

// Every part the sequence made for the model and that still lives is seen by the walk,
// and names the holder whose list holds it. A holder is read only once it is known to
// be a member, so a part naming a freed draft is reported, not followed.
void CheckMade(TModelDef& AModel) {
  TDefSet Members;
  AddDefinitionsTo(AModel, Members);
  const auto Name = [](const TCustomDef* ADef) { return std::string(ADef->ClassName()) + " '" + ADef->Id() + "'"; };
  const auto Holds = [&](const auto* AHolder, const auto& AList, const TCustomDef* APart) {
    if (!AHolder || !Members.contains(AHolder))
      return false;
    for (const auto& Entry : AList)
      if (Entry.get() == APart)
        return true;
    return false;
  };
  for (const TGuardedPtr<TCustomDef>& Entry : GMade) {
    const TCustomDef* Def = Entry.Get();
    if (!Def)
      continue;
    if (!Members.contains(Def))
      Fail("a part made for the model lives on where its walk does not see it", Name(Def));
    if (auto* Stage = dynamic_cast<const TAnimationStageDef*>(Def)) {
      if (!Members.contains(Stage->Animation()) || !Holds(Stage->Animation(), Stage->Animation()->Stages(), Stage))
        Fail("a stage names another animation than the one that holds it", Name(Def));
    } else if (auto* Inter = dynamic_cast<const TInterpolatorDefBase*>(Def)) {
      if (!Members.contains(Inter->Stage()) || !Holds(Inter->Stage(), Inter->Stage()->Interpolators(), Inter))
        Fail("an interpolator names another stage than the one that holds it", Name(Def));
    } else if (auto* Texture = dynamic_cast<const TTextureDef*>(Def)) {
      if (!Members.contains(Texture->Material()) || !Texture->Material()->Textures() ||
          !Holds(Texture->Material(), *Texture->Material()->Textures(), Texture))
        Fail("a texture names another material than the one that holds it", Name(Def));
    } else if (auto* Anim = dynamic_cast<const TAnimationDef*>(Def)) {
      if (Anim->Model() != &AModel)
        Fail("an animation names another model than the one that holds it", Name(Def));
    } else if (auto* Joint = dynamic_cast<const TJointDef*>(Def)) {
      const TJointDef* Parent = Joint->Parent();
      if (Parent && (!Members.contains(Parent) || !Parent->Joints() || !Holds(Parent, *Parent->Joints(), Joint)))
        Fail("a joint names another parent than the one that holds it", Name(Def));
    }
    if (auto* Mesh = dynamic_cast<const TCustomMeshDef*>(Def); Mesh && Mesh->Material())
      if (const TMaterialDef* Shown = Mesh->Material()->Reference(); Shown && !Members.contains(Shown) && !IsOutside(Shown))
        Fail("a mesh shows a material that is gone", Name(Def));
  }
}

// Every part answers the holder that holds it, wherever it was made: a joint the
// armature whose tree holds it, a controller's skin and its joint references that
// controller, a material of the model and its layers at every depth the model.
void CheckHolders(TModelDef& AModel) {
  TDefSet Members;
  AddDefinitionsTo(AModel, Members);
  for (const TCustomDef* Def : Members) {
    if (auto* Joint = dynamic_cast<const TJointDef*>(Def)) {
      const TJointDef* Top = Joint;
      for (int Depth = 0; Top->Parent() && Depth < 10000; ++Depth)
        Top = Top->Parent();
      if (auto* Armature = dynamic_cast<const TArmatureDef*>(Top->Holder()); Armature && Joint->GetOwnerRef() != Armature)
        Fail("a joint answers another armature than the one whose tree holds it",
             Name(Def) + " answers " + Name(Joint->GetOwnerRef()) + ", held by " + Name(Armature));
    } else if (auto* Ctrl = dynamic_cast<const TControllerDef*>(Def); Ctrl && Ctrl->Skin()) {
      const TSkinDef* Skin = Ctrl->Skin();
      if (Skin->Controller() != Ctrl)
        Fail("a skin answers another controller than the one that holds it", Name(Skin));
      for (const auto& Ref : Skin->LinkedJoints())
        if (Ref->Controller() != Ctrl)
          Fail("a linked joint reference answers another controller than its skin's", Name(Ref.get()));
      for (const TJointRefDef* Ref : Skin->Skeletons())
        if (Ref && Ref->Controller() != Ctrl)
          Fail("a skeleton reference answers another controller than its skin's", Name(Ref));
    }
  }
  const std::function<void(const TMaterialDef&)> CheckMaterial = [&](const TMaterialDef& AMaterial) {
    if (AMaterial.GetModel() != &AModel)
      Fail("a material or layer answers another model than the one that holds it", Name(&AMaterial));
    if (const auto* Layers = AMaterial.Materials())
      for (const auto& Layer : *Layers)
        CheckMaterial(*Layer);
  };
  for (const auto& Material : AModel.OwnedMaterials())
    CheckMaterial(*Material);
}

// ---- The shown model ----------------------------------------------------------------

using TShownSet = std::unordered_set<const TCustomDef*>;

// The definitions the objects of a loaded model were built from, at every depth.
void CollectShown(const TComponent& AComponent, TShownSet& AOut) {
  for (int I = 0; I < AComponent.ComponentCount(); ++I) {
    const TComponent* Part = AComponent.Components(I);
    if (auto* Control = dynamic_cast<const TVorlaneControl*>(Part); Control && Control->Def())
      AOut.insert(Control->Def());
    if (auto* Light = dynamic_cast<const TVorlaneLight*>(Part); Light && Light->Def())
      AOut.insert(Light->Def());
    if (auto* Camera = dynamic_cast<const TVorlaneCamera*>(Part); Camera && Camera->Def())
      AOut.insert(Camera->Def());
    if (auto* Clip = dynamic_cast<const TVorlaneAnimation*>(Part); Clip && Clip->Def())
      AOut.insert(Clip->Def());
    CollectShown(*Part, AOut);
  }
}

TShownSet Shown(const TVorlaneModel& AView) {
  TShownSet Result;
  if (AView.Def())
    Result.insert(AView.Def());
  CollectShown(AView, Result);
  return Result;
}

// The meshes of a tree: below meshes, segments and skins (the kinds a view builds in
// its tree; any other kind makes the view refuse the whole tree).
void AddShownTree(const TTransformDef& ADef, std::vector<const TCustomDef*>& AOut) {
  if (!ADef.Children())
    return;
  for (const auto& Child : *ADef.Children()) {
    if (dynamic_cast<const TMeshDef*>(Child.get()))
      AOut.push_back(Child.get());
    AddShownTree(*Child, AOut);
  }
}

void AddJoints(const TJointDef& AJoint, std::vector<const TCustomDef*>& AOut) {
  AOut.push_back(&AJoint);
  if (const auto* Joints = AJoint.Joints())
    for (const auto& Child : *Joints)
      AddJoints(*Child, AOut);
}

// What a view of AModel must show: the model, the meshes of its tree and below its
// controllers' skins, the lights and cameras of its lists, its armatures with every
// joint of their trees, and a clip for each animation (the first of an id).
std::vector<const TCustomDef*> MustShow(const TModelDef& AModel) {
  std::vector<const TCustomDef*> Result{&AModel};
  AddShownTree(AModel, Result);
  if (const auto* Controllers = AModel.Controllers())
    for (const auto& Ctrl : *Controllers)
      if (Ctrl->Skin())
        AddShownTree(*Ctrl->Skin(), Result);
  for (int I = 0; I < AModel.LightCount(); ++I)
    Result.push_back(AModel.GetLight(I));
  for (int I = 0; I < AModel.CameraCount(); ++I)
    Result.push_back(AModel.GetCamera(I));
  if (const auto* Armatures = AModel.Armatures())
    for (const auto& Armature : *Armatures) {
      Result.push_back(Armature.get());
      if (Armature->Root())
        AddJoints(*Armature->Root(), Result);
    }
  if (const auto* Animations = AModel.Animations()) {
    std::unordered_set<std::string> Ids;
    for (const auto& Animation : *Animations)
      if (Ids.insert(Animation->Id()).second)
        Result.push_back(Animation.get());
  }
  return Result;
}

// Whether the model asks the view for a node it does not show: a listed controller
// whose target is no mesh the view shows, or an animated stage whose node it does not
// show (a mesh hung below a joint, a light or a camera). The view refuses such a model
// with the message of what it does not find.
bool BeyondView(const TModelDef& AModel, const std::vector<const TCustomDef*>& AMustShow) {
  const TShownSet Shows(AMustShow.begin(), AMustShow.end());
  if (const auto* Armatures = AModel.Armatures())
    for (const auto& Armature : *Armatures)
      for (const TControllerDef* Ctrl : Armature->Controllers())
        if (!Ctrl->Target() || !Shows.contains(Ctrl->Target()) || !dynamic_cast<const TMeshDef*>(Ctrl->Target()))
          return true;
  if (const auto* Animations = AModel.Animations())
    for (const auto& Animation : *Animations)
      for (const auto& Stage : Animation->Stages())
        if (!Stage->Interpolators().empty() && (!Stage->Reference() || !Shows.contains(Stage->Reference())))
          return true;
  return false;
}

// Whether a skin of the model's controllers weighs a vertex its target lacks (the
// weights are a caller's to fill at any time; SetSkin checks them only when it takes
// the skin on a shown model).
bool WeighsBeyond(const TModelDef& AModel) {
  if (const auto* Controllers = AModel.Controllers())
    for (const auto& Ctrl : *Controllers) {
      const auto* Target = dynamic_cast<const TMeshDef*>(Ctrl->Target());
      if (!Ctrl->Skin() || !Target || !Target->GetVertexSource())
        continue;
      const int Count = Target->GetVertexSource()->Length();
      for (const auto& Ref : Ctrl->Skin()->LinkedJoints())
        for (const std::int32_t Index : Ref->Indices)
          if (Index < 0 || Index >= Count)
            return true;
    }
  return false;
}

// The view kept across the steps, and the tree changes it was told of.
struct TKeptView {
  std::unique_ptr<TVorlaneModel> Model;
  int Told = 0;
  // Its last build (a load, or a rebuild it was told to make) ran to its end: it
  // checks the skins SetSkin takes.
  bool Whole = false;
  // A load the input asked for in this step, and its failure ("" for none).
  bool Loaded = false;
  std::string LoadError;
};

std::unique_ptr<TVorlaneModel> NewView() {
  auto View = Create<TVorlaneModel>(nullptr);
  View->SetOwnsDefinition(false);
  return View;
}

std::string Names(const TShownSet& ASet, const TShownSet& AOther) {
  std::string Result;
  for (const TCustomDef* Def : ASet)
    if (!AOther.contains(Def))
      Result += " [" + Name(Def) + "]";
  return Result;
}

// A view of AModel built afresh, or the error of the view's refusal.
struct TFreshView {
  std::unique_ptr<TVorlaneModel> View;
  std::string Refusal;
};

// Builds a view of AModel afresh; none when the view refuses the model with the
// message of a kind it does not build, a node it does not show or a vertex a skin
// weighs that its target lacks.
TFreshView ShowAfresh(TModelDef& AModel, const std::vector<const TCustomDef*>& AMustShow) {
  TFreshView Fresh{NewView(), {}};
  try {
    Fresh.View->LoadFromDefinition(&AModel);
  } catch (const std::exception& E) {
    const std::string Message = E.what();
    Fresh.View.reset();
    Fresh.Refusal = "Failed to load model data: " + Message;
    if (Message.find("not supported yet in hierarchy") != std::string::npos)
      return Fresh;
    if (Message.find("not found") != std::string::npos && BeyondView(AModel, AMustShow))
      return Fresh;
    if (Message.find("invalid index on TVertexJointsList") != std::string::npos && WeighsBeyond(AModel))
      return Fresh;
    Fail("a model the definitions made cannot be shown", Message + "\n" + AModel.ToJSON()->ToString());
  }
  const TShownSet Is = Shown(*Fresh.View);
  for (const TCustomDef* Def : AMustShow)
    if (!Is.contains(Def))
      Fail("a view built afresh does not show a definition it should", Name(Def));
  return Fresh;
}

// The step that asks for it loads the kept view again (the same view, which lets go of
// what it showed first).
void ShowAgain(TModelDef& AModel, TKeptView& AKept) {
  AKept.Loaded = true;
  AKept.LoadError.clear();
  try {
    AKept.Model->LoadFromDefinition(&AModel);
  } catch (const std::exception& E) {
    AKept.LoadError = std::string("Failed to load model data: ") + E.what();
  }
}

// After a step: a view built afresh shows what it should; the kept view, if the step
// made it build again (told of a change, or loaded on the input's asking), shows the
// same and caught no failure, or, when the fresh one is refused, failed with the same
// error. A skin SetSkin took while the kept view was whole was checked: it is shown.
void CheckViews(TModelDef& AModel, TKeptView& AKept, int AToldBefore, bool AWholeBefore, bool ASkinTaken) {
  const std::vector<const TCustomDef*> Must = MustShow(AModel);
  const TFreshView Fresh = ShowAfresh(AModel, Must);
  if (!Fresh.View && ASkinTaken && AWholeBefore)
    Fail("a skin the shown model could not show was taken", Fresh.Refusal);
  const bool Built = AKept.Loaded || AKept.Told != AToldBefore;
  if (!Built)
    return;
  const std::string Error = AKept.Loaded ? AKept.LoadError : AKept.Model->LastError();
  AKept.Loaded = false;
  AKept.Whole = Error.empty();
  if (!Fresh.View) {
    if (Error != Fresh.Refusal)
      Fail("the shown model, built again after a change, fails otherwise than a view built afresh",
           "kept: " + Error + "\nafresh: " + Fresh.Refusal);
    return;
  }
  if (!Error.empty())
    Fail("the shown model could not follow a change of its definition", Error);
  const TShownSet Kept = Shown(*AKept.Model);
  const TShownSet Is = Shown(*Fresh.View);
  if (Kept != Is)
    Fail("the shown model, built again after a change, shows other definitions than a view built afresh",
         "only kept:" + Names(Kept, Is) + "\nonly afresh:" + Names(Is, Kept));
}

} // namespace
} // namespace Vorlane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  static const bool Registered = [] {
    InitPlatform();
    RegisterModelClasses();
    return true;
  }();
  (void)Registered;
  TInput Bytes(AData, ASize);
  GMade.clear();
  GOutside.clear();
  TSequence Sequence(Bytes);
  TKeptView Kept;
  Sequence.Model().AddFreeListener(&Kept, [] {}, [&Kept] { ++Kept.Told; });
  Kept.Model = NewView();
  Kept.Model->LoadFromDefinition(&Sequence.Model());
  Kept.Whole = true;
  Sequence.OnShowAgain = [&] { ShowAgain(Sequence.Model(), Kept); };
  // The kept view follows a model read back in place of the one it showed.
  Sequence.OnModelReplaced = [&](TModelDef& AOld) {
    AOld.RemoveFreeListener(&Kept);
    Sequence.Model().AddFreeListener(&Kept, [] {}, [&Kept] { ++Kept.Told; });
    ShowAgain(Sequence.Model(), Kept);
  };
  // A short sequence is enough to reach every nesting; a long one only slows the run.
  for (int Steps = 0; !Bytes.Empty() && Steps < 48; ++Steps) {
    const std::string TextBefore = Sequence.Model().ToJSON()->ToString();
    const TShownSet ViewBefore = Shown(*Kept.Model);
    const std::string ErrorBefore = Kept.Model->LastError();
    const int ToldBefore = Kept.Told;
    const bool WholeBefore = Kept.Whole;
    bool Refused = false;
    try {
      Sequence.Step();
    } catch (const std::exception& E) {
      // Refused: the model and the view stand as they were.
      Refused = true;
      if (Sequence.Model().ToJSON()->ToString() != TextBefore)
        Fail("a refused step changed the model", E.what());
      if (Shown(*Kept.Model) != ViewBefore || Kept.Model->LastError() != ErrorBefore)
        Fail("a refused step changed the view", E.what());
    }
    TModelDef& Model = Sequence.Model();
    Check(Model);
    CheckMade(Model);
    CheckHolders(Model);
    CheckViews(Model, Kept, ToldBefore, WholeBefore, !Refused && Sequence.SkinTaken());
  }
  Kept.Model.reset();
  Sequence.Model().RemoveFreeListener(&Kept);
  return 0;
}
