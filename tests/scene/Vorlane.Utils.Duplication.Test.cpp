#include "Vorlane.Utils.Duplication.h"

#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Light.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Vorlane {

// A node with every kind of field a copy treats differently.
class TDupNode : public TVorlaneTransform {
  VORLANE_CLASS(TDupNode, TVorlaneTransform)
  VORLANE_FIELD_TABLE(TDupNode)
public:
  using TVorlaneTransform::TVorlaneTransform;
  TComponent* Link = nullptr;
  TComponent* WeakLink = nullptr;
  std::function<int(int)> OnPing;
  std::vector<int> Samples{1, 2, 3};
  TAlphaColorF Tint{0, 0, 0, 1};
  int Count = 0;
  std::string Note;
  TPosition3D Offset; // a sub-object held as a member
  std::unique_ptr<TPosition3D> Missing; // a sub-object the source may lack
};

// A component class without a factory cannot be copied.
class TDupNoFactory : public TComponent {
  VORLANE_CLASS(TDupNoFactory, TComponent)
public:
  using TComponent::TComponent;
};

VORLANE_DEFINE_CLASS(TDupNode, "Tests.Duplication") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TDupNode>(AOwner); });
}
VORLANE_DEFINE_FIELDS(TDupNode) {
  VORLANE_OBJECT_FIELD(Link);
  VORLANE_OBJECT_FIELD(WeakLink, TFieldAttribute::faWeak);
  VORLANE_VALUE_FIELD(OnPing);
  VORLANE_DYNARRAY_FIELD(Samples);
  VORLANE_VALUE_FIELD(Tint);
  VORLANE_VALUE_FIELD(Count);
  VORLANE_VALUE_FIELD(Note);
  VORLANE_OBJECT_FIELD(Offset);
  VORLANE_OBJECT_FIELD(Missing);
}
VORLANE_DEFINE_CLASS(TDupNoFactory, "Tests.Duplication") {}

namespace {

struct TLogCapture {
  std::vector<std::string> Lines;
  int Id;
  TLogCapture() : Id(Log::AddSink([this](std::string_view ALine) { Lines.emplace_back(ALine); })) {}
  ~TLogCapture() { Log::RemoveSink(Id); }
  int CountContaining(const std::string& AText) const {
    return static_cast<int>(
        std::count_if(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.find(AText) != std::string::npos; }));
  }
};

TEST(TVorlaneDuplicator, CopiesATreeWithItsReferencesMethodPointersAndRegistry) {
  auto Scene = Create<TComponent>(nullptr);
  auto Outside = Create<TComponent>(nullptr);
  auto SharedDef = std::make_unique<TMeshDef>(nullptr);
  auto* World = CreateOwned<TDummy>(Scene.get());
  auto* Root = CreateOwned<TDupNode>(Scene.get());
  Root->SetName("Root");
  Root->SetParent(World);
  auto* A = CreateOwned<TDupNode>(Root);
  A->SetName("A");
  A->SetParent(Root);
  auto* B = CreateOwned<TDupNode>(Root);
  B->SetName("B");
  B->SetParent(A);
  A->SetQualifiedName("a");
  Root->SetQualifiedName("root");

  int Pings = 0;
  Root->OnPing = [&Pings](int AValue) { return Pings += AValue; };
  Root->Link = Outside.get(); // outside the tree
  Root->SetDef(SharedDef.get());
  Root->Count = 7;
  Root->Note = "root note";
  Root->Tint = {0.1f, 0.2f, 0.3f, 0.4f};
  Root->Offset.SetPoint({4, 5, 6});
  Root->Missing = Create<TPosition3D>();
  A->Link = B;               // to an object cloned later: resolved late
  A->WeakLink = Outside.get(); // weak, outside the tree
  B->Link = A;               // to an object cloned earlier
  B->WeakLink = Root;        // weak, inside the tree
  A->Position()->SetPoint({1, 2, 3});
  A->RotationAngle()->SetPoint({0, 90, 0});
  Root->Position()->SetPoint({10, 0, 0});
  B->Samples = {9, 9};

  TLogCapture Log;
  auto Target = Create<TComponent>(nullptr);
  auto* Copy = dynamic_cast<TDupNode*>(Root->Duplicate(Target.get(), false));
  ASSERT_NE(Copy, nullptr);
  ASSERT_NE(Copy, Root);
  EXPECT_EQ(Copy->Owner(), Target.get());
  EXPECT_EQ(Copy->Name(), "Root");
  EXPECT_EQ(Copy->Parent(), nullptr) << "the caller places the copy";
  EXPECT_EQ(Log.CountContaining("<WARNING> failed to resolve parent object - duplicated object not found for TDupNode.Root"), 1);
  EXPECT_EQ(Log.CountContaining("<NOTICE> DynArray field ignored TDupNode.Samples"), 3) << "one notice per copied object";

  ASSERT_EQ(Copy->ComponentCount(), 2);
  auto* CopyA = dynamic_cast<TDupNode*>(Copy->Components(0));
  auto* CopyB = dynamic_cast<TDupNode*>(Copy->Components(1));
  ASSERT_TRUE(CopyA && CopyB);
  EXPECT_EQ(CopyA->Name(), "A");
  EXPECT_EQ(CopyA->Parent(), Copy);
  EXPECT_EQ(CopyB->Parent(), CopyA);

  // References inside the tree reach the copies; outside ones are not carried over,
  // except the definition, which the copy shares.
  EXPECT_EQ(CopyA->Link, CopyB);
  EXPECT_EQ(CopyB->Link, CopyA);
  EXPECT_EQ(CopyB->WeakLink, Copy);
  EXPECT_EQ(CopyA->WeakLink, nullptr);
  EXPECT_EQ(Copy->Link, nullptr);
  EXPECT_EQ(Copy->Def(), SharedDef.get());

  // Values, records, strings and method pointers are copied; dynamic arrays are not.
  EXPECT_EQ(Copy->Count, 7);
  EXPECT_EQ(Copy->Note, "root note");
  EXPECT_FLOAT_EQ(Copy->Tint.B, 0.3f);
  ASSERT_TRUE(Copy->OnPing);
  EXPECT_EQ(Copy->OnPing(5), 5);
  EXPECT_EQ(Pings, 5);
  EXPECT_EQ(CopyB->Samples, (std::vector<int>{1, 2, 3}));

  // Sub-objects are the copy's own, with the source's values.
  EXPECT_NE(CopyA->Position(), A->Position());
  EXPECT_EQ(CopyA->Position()->Point(), (TPoint3D{1, 2, 3}));
  EXPECT_NE(&Copy->Offset, &Root->Offset);
  EXPECT_EQ(Copy->Offset.Point(), (TPoint3D{4, 5, 6}));
  EXPECT_EQ(Copy->Missing, nullptr) << "the copy's constructor made none";
  // The matrices follow the copied parts and the copied parents.
  const TVector3D SourceB = B->AbsolutePosition(), CopiedB = CopyB->AbsolutePosition();
  EXPECT_NEAR(CopiedB.X, SourceB.X, 1e-4f);
  EXPECT_NEAR(CopiedB.Y, SourceB.Y, 1e-4f);
  EXPECT_NEAR(CopiedB.Z, SourceB.Z, 1e-4f);

  // The registry lists the copies under the same names.
  TVorlaneControl* Registered = nullptr;
  ASSERT_TRUE(Copy->Controls().TryGetValue("a", Registered));
  EXPECT_EQ(Registered, CopyA);

  // Freeing the source leaves the copy whole.
  Scene.reset();
  EXPECT_EQ(CopyA->Link, CopyB);
  EXPECT_EQ(Copy->OnPing(1), 6);
}

TEST(TVorlaneDuplicator, ACopyInTheSourcesOwnerGetsAUniqueName) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Root = CreateOwned<TDupNode>(Scene.get());
  Root->SetName("Node");
  auto* Copy = Root->Duplicate(Scene.get(), false);
  EXPECT_NE(Copy->Name(), "Node");
  EXPECT_EQ(Copy->Name().rfind("DupNode_", 0), 0u) << Copy->Name();
  EXPECT_EQ(Scene->FindComponent("Node"), Root);
}

TEST(TVorlaneDuplicator, MaterialSourcesAreSharedNotCopied) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Mesh = CreateOwned<TVorlaneMesh>(Scene.get());
  auto* Inner = CreateOwned<TColorMaterialSource>(Mesh);
  auto* SubMesh = CreateOwned<TVorlaneMesh>(Mesh);
  SubMesh->SetParent(Mesh);
  SubMesh->AttachToParentMesh();
  SubMesh->SetMaterialSource(Inner);
  auto Outer = Create<TColorMaterialSource>(nullptr);
  Mesh->SetMaterialSource(Outer.get());

  TLogCapture Log;
  auto Target = Create<TComponent>(nullptr);
  auto* Copy = dynamic_cast<TVorlaneMesh*>(Mesh->Duplicate(Target.get(), false));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Log.CountContaining("<WARNING> [RawDuplicate] Class ignored for duplication TColorMaterialSource"), 1);
  EXPECT_EQ(Inner->Owner(), Mesh) << "an ignored object keeps its owner";
  ASSERT_EQ(Copy->Meshes().size(), 1u);
  TVorlaneMesh* CopiedSub = Copy->Meshes()[0];
  EXPECT_NE(CopiedSub, SubMesh);
  EXPECT_EQ(CopiedSub->MaterialSource(), Inner) << "inside the tree: the same material source";
  EXPECT_EQ(Copy->MaterialSource(), nullptr) << "outside the tree: not carried over";
  // The shared material source is still tracked: freeing it clears the copy's link.
  Scene.reset();
  EXPECT_EQ(CopiedSub->MaterialSource(), nullptr);
}

// A mesh draws its normals through its own OnRender: a copy draws its own
// normals. A handler the caller set is copied as it is, like any other handler.
TEST(TVorlaneDuplicator, AMeshCopyKeepsTheCallersOnRender) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Plain = CreateOwned<TVorlaneMesh>(Scene.get());
  auto* Handled = CreateOwned<TVorlaneMesh>(Scene.get());
  auto* Cleared = CreateOwned<TVorlaneMesh>(Scene.get());
  std::vector<TObject*> Told;
  Handled->OnRender = [&Told](TObject* ASender, TContext3D*) { Told.push_back(ASender); };
  Cleared->OnRender = nullptr;
  auto Target = Create<TComponent>(nullptr);
  auto* PlainCopy = dynamic_cast<TVorlaneMesh*>(Plain->Duplicate(Target.get(), false));
  auto* HandledCopy = dynamic_cast<TVorlaneMesh*>(Handled->Duplicate(Target.get(), false));
  auto* ClearedCopy = dynamic_cast<TVorlaneMesh*>(Cleared->Duplicate(Target.get(), false));
  ASSERT_TRUE(PlainCopy && HandledCopy && ClearedCopy);
  EXPECT_TRUE(PlainCopy->OnRender) << "the copy draws its own normals";
  EXPECT_FALSE(ClearedCopy->OnRender) << "a cleared handler stays cleared";
  ASSERT_TRUE(HandledCopy->OnRender);
  HandledCopy->OnRender.Handler()(HandledCopy, nullptr);
  EXPECT_EQ(Told, std::vector<TObject*>{HandledCopy});
}

TEST(TVorlaneDuplicator, PrimitivesAndLightsKeepTheirOwnDefinitions) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Cube = CreateOwned<TVorlaneCube>(Scene.get());
  Cube->SetSubdivisionsWidth(3);
  Cube->SetWidth(2);
  auto* Light = CreateOwned<TVorlaneLight>(Scene.get());
  Light->SetIntensity(4);
  auto Target = Create<TComponent>(nullptr);
  auto* CubeCopy = dynamic_cast<TVorlaneCube*>(Cube->Duplicate(Target.get(), false));
  TVorlaneDuplicator Duplicator;
  auto* LightCopy = dynamic_cast<TVorlaneLight*>(Duplicator.Duplicate(Light, Target.get(), {}));
  ASSERT_TRUE(CubeCopy && LightCopy);
  EXPECT_NE(CubeCopy->Def(), Cube->Def());
  EXPECT_NE(CubeCopy->Def(), nullptr);
  EXPECT_EQ(CubeCopy->SubdivisionsWidth(), 3);
  EXPECT_FLOAT_EQ(CubeCopy->Width(), 2);
  const auto* SourceDef = dynamic_cast<TMeshDef*>(Cube->Def());
  const auto* CopyDef = dynamic_cast<TMeshDef*>(CubeCopy->Def());
  ASSERT_TRUE(SourceDef && CopyDef);
  ASSERT_TRUE(SourceDef->GetVertexSource() && CopyDef->GetVertexSource());
  EXPECT_EQ(CopyDef->GetVertexSource()->Length(), SourceDef->GetVertexSource()->Length())
      << "geometry built with the copied subdivisions";
  EXPECT_NE(LightCopy->Def(), Light->Def());
  EXPECT_FLOAT_EQ(LightCopy->Intensity(), 4);
  // Each frees its own definition: no double free, no leak (the sanitizers check).
  Scene.reset();
  EXPECT_EQ(CubeCopy->SubdivisionsWidth(), 3);
}

TEST(TVorlaneDuplicator, ProxyRefersToItsSourceAndAFailedCopyLeavesNothing) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Node = CreateOwned<TDupNode>(Scene.get());
  auto Target = Create<TComponent>(nullptr);
  auto* Proxy = dynamic_cast<TProxyObject*>(Node->Duplicate(Target.get(), true));
  ASSERT_NE(Proxy, nullptr);
  EXPECT_EQ(Proxy->SourceObject(), Node);
  // The as-reference flag changes nothing: the duplicator always copies.
  TVorlaneDuplicator AsReference;
  auto* Copy = AsReference.Duplicate(Node, Target.get(), TDuplicationFlags{TDuplicationFlag::dfAsReference});
  ASSERT_NE(dynamic_cast<TDupNode*>(Copy), nullptr);
  EXPECT_NE(Copy, Node);
  EXPECT_EQ(Copy->Owner(), Target.get());

  CreateOwned<TDupNoFactory>(Node);
  const int Before = Target->ComponentCount();
  EXPECT_THROW(Node->Duplicate(Target.get(), false), EComponentError);
  EXPECT_EQ(Target->ComponentCount(), Before);
  TVorlaneDuplicator Duplicator;
  EXPECT_THROW(Duplicator.Duplicate(Node, nullptr, {}), EComponentError);
  Scene.reset();
  EXPECT_EQ(Proxy->SourceObject(), nullptr);
}

// An OnDuplicate handler is caller code: it gives any clone made so far (its own,
// one waiting for its parent, the whole copy) to FreeLater. The copy is made whole;
// at the drain what was given goes, and the rest stays whole.
TEST(TVorlaneDuplicator, AHandlerThatFreesClonesLeavesTheRestWhole) {
  struct TCase {
    const char* Name;
    const char* FreedAt;  // the source whose handler frees
    const char* Freed;    // the source whose clone it frees
    bool CopyLives;
  };
  const TCase Cases[] = {
      {"its own clone, which waits for its parent", "B", "B", true},
      {"an earlier clone that waits for its parent", "C", "B", true},
      {"the clone that links to a later one", "A", "A", true},
      {"the whole copy, from a child's handler", "C", "Root", false},
      {"the whole copy, from its own handler", "Root", "Root", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // B is owned before C but placed under C: its parent is cloned after it.
    auto Scene = Create<TComponent>(nullptr);
    auto* Root = CreateOwned<TDupNode>(Scene.get());
    Root->SetName("Root");
    auto* A = CreateOwned<TDupNode>(Root);
    A->SetName("A");
    A->SetParent(Root);
    auto* B = CreateOwned<TDupNode>(Root);
    B->SetName("B");
    auto* C = CreateOwned<TDupNode>(Root);
    C->SetName("C");
    C->SetParent(Root);
    B->SetParent(C);
    A->Link = B;
    C->Link = B;

    auto Target = Create<TComponent>(nullptr);
    TVorlaneDuplicator Duplicator;
    const TOnVorlaneDuplicate Finish = Duplicator.OnDuplicate.Handler();
    Duplicator.OnDuplicate = [&](TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator) {
      Finish(ASource, AClone, ADuplicator);
      if (ASource->Name() != Case.FreedAt) return;
      TObject* Clone = nullptr;
      for (TComponent* Source : std::vector<TComponent*>{Root, A, B, C}) {
        if (Source->Name() == Case.Freed) {
          ASSERT_TRUE(ADuplicator->ObjectMap().TryGetValue(Source, Clone));
        }
      }
      auto* Doomed = dynamic_cast<TComponent*>(Clone);
      ASSERT_NE(Doomed, nullptr);
      FreeLater(Doomed);
    };
    const TGuardedPtr<TComponent> Made = Duplicator.Duplicate(Root, Target.get(), {});
    ASSERT_NE(Made, nullptr) << "FreeLater frees at the drain";
    EXPECT_TRUE(DrainFreeLater());
    TComponent* Copy = Made.Get();
    if (!Case.CopyLives) {
      EXPECT_EQ(Copy, nullptr);
      EXPECT_EQ(Target->ComponentCount(), 0);
      continue;
    }
    ASSERT_NE(Copy, nullptr);
    ASSERT_EQ(Target->ComponentCount(), 1);
    EXPECT_EQ(Target->Components(0), Copy);
    auto* CopyB = dynamic_cast<TDupNode*>(Copy->FindComponent("B"));
    auto* CopyC = dynamic_cast<TDupNode*>(Copy->FindComponent("C"));
    auto* CopyA = dynamic_cast<TDupNode*>(Copy->FindComponent("A"));
    const std::string Freed = Case.Freed;
    EXPECT_EQ(CopyA == nullptr, Freed == "A");
    EXPECT_EQ(CopyB == nullptr, Freed == "B");
    ASSERT_NE(CopyC, nullptr);
    EXPECT_EQ(CopyC->Parent(), Copy);
    // Links to a clone that lives reach it (the test node keeps its links raw, so a
    // link already set to a clone freed later is the node's own affair).
    if (CopyB) {
      EXPECT_EQ(CopyB->Parent(), CopyC);
      EXPECT_EQ(CopyC->Link, CopyB);
      if (CopyA) {
        EXPECT_EQ(CopyA->Link, CopyB);
      }
    }
  }
}

// A group with two children, each with a note, copied by a duplicator whose
// handler chains the duplicator's own and acts when the copy reaches child A.
struct TGroupToCopy {
  std::unique_ptr<TComponent> Scene = Create<TComponent>(nullptr);
  std::unique_ptr<TComponent> Target = Create<TComponent>(nullptr);
  TDupNode* Group = CreateOwned<TDupNode>(Scene.get());
  TDupNode* A = CreateOwned<TDupNode>(Group);
  TDupNode* B = CreateOwned<TDupNode>(Group);
  TVorlaneDuplicator Duplicator;
  TGroupToCopy() {
    Group->SetName("Group");
    A->SetName("A");
    A->SetParent(Group);
    A->Note = "a";
    B->SetName("B");
    B->SetParent(Group);
    B->Note = "b";
  }
  void OnReachingA(std::function<void()> AAct) {
    Duplicator.OnDuplicate = [Own = Duplicator.OnDuplicate.Handler(), this, AAct](
                                 TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator) {
      Own(ASource, AClone, ADuplicator);
      if (ASource == A) AAct();
    };
  }
};

// The object being copied is handed to the handler and pinned: a handler that
// frees the group being copied (and the object with it) directly ends the program
// on the one line that says so.
TEST(TVorlaneDuplicatorDeathTest, AHandlerFreeingTheGroupBeingCopiedEndsOnTheRuleFourLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TGroupToCopy Copy;
        Copy.OnReachingA([&Copy] { Copy.Scene->RemoveComponent(Copy.Group).reset(); });
        (void)Copy.Duplicator.Duplicate(Copy.Group, Copy.Target.get(), {});
      },
      "TDupNode \"A\" was freed during OnDuplicate while that call still uses it: free it with FreeLater");
}

// The same group given to FreeLater: the copy is made whole, the group goes at the
// drain, and the copy equals one made without the handler.
TEST(TVorlaneDuplicator, AHandlerGivingTheGroupBeingCopiedToFreeLaterGetsAWholeCopy) {
  TGroupToCopy Copy;
  TGuardedPtr<TDupNode> Group(Copy.Group);
  bool AliveInHandler = false;
  Copy.OnReachingA([&] {
    FreeLater(Copy.Group);
    AliveInHandler = Group != nullptr;
  });
  auto* Clone = dynamic_cast<TDupNode*>(Copy.Duplicator.Duplicate(Copy.Group, Copy.Target.get(), {}));
  EXPECT_TRUE(AliveInHandler);
  EXPECT_NE(Group, nullptr) << "FreeLater frees at the drain";
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(Group, nullptr);
  ASSERT_NE(Clone, nullptr);
  TGroupToCopy Plain;
  auto* Direct = dynamic_cast<TDupNode*>(Plain.Duplicator.Duplicate(Plain.Group, Plain.Target.get(), {}));
  ASSERT_NE(Direct, nullptr);
  ASSERT_EQ(Clone->ComponentCount(), Direct->ComponentCount());
  for (int I = 0; I < Direct->ComponentCount(); ++I) {
    auto* Mine = dynamic_cast<TDupNode*>(Clone->Components(I));
    auto* Theirs = dynamic_cast<TDupNode*>(Direct->Components(I));
    ASSERT_TRUE(Mine && Theirs);
    EXPECT_EQ(Mine->Name(), Theirs->Name());
    EXPECT_EQ(Mine->Note, Theirs->Note);
    EXPECT_EQ(Mine->Parent(), Clone);
  }
}

} // namespace
} // namespace Vorlane
