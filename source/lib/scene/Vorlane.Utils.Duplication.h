#pragma once
// Deep copy of component trees. A component is copied with everything it owns,
// field by field through the field tables of its classes (Vorlane.Platform.Rtti.Fields.h),
// so framework classes need no copy code of their own. The copy keeps the object
// graph: a reference from one copied object to another is redirected to the
// other's copy; a reference to an object outside the copied tree is not carried
// over (the copy keeps what its constructor set), except the definition link, which
// a copy shares with its source. Classes can finish their copies through
// IDuplicatable, which the duplicator calls on every finished clone.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <functional>
#include <utility>
#include <vector>

namespace Vorlane {

class TVorlaneDuplicator;

enum class TDuplicationFlag { dfAsReference, dfIgnoreMaterials };
/// dfAsReference has no effect on the duplicator.
using TDuplicationFlags = TEnumSet<TDuplicationFlag>;

/// The duplication hook: called on a clone once it is complete.
class IDuplicatable {
public:
  virtual ~IDuplicatable() = default;
  virtual void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) = 0;
  /// True for a class whose owned components are all built from its definition:
  /// the duplicator then copies none of them and the clone builds its own in DoDuplicate.
  virtual bool RebuildsOwnedComponents() const noexcept { return false; }
};

using TOnVorlaneDuplicate = std::function<void(TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator)>;

/// A reference waiting until its source has been cloned. Weak: an object freed
/// (through FreeLater, after the copy) reads null and waits for nothing.
struct TVorlaneLateResolveEntry {
  TGuardedPtr<TObject> Source;     // the object a source field referred to
  std::size_t FieldIndex = 0;      // the field, in the field list of Ref's class
  TGuardedPtr<TObject> Ref;        // the clone that holds the field
};

/// Copies one component tree; one duplicator serves one Duplicate call.
class TVorlaneDuplicator {
public:
  /// Source -> clone; a clone freed since reads null. The source is a key only, compared and never read through.
  using TObjectMap = TOrderedDictionary<const void*, TGuardedPtr<TObject>>;
  /// Clone -> the parent of its source; either reads null once freed.
  using TResolveParents = std::vector<std::pair<TGuardedPtr<TObject>, TGuardedPtr<TObject>>>;

  /// OnDuplicate starts as the handler that calls IDuplicatable::DoDuplicate on the clone.
  TVorlaneDuplicator();
  virtual ~TVorlaneDuplicator() = default;
  TVorlaneDuplicator(const TVorlaneDuplicator&) = delete;
  TVorlaneDuplicator& operator=(const TVorlaneDuplicator&) = delete;

  /// Copies AObj and everything it owns with AOwner as the copy's owner (who frees
  /// it) and returns the copy, which has no parent yet: the caller places it. An
  /// OnDuplicate handler frees clones only through FreeLater: they go at the next
  /// drain, after the copy is done. With
  /// dfIgnoreMaterials material sources are not copied: copies refer to the same
  /// ones. Raises EComponentError without an owner; when the copy fails half-way,
  /// what was copied is freed and the error propagates.
  TComponent* Duplicate(TComponent* AObj, TComponent* AOwner, const TDuplicationFlags& AFlags);

  /// Classes never copied: a class matches when it equals or derives from an entry.
  std::vector<const TClassInfo*>& IgnoreClasses() noexcept { return FIgnoreClasses; }
  bool ClassIgnored(const TClassInfo* AClass) const;
  /// Source object -> its clone.
  const TObjectMap& ObjectMap() const noexcept { return FObjectMap; }
  /// Clone -> the parent of its source, for parents not yet cloned when the clone was made.
  const TResolveParents& ResolveParent() const noexcept { return FResolveParent; }
  const std::vector<TVorlaneLateResolveEntry>& LateResolve() const noexcept { return FLateResolve; }
  TEvent<void(TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator)> OnDuplicate;

  /// Raises EListError for a source already mapped; then resolves what waited for it.
  void AddObjectMap(TObject* ASource, TObject* AClone);
  void AddLateResolve(TObject* ASource, const TFieldInfo* AField, TObject* AClone);
  /// Runs AAction with the clone of ASource as soon as ASource has one (at once when it
  /// has one already): for links a field cannot describe, such as lists of references
  /// or values kept per referenced object. An action whose source is never copied
  /// never runs.
  void WhenCloned(TObject* ASource, std::function<void(TObject* AClone)> AAction);
  /// Resolves every pending reference whose source has a clone by now.
  void RunLateResolve();

protected:
  virtual TComponent* RawDuplicate(TComponent* ASource, TComponent* AOwner);
  virtual void CopyFields(TObject* AClone, const TObject* ASource);
  virtual void DuplicateChildren(TComponent* ASource, TComponent* AClone);

private:
  /// Duplicate's work.
  TComponent* DuplicateTree(TComponent* AObj, TComponent* AOwner, const TDuplicationFlags& AFlags);
  TObject* MappedClone(TObject* ASource) const;
  void CopyObjectField(const TFieldInfo& AField, TObject* AClone, const TObject* ASource);

  // Static class descriptors.
  std::vector<const TClassInfo*> FIgnoreClasses;
  TObjectMap FObjectMap;
  TResolveParents FResolveParent;
  std::vector<TVorlaneLateResolveEntry> FLateResolve;
  // Each action waits for its source's clone; a source freed meanwhile reads null.
  std::vector<std::pair<TGuardedPtr<TObject>, std::function<void(TObject*)>>> FLateActions;
};

} // namespace Vorlane
