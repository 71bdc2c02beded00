/*
 * Checks the parent and child links of TFmxObject through TNode, which writes each insert, removal
 * and destruction to a shared log so that their order can be compared. Parenthood is kept apart
 * from ownership: owners free, parents only list. The tests show which side each operation touches
 * when a child is moved, unset raw, cleared by DeleteChildren or destroyed, when a parent is
 * destroyed, when a tag object is freed first, and when nested BeginUpdate calls reach the
 * children.
 */
#include "Vorlane.Platform.FmxObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

/// Records the parent hooks it receives and its own destruction.
class TNode : public TFmxObject {
  VORLANE_CLASS(TNode, TFmxObject)
  TNode(TComponent* AOwner, std::string ALabel, std::vector<std::string>* ALog)
      : TFmxObject(AOwner), FLabel(std::move(ALabel)), FLog(ALog) {}
  ~TNode() override { FLog->push_back("free " + FLabel); }
  const std::string& Label() const { return FLabel; }

protected:
  // Logs after the base insert as parent label, '+', child label; the cast relies on every child
  // added in these tests being a TNode.
  void DoInsertObject(int AIndex, TFmxObject* AObject) override {
    TFmxObject::DoInsertObject(AIndex, AObject);
    FLog->push_back(FLabel + " +" + static_cast<TNode*>(AObject)->FLabel);
  }
  // Logs before the base removal and uses ClassName, so the entry reads "p -TNode" whatever the
  // child's label.
  void DoRemoveObject(TFmxObject* AObject) override {
    FLog->push_back(FLabel + " -" + AObject->ClassName());
    TFmxObject::DoRemoveObject(AObject);
  }

private:
  std::string FLabel;
  std::vector<std::string>* FLog;
};

VORLANE_DEFINE_CLASS(TNode, "Vorlane.Tests") {}

namespace {

std::vector<std::string> Labels(const TFmxObject& AParent) {
  std::vector<std::string> Result;
  for (int I = 0; I < AParent.ChildrenCount(); ++I) Result.push_back(static_cast<TNode*>(AParent.Children(I))->Label());
  return Result;
}

TEST(FmxObject, ChildrenKeepTheirOrderAndMoveBetweenParents) {
  std::vector<std::string> Log;
  auto Owner = Create<TComponent>(nullptr);
  auto* P = CreateOwned<TNode>(Owner.get(), "p", &Log);
  auto* Q = CreateOwned<TNode>(Owner.get(), "q", &Log);
  auto* A = CreateOwned<TNode>(Owner.get(), "a", &Log);
  auto* B = CreateOwned<TNode>(Owner.get(), "b", &Log);
  auto* C = CreateOwned<TNode>(Owner.get(), "c", &Log);
  P->AddObject(A);
  P->AddObject(B);
  P->InsertObject(0, C);
  // P holds three children at this point, so index 99 becomes 3 and Q is appended.
  P->InsertObject(99, Q); // clamped to the end
  EXPECT_EQ(Labels(*P), (std::vector<std::string>{"c", "a", "b", "q"}));
  EXPECT_EQ(A->Parent(), P);
  // Index 4 equals the count of four children, one past the last, so it throws.
  EXPECT_THROW((void)P->Children(4), EListError);

  B->SetParent(Q); // moves: removed from P first
  EXPECT_EQ(Labels(*P), (std::vector<std::string>{"c", "a", "q"}));
  EXPECT_EQ(Labels(*Q), (std::vector<std::string>{"b"}));
  P->RemoveObject(C);
  EXPECT_EQ(C->Parent(), nullptr);
  // The move of b logs its removal from p before its insert into q.
  EXPECT_EQ(Log, (std::vector<std::string>{"p +a", "p +b", "p +c", "p +q", "p -TNode", "q +b", "p -TNode"}));

  // The raw unset touches nothing but the child's link.
  A->UnsetParentRaw();
  EXPECT_EQ(A->Parent(), nullptr);
  // P still lists A: after C left, P's list is a, q, so A is found at 0 although A's Parent is
  // null.
  EXPECT_EQ(P->IndexOfChild(A), 0);
}

TEST(FmxObject, DestructionDetachesAndDeleteChildrenFreesOnlyTheOwnerless) {
  std::vector<std::string> Log;
  auto Owner = Create<TComponent>(nullptr);
  auto Parent = Create<TNode>(nullptr, "parent", &Log);
  auto* Owned = CreateOwned<TNode>(Owner.get(), "owned", &Log);
  auto Loose = Create<TNode>(nullptr, "loose", &Log);
  Parent->AddObject(Owned);
  Parent->AddObject(Loose.release());
  Log.clear();
  Parent->DeleteChildren();
  EXPECT_EQ(Parent->ChildrenCount(), 0);
  EXPECT_EQ(Owned->Parent(), nullptr);
  // Only the ownerless child is freed; the owned one is detached and stays with Owner.
  EXPECT_EQ(Log, (std::vector<std::string>{"parent -TNode", "free loose", "parent -TNode"}));

  // A destroyed child leaves its parent through the parent's hook; a destroyed parent
  // leaves its children in place for their owner.
  auto* Child = CreateOwned<TNode>(Owner.get(), "child", &Log);
  Parent->AddObject(Child);
  Parent->AddObject(Owned);
  Log.clear();
  // RemoveComponent hands Child back as a unique_ptr, and resetting it runs the destructor that
  // takes Child out of Parent's list.
  std::unique_ptr<TComponent> Removed = Owner->RemoveComponent(Child);
  Removed.reset();
  EXPECT_EQ(Labels(*Parent), (std::vector<std::string>{"owned"}));
  // The parent's hook saw the child whole, before its destructor ran.
  EXPECT_EQ(Log, (std::vector<std::string>{"parent -TNode", "free child"}));
  Parent.reset();
  EXPECT_EQ(Owned->Parent(), nullptr);
  // Owner holds only Owned, since Child was taken out and freed; destroying Parent cleared Owned's
  // link without freeing it.
  EXPECT_EQ(Owner->ComponentCount(), 1);
}

TEST(FmxObject, ATagObjectFreedFirstReadsNull) {
  std::vector<std::string> Log;
  auto Tagged = Create<TNode>(nullptr, "tagged", &Log);
  auto Tag = Create<TNode>(nullptr, "tag", &Log);
  Tagged->SetTagObject(Tag.get());
  EXPECT_EQ(Tagged->TagObject(), Tag.get());
  Tag.reset();
  // Freeing the tag clears the stored reference, so TagObject does not return the freed object.
  EXPECT_EQ(Tagged->TagObject(), nullptr);
  // A local freed by its scope, without delete, is let go too.
  {
    TNode Local(nullptr, "local", &Log);
    Tagged->SetTagObject(&Local);
  }
  EXPECT_EQ(Tagged->TagObject(), nullptr);
}

TEST(FmxObject, UpdatesNestAndReachTheChildren) {
  std::vector<std::string> Log;
  auto Parent = Create<TNode>(nullptr, "parent", &Log);
  auto Child = Create<TNode>(nullptr, "child", &Log);
  Parent->AddObject(Child.get());
  Parent->BeginUpdate();
  Parent->BeginUpdate();
  // The update count reaches the child, and after one of the two EndUpdate calls the parent is
  // still updating.
  EXPECT_TRUE(Child->IsUpdating());
  Parent->EndUpdate();
  EXPECT_TRUE(Parent->IsUpdating());
  Parent->EndUpdate();
  EXPECT_FALSE(Parent->IsUpdating());
  EXPECT_FALSE(Child->IsUpdating());
  Parent->RemoveObject(Child.get());
}

} // namespace
} // namespace Vorlane
