/*
 * Holds the object model's base: objects with hash codes and weak blocks, components that own and
 * notify each other, and process-wide lists of global components and classes. Deleting a TObject
 * runs the destroying delete, which closes the weak block, then runs BeforeDestruction once, then
 * the destructor. For a component, BeforeDestruction calls ReleaseLinks: it tells the components
 * linked by free notification, leaves its owner and frees the members it owns. The weak block ties
 * objects to CallOut: an object still pinned by a running call out ends the program when its weak
 * block is closed.
 */
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.CallOut.h"

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Vorlane {

namespace {

// Each new object takes the next value; relaxed ordering is enough because only distinct values
// matter.
std::atomic<std::int32_t> GNextHashCode{1};

// Erases every entry equal to AValue; an absent value leaves the list as it is.
template <class L, class T>
void EraseValue(L& AList, const T* AValue) {
  AList.erase(std::remove(AList.begin(), AList.end(), AValue), AList.end());
}

struct TGlobals {
  std::mutex Lock;
  // A component leaves as its end begins (ReleaseLinks).
  std::vector<TComponent*> Components;
  void UnregisterGlobalComponent(TComponent* AComponent) {
    std::lock_guard Guard(Lock);
    EraseValue(Components, AComponent);
  }
  TGlobalNameCheckHook NameCheckHook;
  std::vector<const TClassInfo*> Classes;
};

// A function-local static: built on first use, with initialisation that C++ makes thread-safe.
TGlobals& Globals() {
  static TGlobals G;
  return G;
}

} // namespace

// --- TObject, TPersistent --------------------------------------------------------------

TObject::TObject() : FHashCode(GNextHashCode.fetch_add(1, std::memory_order_relaxed)) {}

// Also covers an object that was not deleted, such as a local; after the destroying delete has
// run, FWeakBlock is already null and this returns at once.
TObject::~TObject() { ForgetWeakReferences(); }

void TObject::AddPinOwners(TCallPins&) const {}

// Once closed it returns null, so no new pin or queued FreeLater can name an object whose end has
// begun. The block is made on first need with Alive true, and each acquire adds one Ref that must
// be given back through ReleaseWeakBlock.
Detail::TWeakBlock* TGuardable::AcquireWeakBlock() const {
  if (FWeakClosed) return nullptr;
  if (!FWeakBlock) FWeakBlock = new Detail::TWeakBlock{true, 0};
  ++FWeakBlock->Refs;
  return FWeakBlock;
}

void TGuardable::ReleaseWeakBlock(Detail::TWeakBlock* ABlock) noexcept {
  // Only the last release of a block whose object is gone frees it; while the object lives,
  // ForgetWeakReferences decides.
  if (--ABlock->Refs == 0 && !ABlock->Alive) delete ABlock;
}

void TGuardable::ForgetWeakReferences() noexcept {
  FWeakClosed = true;
  if (!FWeakBlock) return;
  // A non-zero pin count means a running call out still uses this object; FreedWhilePinned ends
  // the program and does not return.
  if (FWeakBlock->Pins != 0) Detail::FreedWhilePinned(this);
  FWeakBlock->Alive = false;
  // With holders left, the block outlives the object marked not alive, and the last
  // ReleaseWeakBlock frees it.
  if (FWeakBlock->Refs == 0) delete FWeakBlock;
  FWeakBlock = nullptr;
}

const TClassInfo* TObject::StaticClassInfo() {
  static const TClassInfo Info("TObject", "System", nullptr);
  return &Info;
}

void* TObject::operator new(std::size_t ASize) { return ::operator new(ASize); }

void TObject::operator delete(void* ABlock) noexcept { ::operator delete(ABlock); }

void TObject::operator delete(TObject* AObject, std::destroying_delete_t) noexcept {
  // Taken before anything else: the start of the most derived object, which is the block operator
  // new handed out.
  void* Block = dynamic_cast<void*>(AObject);
  // Nobody reaches an object through a weak reference once its end has begun, not
  // even those that hear of it while it is still whole.
  AObject->ForgetWeakReferences();
  // The flag keeps BeforeDestruction to one run, and tells ~TComponent whether ReleaseLinks
  // already ran.
  if (!AObject->FDestructionStarted) {
    AObject->FDestructionStarted = true;
    AObject->BeforeDestruction();
  }
  AObject->~TObject();
  ::operator delete(Block);
}

VORLANE_DEFINE_CLASS(TPersistent, "Vorlane.Platform.Classes") {}

void TPersistent::Assign(const TPersistent* ASource) {
  // A null source is refused; otherwise the source's AssignTo decides, and the base AssignTo
  // refuses every pair.
  if (!ASource) throw EConvertError(fmt::format("Cannot assign a {} to a {}", "nil", ClassName()));
  ASource->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* ADest) const {
  throw EConvertError(fmt::format("Cannot assign a {} to a {}", ClassName(), ADest->ClassName()));
}

// --- TComponent -----------------------------------------------------------------------------

VORLANE_DEFINE_CLASS(TComponent, "Vorlane.Platform.Classes") {
  VORLANE_PROPERTY(Name);
  VORLANE_PROPERTY(Tag);
}

// A copy takes the name, tag, state and sub-component flag; ownership and the lists
// of links are the platform's own bookkeeping.
VORLANE_DEFINE_FIELDS(TComponent) {
  VORLANE_OBJECT_FIELD(FOwner);
  VORLANE_CONTAINER_FIELD(FComponents, "TList<TComponent>");
  VORLANE_CONTAINER_FIELD(FFreeNotifies, "TList<TComponent>");
  VORLANE_VALUE_FIELD(FName);
  VORLANE_VALUE_FIELD(FTag);
  VORLANE_VALUE_FIELD(FState);
  VORLANE_UNTYPED_FIELD(FOwnedByOwner);
  VORLANE_VALUE_FIELD(FSubComponent);
}

TComponent::TComponent(TComponent* AOwner) {
  // InsertComponent leaves FOwnedByOwner false for a component with no previous owner, so the
  // owner does not free it unless AdoptComponent marks it owned.
  if (AOwner) AOwner->InsertComponent(this);
}

void TComponent::AddPinOwners(TCallPins& APins) const {
  TPersistent::AddPinOwners(APins);
  // Climbs the owner chain; AddWithOwners records each walked object, so a loop of owners ends.
  if (FOwner) APins.AddWithOwners(FOwner);
}

void TComponent::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  ReleaseLinks();
}

TComponent::~TComponent() {
  // A component that was not deleted (a local) had no BeforeDestruction().
  if (!DestructionStarted()) ReleaseLinks();
}

void TComponent::ReleaseLinks() {
  ForgetWeakReferences();
  FState.Include(TComponentStateFlag::csDestroying);
  UnregisterGlobalComponent(this);
  // Everyone that holds a pointer to this component hears of its end first ...
  while (!FFreeNotifies.empty()) {
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    EraseValue(Other->FFreeNotifies, this);
    Other->Notification(this, TOperation::opRemove);
  }
  // FOwnedByOwner is cleared first, so RemoveComponent returns null and no second delete of this
  // component happens.
  if (FOwner) {
    FOwnedByOwner = false; // the owner is not the one destroying us; keep it from handing us back
    [[maybe_unused]] auto NotOwned = FOwner->RemoveComponent(this);
  }
  // ... then the owned components go, the last inserted first.
  while (!FComponents.empty()) {
    TComponent* Child = FComponents.back();
    FComponents.pop_back();
    Child->FOwner = nullptr;
    if (Child->FOwnedByOwner) {
      Child->FOwnedByOwner = false;
      std::unique_ptr<TComponent> Owned(Child);
    }
  }
}

TComponent* TComponent::Components(int AIndex) const {
  // Out-of-range indexes raise EListError.
  if (AIndex < 0 || AIndex >= ComponentCount())
    throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  return FComponents[static_cast<std::size_t>(AIndex)];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& List = FOwner->FComponents;
  const auto It = std::find(List.begin(), List.end(), this);
  return It == List.end() ? -1 : static_cast<int>(It - List.begin());
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // A null component, or one that is already a member, is a no-op.
  if (!AComponent || AComponent->FOwner == this) return;
  // A component that owned its own owner would never be freed, and every insert
  // notification would go round the cycle for ever: such a move is refused.
  const auto OwnedBy = [](const TComponent* AMember, const TComponent* AOwner) {
    for (const TComponent* Up = AMember; Up; Up = Up->FOwner)
      if (Up == AOwner) return true;
    return false;
  };
  // Example: with A owning B, B->InsertComponent(A) walks B, then A, finds A and throws. Inserting
  // a component into itself is refused the same way.
  if (OwnedBy(this, AComponent))
    throw EComponentError(fmt::format("Cannot insert a {} into a {}: a component cannot own itself or an owner of its own",
                                      AComponent->ClassName(), ClassName()));
  // The name is checked before anything changes, so a clash throws and leaves both owners as they
  // were.
  ValidateRename(AComponent, "", AComponent->FName);
  bool Owned = false;
  // A move keeps the owned flag; release() drops the returned pointer so the moved component is
  // not freed on the way.
  if (AComponent->FOwner) {
    Owned = AComponent->FOwnedByOwner;
    AComponent->FOwnedByOwner = false;
    // Ownership travels with the component to its new owner.
    [[maybe_unused]] auto Transferred = AComponent->FOwner->RemoveComponent(AComponent);
    (void)Transferred.release();
  }
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  AComponent->FOwnedByOwner = Owned;
  // Reaches this component and, through TComponent::Notification, every member.
  Notification(AComponent, TOperation::opInsert);
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* AComponent) {
  // Members are notified before the erase, so they still see it listed. Ownership passes to the
  // caller only for an owned component; otherwise the result is null and the caller must not free
  // it.
  if (!AComponent || AComponent->FOwner != this) return nullptr;
  Notification(AComponent, TOperation::opRemove);
  EraseValue(FComponents, AComponent);
  AComponent->FOwner = nullptr;
  if (!AComponent->FOwnedByOwner) return nullptr;
  AComponent->FOwnedByOwner = false;
  return std::unique_ptr<TComponent>(AComponent);
}

void TComponent::AdoptComponent(std::unique_ptr<TComponent> AComponent) {
  if (!AComponent) return;
  // If InsertComponent throws, AComponent still owns the object and frees it.
  InsertComponent(AComponent.get());
  AComponent->FOwnedByOwner = true;
  (void)AComponent.release();
}

void TComponent::SetName(const std::string& AName) {
  if (FName == AName) return;
  // An empty name is allowed and skips the identifier check; the owner vets clashes before the
  // assignment.
  if (!AName.empty() && !IsValidIdent(AName))
    throw EComponentError(fmt::format("'{}' is not a valid component name", AName));
  if (FOwner) FOwner->ValidateRename(this, FName, AName);
  FName = AName;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& ACurrentName,
                                const std::string& ANewName) const {
  // A member may change the case of its own name; any other clash is refused.
  if (!AComponent || ANewName.empty() || SameTextAscii(ACurrentName, ANewName)) return;
  const TComponent* Existing = FindComponent(ANewName);
  if (Existing && Existing != AComponent)
    throw EComponentError(fmt::format("A component named {} already exists", ANewName));
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  // The first member in insertion order whose name matches, ignoring ASCII case.
  for (TComponent* Component : FComponents)
    if (SameTextAscii(Component->FName, AName)) return Component;
  return nullptr;
}

void TComponent::SetDesigning(bool AValue) {
  if (AValue) FState.Include(TComponentStateFlag::csDesigning);
  else FState.Exclude(TComponentStateFlag::csDesigning);
  // Recurses to every owned member; SetLoading does not recurse.
  for (TComponent* Component : FComponents) Component->SetDesigning(AValue);
}

void TComponent::SetLoading(bool AValue) {
  if (AValue) FState.Include(TComponentStateFlag::csLoading);
  else FState.Exclude(TComponentStateFlag::csLoading);
}

void TComponent::Loaded() { FState.Exclude(TComponentStateFlag::csLoading); }

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Members of the same owner already hear of each other through the owner.
  if (!FOwner || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
      AComponent->FreeNotification(this);
    }
  }
  FState.Include(TComponentStateFlag::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  EraseValue(FFreeNotifies, AComponent);
  EraseValue(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation AOperation) {
  // On opRemove the free-notification links to AComponent go first.
  if (AOperation == TOperation::opRemove && AComponent) RemoveFreeNotification(AComponent);
  // The list may shrink while the members react; walk it backwards and re-clamp.
  std::ptrdiff_t I = static_cast<std::ptrdiff_t>(FComponents.size()) - 1;
  while (I >= 0) {
    FComponents[static_cast<std::size_t>(I)]->Notification(AComponent, AOperation);
    --I;
    if (I >= static_cast<std::ptrdiff_t>(FComponents.size())) I = static_cast<std::ptrdiff_t>(FComponents.size()) - 1;
  }
}

// --- global components ------------------------------------------------------------------------

void RegisterGlobalComponent(TComponent* AComponent) {
  std::lock_guard Guard(Globals().Lock);
  auto& List = Globals().Components;
  // Null and duplicate entries are ignored.
  if (AComponent && std::find(List.begin(), List.end(), AComponent) == List.end()) List.push_back(AComponent);
}

void UnregisterGlobalComponent(TComponent* AComponent) { Globals().UnregisterGlobalComponent(AComponent); }

TComponent* FindGlobalComponent(std::string_view AName) {
  std::lock_guard Guard(Globals().Lock);
  for (TComponent* Component : Globals().Components)
    if (!AName.empty() && SameTextAscii(Component->Name(), AName)) return Component;
  return nullptr;
}

std::vector<TComponent*> GlobalComponents() {
  std::lock_guard Guard(Globals().Lock);
  // Returns a copy made under the lock, so the caller walks it without holding the mutex.
  return Globals().Components;
}

const TGlobalNameCheckHook& GlobalNameCheckHook() { return Globals().NameCheckHook; }

void SetGlobalNameCheckHook(TGlobalNameCheckHook AHook) { Globals().NameCheckHook = std::move(AHook); }

// --- class registry ----------------------------------------------------------------------------

void RegisterClass(const TClassInfo* AClass) {
  std::lock_guard Guard(Globals().Lock);
  auto& List = Globals().Classes;
  if (AClass && std::find(List.begin(), List.end(), AClass) == List.end()) List.push_back(AClass);
}

void RegisterClasses(std::initializer_list<const TClassInfo*> AClasses) {
  for (const TClassInfo* Class : AClasses) RegisterClass(Class);
}

void UnRegisterClass(const TClassInfo* AClass) {
  std::lock_guard Guard(Globals().Lock);
  EraseValue(Globals().Classes, AClass);
}

std::vector<const TClassInfo*> RegisteredClasses() {
  std::lock_guard Guard(Globals().Lock);
  return Globals().Classes;
}

const TClassInfo* FindClass(std::string_view AName) {
  std::lock_guard Guard(Globals().Lock);
  for (const TClassInfo* Class : Globals().Classes)
    if (SameTextAscii(Class->Name(), AName) || SameTextAscii(Class->QualifiedClassName(), AName)) return Class;
  return nullptr;
}

} // namespace Vorlane
