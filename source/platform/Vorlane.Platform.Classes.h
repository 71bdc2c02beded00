#pragma once
// The object model: TObject with its metaclass, TPersistent, TComponent with
// ownership, names and free notification, global components and the class registry.

#include "Vorlane.Platform.Guardable.h"
#include "Vorlane.Platform.Rtti.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TCallPins;


/// Root of the reflected classes.
///
/// Deleting an object (through std::unique_ptr, an owner, or delete) first calls
/// BeforeDestruction() while the whole object still exists, so virtual calls and
/// class checks see its real class; only then do the destructors run. An object that
/// is never deleted (a local or a member) gets no BeforeDestruction(): destructors
/// must still leave nothing dangling.
class TObject : public TGuardable {
public:
  TObject();
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  using TVorlaneSelf = TObject;
  static const TClassInfo* StaticClassInfo();
  virtual const TClassInfo* ClassType() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassType()->Name(); }
  std::string QualifiedClassName() const { return ClassType()->QualifiedClassName(); }
  bool InheritsFrom(const TClassInfo* AClass) const { return ClassType()->InheritsFrom(AClass); }
  template <class T>
  bool InheritsFrom() const {
    return InheritsFrom(T::StaticClassInfo());
  }
  /// A stable identity, distinct for every object created in the process.
  std::int32_t GetHashCode() const noexcept { return FHashCode; }

  /// Second step of creation: runs after the constructor, where virtual calls dispatch.
  virtual void Init() {}
  /// Last step of creation.
  virtual void AfterConstruction() {}
  /// First step of deletion, while the object is whole. Overrides call the base.
  virtual void BeforeDestruction() {}
  /// Adds, for a call out whose sender this object is, the objects that keep it
  /// (through APins.AddWithOwners): a component's owner, a visual object's parent, a
  /// part's holder. Overrides call the base.
  virtual void AddPinOwners(TCallPins& APins) const;

  /// The global allocation. Defined out of line, so that g++ sees every new of a
  /// reflected object pair with the class's own delete below, not with a global
  /// new it would take for a mismatch.
  static void* operator new(std::size_t ASize);
  /// The one way objects are deleted: BeforeDestruction(), then the destructors.
  static void operator delete(TObject* AObject, std::destroying_delete_t) noexcept;
  /// Frees the memory when a constructor throws.
  static void operator delete(void* ABlock) noexcept;

protected:
  /// True once BeforeDestruction() has started: destructors skip what it already did.
  bool DestructionStarted() const noexcept { return FDestructionStarted; }
  // ForgetWeakReferences() runs when deletion begins, before BeforeDestruction();
  // for an object that is never deleted (a local or a member), in the destructors.

private:
  template <class P>
    requires(!std::is_same_v<P, TObject>)
  friend TObject* VorlaneNearestReflectedBase(P*, TObject*);

  std::int32_t FHashCode;
  bool FDestructionStarted = false;
};

/// In a class body, before its protected constructors: only Create builds objects
/// of the class, so every one of them has been through Init().
#define VORLANE_CREATE_ONLY                                                                                    \
  template <class TVorlaneCreated, class... TVorlaneArgs>                                                      \
  friend std::unique_ptr<TVorlaneCreated> Vorlane::Create(TVorlaneArgs&&...);

/// Two-step creation: constructor, Init(), AfterConstruction(). The caller owns the result.
template <class T, class... A>
[[nodiscard]] std::unique_ptr<T> Create(A&&... AArgs) {
  static_assert(Detail::DeclaresClassTable<T>, "the class lacks VORLANE_CLASS and would report its parent's name");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "reflected objects are freed with the default alignment");
  // Not make_unique: a class may keep its constructors protected and name Create
  // its friend (VORLANE_CREATE_ONLY), so that no object of it exists half created.
  std::unique_ptr<T> Result(new T(std::forward<A>(AArgs)...));
  Result->Init();
  Result->AfterConstruction();
  return Result;
}

/// Base of objects that copy their state with Assign.
class TPersistent : public TObject {
  VORLANE_CLASS(TPersistent, TObject)
  /// Copies ASource into this object. Falls back to ASource->AssignTo(this); when
  /// neither side handles the pair, or ASource is null, raises EConvertError.
  virtual void Assign(const TPersistent* ASource);

protected:
  virtual void AssignTo(TPersistent* ADest) const;
};

enum class TOperation { opInsert, opRemove };
enum class TComponentStateFlag { csLoading, csReading, csDesigning, csDestroying, csFreeNotification };

/// Small set of component state flags.
class TComponentState {
public:
  bool Contains(TComponentStateFlag AFlag) const noexcept { return (FBits >> static_cast<int>(AFlag)) & 1u; }
  void Include(TComponentStateFlag AFlag) noexcept { FBits |= 1u << static_cast<int>(AFlag); }
  void Exclude(TComponentStateFlag AFlag) noexcept { FBits &= ~(1u << static_cast<int>(AFlag)); }

private:
  unsigned FBits = 0;
};

/// A component belongs to an owner. The owner's list records membership; a member
/// handed over with Adopt (or created with CreateOwned) is also freed by its owner,
/// in reverse order of insertion. Other objects refer to components through raw
/// pointers that they clear in Notification(opRemove).
///
/// When a component is deleted, BeforeDestruction() sends the opRemove notifications,
/// leaves its owner and frees its owned components, all while the component is whole:
/// receivers see its real class, and members that point back at it find it alive.
class TComponent : public TPersistent {
  VORLANE_CLASS(TComponent, TPersistent)
  VORLANE_FIELD_TABLE(TComponent)
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  void BeforeDestruction() override;
  void AddPinOwners(TCallPins& APins) const override;

  TComponent* Owner() const noexcept { return FOwner; }
  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  /// Raises EListError for an index out of range.
  TComponent* Components(int AIndex) const;
  /// Position of this component in its owner's list, or -1.
  int ComponentIndex() const;

  /// Makes AComponent a member of this owner (removing it from its previous owner).
  void InsertComponent(TComponent* AComponent);
  /// Ends membership. When this owner was freeing the component, ownership passes
  /// to the returned pointer; otherwise the result is null.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* AComponent);
  /// This component takes AComponent as a member it frees.
  template <class T>
  T* Adopt(std::unique_ptr<T> AComponent) {
    T* Raw = AComponent.get();
    AdoptComponent(std::unique_ptr<TComponent>(std::move(AComponent)));
    return Raw;
  }

  const std::string& Name() const noexcept { return FName; }
  /// "" is allowed; otherwise the name must be an identifier unused in the owner
  /// (compared without regard to case); EComponentError when not.
  virtual void SetName(const std::string& AName);
  /// Searches only the directly owned components; ignores case. Null when not found.
  TComponent* FindComponent(std::string_view AName) const;

  std::intptr_t Tag() const noexcept { return FTag; }
  void SetTag(std::intptr_t ATag) noexcept { FTag = ATag; }
  const TComponentState& ComponentState() const noexcept { return FState; }
  void SetDesigning(bool AValue);
  void SetLoading(bool AValue);
  bool IsSubComponent() const noexcept { return FSubComponent; }
  void SetSubComponent(bool AValue) noexcept { FSubComponent = AValue; }

  /// Called by whoever completes loading this component.
  virtual void Loaded();

  /// AComponent will tell this component (and vice versa) by Notification(opRemove)
  /// when it is destroyed.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

protected:
  /// Reaches the owner's components on insert and removal, and the components
  /// registered with FreeNotification. Overrides call the base.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  virtual void ValidateRename(TComponent* AComponent, const std::string& ACurrentName,
                              const std::string& ANewName) const;

private:
  void AdoptComponent(std::unique_ptr<TComponent> AComponent);
  void ReleaseLinks();

  // Cleared by the owner: RemoveComponent and the owner's teardown reset it.
  TComponent* FOwner = nullptr;
  // Members leave in their own teardown; those handed over with Adopt are freed here.
  std::vector<TComponent*> FComponents;
  // Watched both ways: either side's teardown removes the link from the other.
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  std::intptr_t FTag = 0;
  TComponentState FState;
  bool FOwnedByOwner = false;
  bool FSubComponent = false;
};

/// Two-step creation of a component that AOwner frees.
template <class T, class... A>
T* CreateOwned(TComponent* AOwner, A&&... AArgs) {
  if (!AOwner) throw EComponentError("An owner is required");
  auto Result = Create<T>(AOwner, std::forward<A>(AArgs)...);
  return AOwner->Adopt(std::move(Result));
}

// --- global components ------------------------------------------------------------------

/// Forms and data modules known process-wide (the app registers them). Non-owning;
/// a component leaves the list when destroyed.
void RegisterGlobalComponent(TComponent* AComponent);
void UnregisterGlobalComponent(TComponent* AComponent);
/// Ignores case; null when not found.
TComponent* FindGlobalComponent(std::string_view AName);
/// The registered global components, in registration order.
std::vector<TComponent*> GlobalComponents();

/// Answers whether a name is free process-wide; when installed, the name checks of
/// the framework ask it first. Empty by default.
using TGlobalNameCheckHook = std::function<bool(const std::string& AName)>;
const TGlobalNameCheckHook& GlobalNameCheckHook();
void SetGlobalNameCheckHook(TGlobalNameCheckHook AHook);

// --- class registry ------------------------------------------------------------------------

void RegisterClass(const TClassInfo* AClass);
void RegisterClasses(std::initializer_list<const TClassInfo*> AClasses);
void UnRegisterClass(const TClassInfo* AClass);
/// Accepts the short or the qualified name, ignoring case; null when unknown.
const TClassInfo* FindClass(std::string_view AName);
/// The registered classes, in registration order.
std::vector<const TClassInfo*> RegisteredClasses();

} // namespace Vorlane
