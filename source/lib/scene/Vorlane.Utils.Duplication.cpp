#include "Vorlane.Utils.Duplication.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Materials.h"

#include <algorithm>
#include <memory>

namespace Vorlane {

TVorlaneDuplicator::TVorlaneDuplicator() {
  OnDuplicate = [](TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator) {
    if (auto* Hook = dynamic_cast<IDuplicatable*>(AClone)) Hook->DoDuplicate(ASource, ADuplicator);
  };
}

bool TVorlaneDuplicator::ClassIgnored(const TClassInfo* AClass) const {
  if (!AClass) return false;
  return std::any_of(FIgnoreClasses.begin(), FIgnoreClasses.end(),
                     [AClass](const TClassInfo* AIgnored) { return AClass->InheritsFrom(AIgnored); });
}

TObject* TVorlaneDuplicator::MappedClone(TObject* ASource) const {
  if (!ASource) return nullptr;
  const TGuardedPtr<TObject>* Clone = FObjectMap.Find(ASource);
  return Clone ? Clone->Get() : nullptr;
}

void TVorlaneDuplicator::AddObjectMap(TObject* ASource, TObject* AClone) {
  FObjectMap.Add(ASource, AClone);
  RunLateResolve();
}

void TVorlaneDuplicator::AddLateResolve(TObject* ASource, const TFieldInfo* AField, TObject* AClone) {
  if (ASource == nullptr || AField == nullptr || AClone == nullptr) return;
  // The field is found again by its place in the clone's class when it resolves.
  const std::vector<const TFieldInfo*> Fields = AClone->ClassType()->GetFields();
  const auto Found = std::find(Fields.begin(), Fields.end(), AField);
  if (Found == Fields.end()) return;
  FLateResolve.push_back({ASource, static_cast<std::size_t>(Found - Fields.begin()), AClone});
}

void TVorlaneDuplicator::WhenCloned(TObject* ASource, std::function<void(TObject* AClone)> AAction) {
  if (!ASource || !AAction) return;
  if (TObject* Clone = MappedClone(ASource)) {
    AAction(Clone);
    return;
  }
  FLateActions.emplace_back(ASource, std::move(AAction));
}

void TVorlaneDuplicator::RunLateResolve() {
  // An action may map further objects (and so come back here): each entry is taken
  // out of the list before it runs.
  for (std::size_t A = 0; A < FLateActions.size();) {
    TObject* Clone = MappedClone(FLateActions[A].first.Get());
    if (!Clone) {
      ++A;
      continue;
    }
    auto Action = std::move(FLateActions[A].second);
    FLateActions.erase(FLateActions.begin() + static_cast<std::ptrdiff_t>(A));
    Action(Clone);
  }
  std::size_t I = 0;
  while (I < FLateResolve.size()) {
    const TVorlaneLateResolveEntry Entry = FLateResolve[I];
    TObject* Clone = MappedClone(Entry.Source.Get());
    if (!Clone) {
      ++I;
      continue;
    }
    FLateResolve.erase(FLateResolve.begin() + static_cast<std::ptrdiff_t>(I));
    TObject* Ref = Entry.Ref.Get();
    if (Ref == nullptr) continue;
    const std::vector<const TFieldInfo*> Fields = Ref->ClassType()->GetFields();
    if (Entry.FieldIndex >= Fields.size()) continue;
    const TFieldInfo* Field = Fields[Entry.FieldIndex];
    if (Field->CanSetObject() && Field->GetObject(Ref) != Clone) Field->SetObject(Ref, Clone);
  }
}

TComponent* TVorlaneDuplicator::Duplicate(TComponent* AObj, TComponent* AOwner, const TDuplicationFlags& AFlags) {
  return DuplicateTree(AObj, AOwner, AFlags);
}

TComponent* TVorlaneDuplicator::DuplicateTree(TComponent* AObj, TComponent* AOwner, const TDuplicationFlags& AFlags) {
  if (!AOwner) throw EComponentError("An owner is required");
  if (AFlags.Contains(TDuplicationFlag::dfIgnoreMaterials) && !ClassIgnored(TMaterialSource::StaticClassInfo()))
    FIgnoreClasses.push_back(TMaterialSource::StaticClassInfo());
  const std::size_t MappedBefore = FObjectMap.Count();
  // Weak: a failing copy frees what it made, the result included.
  TGuardedPtr<TComponent> Result;
  try {
    Result = RawDuplicate(AObj, AOwner);
    RunLateResolve();
    // A placement may notify caller code too: each entry is read again at its turn.
    for (std::size_t I = 0; I < FResolveParent.size(); ++I) {
      TObject* Clone = FResolveParent[I].first.Get();
      if (!Clone) continue; // freed meanwhile: nothing to place
      TObject* SourceParent = FResolveParent[I].second.Get();
      auto* CloneObject = dynamic_cast<TFmxObject*>(Clone);
      if (auto* ParentClone = dynamic_cast<TFmxObject*>(MappedClone(SourceParent)); ParentClone && CloneObject) {
        CloneObject->SetParent(ParentClone);
      } else {
        const auto* Component = dynamic_cast<TComponent*>(Clone);
        Log::d("<WARNING> failed to resolve parent object - duplicated object not found for {}.{}", Clone->ClassName(),
               Component ? Component->Name() : std::string());
      }
    }
  } catch (...) {
    // The copy made so far goes with the error: its owner frees the top clone,
    // which frees the clones it owns.
    if (FObjectMap.Count() > MappedBefore) {
      auto* Top = dynamic_cast<TComponent*>(FObjectMap.begin()[static_cast<std::ptrdiff_t>(MappedBefore)].second.Get());
      if (Top && Top != AObj && Top->Owner() == AOwner) {
        [[maybe_unused]] auto Freed = AOwner->RemoveComponent(Top);
      }
    }
    throw;
  }
  return Result.Get();
}

TComponent* TVorlaneDuplicator::RawDuplicate(TComponent* ASource, TComponent* AOwner) {
  if (ClassIgnored(ASource->ClassType())) {
    AddObjectMap(ASource, ASource);
    Log::d("<WARNING> [RawDuplicate] Class ignored for duplication {}", ASource->ClassName());
    return ASource;
  }
  if (auto* Existing = dynamic_cast<TComponent*>(MappedClone(ASource))) {
    Log::d("<WARNING> [RawDuplicate] Component already duplicated {}.{}", ASource->ClassName(), ASource->Name());
    return Existing;
  }

  std::unique_ptr<TObject> Made = ASource->ClassType()->CreateInstance(AOwner);
  auto* MadeComponent = dynamic_cast<TComponent*>(Made.get());
  if (!MadeComponent)
    throw EComponentError(ASource->QualifiedClassName() + " cannot be duplicated: the class has no factory");
  (void)Made.release();
  TComponent* Clone = AOwner->Adopt(std::unique_ptr<TComponent>(MadeComponent));

  AddObjectMap(ASource, Clone);
  CopyFields(Clone, ASource);
  AOwner->InsertComponent(Clone);
  // The copied name went in without the owner's check; a name the owner already
  // uses for another component is replaced, so that names stay unique in an owner.
  if (const std::string Name = Clone->Name(); !Name.empty()) {
    TComponent* Holder = AOwner->FindComponent(Name);
    if (Holder && Holder != Clone) {
      Clone->SetName("");
      try {
        Clone->SetName(Name);
      } catch (const EComponentError&) {
        // A plain component cannot take another name by itself: it stays unnamed.
      }
    }
  }

  if (auto* SourceObject = dynamic_cast<TFmxObject*>(ASource); SourceObject && SourceObject->Parent()) {
    auto* CloneObject = static_cast<TFmxObject*>(static_cast<TComponent*>(Clone));
    if (auto* ParentClone = dynamic_cast<TFmxObject*>(MappedClone(SourceObject->Parent())))
      CloneObject->SetParent(ParentClone);
    else
      FResolveParent.emplace_back(Clone, SourceObject->Parent());
  }
  if (const auto* Hook = dynamic_cast<IDuplicatable*>(ASource); !Hook || !Hook->RebuildsOwnedComponents()) {
    // A clone freed while its children were copied is no answer.
    const TGuardedPtr<TComponent> Made(Clone);
    DuplicateChildren(ASource, Clone);
    if (!Made) return nullptr;
  }
  if (auto* Control = dynamic_cast<TControl3D*>(Clone)) Control->MatrixChanged();
  // The handler frees clones only through FreeLater: they go after the copy.
  OnDuplicate.Call({.Event = "OnDuplicate", .Holds = {Clone}}, ASource, Clone, this);
  return Clone;
}

void TVorlaneDuplicator::CopyFields(TObject* AClone, const TObject* ASource) {
  for (const TFieldInfo* Field : AClone->ClassType()->GetFields()) {
    switch (Field->Kind()) {
    case TFieldKind::fkUntyped:
      break;
    case TFieldKind::fkObject:
      CopyObjectField(*Field, AClone, ASource);
      break;
    case TFieldKind::fkDynArray:
      Log::d("<NOTICE> DynArray field ignored {}.{}", AClone->ClassName(), Field->Name());
      break;
    case TFieldKind::fkValue:
      Field->CopyValue(AClone, ASource);
      break;
    }
  }
}

void TVorlaneDuplicator::CopyObjectField(const TFieldInfo& AField, TObject* AClone, const TObject* ASource) {
  const std::string& Name = AField.Name();
  // Ownership and parenthood are set when the clone is inserted and placed.
  if (Name == "FOwner" || Name == "FParent") return;
  TObject* SourceObject = AField.GetObject(ASource);
  if (Name == "FDef") {
    // The definition is shared, unless the source frees its own: then the copy
    // keeps the one its constructor made, so that no definition is freed twice.
    if (!AField.OwnsHeld(ASource) && AField.CanSetObject()) AField.SetObject(AClone, SourceObject);
    return;
  }
  if (TObject* Clone = MappedClone(SourceObject)) {
    if (AField.CanSetObject()) AField.SetObject(AClone, Clone);
    return;
  }
  const void* Held = AField.Identity(ASource);
  const void* Own = AField.Identity(AClone);
  const bool Assignable = !AField.HasAnyAttribute() && Own != nullptr && Own != Held &&
                          !ClassIgnored(AField.DeclaredClass()) &&
                          AField.DeclaredClassName().find('<') == std::string::npos && AField.CanAssign();
  if (Assignable) {
    // A sub-object the source lacks stays as the clone's constructor made it.
    if (Held != nullptr) AField.AssignObject(AClone, ASource);
    return;
  }
  // Nothing can resolve to nil: only references to objects wait for their clones.
  if (SourceObject) AddLateResolve(SourceObject, &AField, AClone);
}

void TVorlaneDuplicator::DuplicateChildren(TComponent* ASource, TComponent* AClone) {
  const std::vector<const TFieldInfo*> Fields = AClone->ClassType()->GetFields();
  // The children are taken weakly first, and each is copied only while it, the
  // source and the clone still live.
  std::vector<TGuardedPtr<TComponent>> Keys;
  Keys.reserve(static_cast<std::size_t>(ASource->ComponentCount()));
  for (int I = 0; I < ASource->ComponentCount(); ++I) Keys.emplace_back(ASource->Components(I));
  const TGuardedPtr<TComponent> Source(ASource);
  const TGuardedPtr<TComponent> Clone(AClone);
  for (const TGuardedPtr<TComponent>& Child : Keys) {
    if (!Source || !Clone) return;
    TComponent* Key = Child.Get();
    if (!Key || Key->Owner() != ASource) continue;
    TComponent* Counterpart = nullptr;
    for (const TFieldInfo* Field : Fields) {
      if (Field->Kind() != TFieldKind::fkObject || Field->GetObject(ASource) != Key) continue;
      auto* Own = dynamic_cast<TComponent*>(Field->GetObject(AClone));
      if (Own && Own != Key) {
        Counterpart = Own;
        break;
      }
    }
    if (Counterpart) {
      // A sub-component the clone's constructor made: its fields came through the
      // owner's field; only what it owns is still to copy.
      AddObjectMap(Key, Counterpart);
      DuplicateChildren(Key, Counterpart);
    } else {
      RawDuplicate(Key, AClone);
    }
  }
}

} // namespace Vorlane
