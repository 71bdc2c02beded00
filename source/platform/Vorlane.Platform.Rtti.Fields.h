#pragma once
// Field tables: what a deep copy needs to know of a class's data members, private
// ones included, that the published-property tables do not describe.
//
// A class that takes part in deep copies declares its table in its body, after
// VORLANE_CLASS:
//
//   class TLight : public TControl3D {
//     VORLANE_CLASS(TLight, TControl3D)
//     VORLANE_FIELD_TABLE(TLight)
//     ...
//   };
//
// and fills it in its .cpp, inside namespace Vorlane, listing every data member once:
//
//   VORLANE_DEFINE_FIELDS(TLight) {
//     VORLANE_VALUE_FIELD(FColor);         // copied by value: numbers, strings, records,
//                                          // static arrays, method pointers (std::function)
//     VORLANE_OBJECT_FIELD(FPosition);     // an object: T*, std::unique_ptr<T> or a member T
//     VORLANE_OBJECT_FIELD(FTarget, TFieldAttribute::faWeak);
//     F.Reference("FCamera", &TLight::FCamera, &TLight::SetCamera); // written through a setter
//     VORLANE_DYNARRAY_FIELD(FItems);      // a dynamic array: never copied
//     VORLANE_CONTAINER_FIELD(FRegistry, "TDictionary<string,TLight>"); // a generic container
//     VORLANE_UNTYPED_FIELD(FCache);       // no type information: never copied
//   }
//
// A field no table lists has no type information and is skipped as well. The tables
// of a class and of its ancestors together give all its fields.
//
// Object fields: a pointer field holds a reference the copy may redirect (written
// directly, or through the given setter so that free notifications stay right); a
// std::unique_ptr or a member object is the object's own sub-object, which a copy
// fills with Assign (a TPersistent's, or the sub-object's Assign(const T&)).

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Vorlane {

class TObject;
class TClassInfo;
class TPersistent;

enum class TFieldKind { fkUntyped, fkValue, fkObject, fkDynArray };

/// Attributes of an object field that keep a copy from assigning into it.
enum class TFieldAttribute : unsigned { faUnsafe = 1, faWeak = 2, faRef = 4, faVolatile = 8 };
constexpr unsigned operator|(TFieldAttribute A, TFieldAttribute B) noexcept {
  return static_cast<unsigned>(A) | static_cast<unsigned>(B);
}

/// One data member of a class.
class TFieldInfo {
public:
  using TCopy = std::function<void(TObject* ADest, const TObject* ASource)>;
  using TIdentity = std::function<const void*(const TObject* AInstance)>;
  using TGetObject = std::function<TObject*(const TObject* AInstance)>;
  using TSetObject = std::function<void(TObject* AInstance, TObject* AValue)>;
  using TOwnsHeld = std::function<bool(const TObject* AInstance)>;

  struct TDesc {
    std::string Name;
    TFieldKind Kind = TFieldKind::fkUntyped;
    unsigned Attributes = 0;
    std::string DeclaredClassName;             // object fields
    const TClassInfo* DeclaredClass = nullptr; // object fields of a reflected class
    bool OwnsObject = false;                   // a unique_ptr or member sub-object
    TCopy CopyValue;                           // value fields
    TIdentity Identity;                        // object fields: the address held, or null
    TGetObject GetObject;                      // object fields of a class derived from TObject
    TSetObject SetObject;                      // reference fields
    TCopy AssignObject;                        // object fields whose class can Assign
    TOwnsHeld OwnsHeld;                        // whether the instance frees the object held
  };
  explicit TFieldInfo(TDesc ADesc) : F(std::move(ADesc)) {}

  const std::string& Name() const noexcept { return F.Name; }
  TFieldKind Kind() const noexcept { return F.Kind; }
  bool HasAttribute(TFieldAttribute A) const noexcept { return (F.Attributes & static_cast<unsigned>(A)) != 0; }
  /// True when the field carries any of the attributes.
  bool HasAnyAttribute() const noexcept { return F.Attributes != 0; }
  const std::string& DeclaredClassName() const noexcept { return F.DeclaredClassName; }
  const TClassInfo* DeclaredClass() const noexcept { return F.DeclaredClass; }
  bool OwnsObject() const noexcept { return F.OwnsObject; }

  /// Value fields: ADest's field becomes ASource's.
  void CopyValue(TObject* ADest, const TObject* ASource) const { F.CopyValue(ADest, ASource); }
  /// Object fields: the address of the object held, null when none.
  const void* Identity(const TObject* AInstance) const { return F.Identity ? F.Identity(AInstance) : nullptr; }
  /// Object fields: the object held when it is a TObject, else null.
  TObject* GetObject(const TObject* AInstance) const { return F.GetObject ? F.GetObject(AInstance) : nullptr; }
  bool CanSetObject() const noexcept { return static_cast<bool>(F.SetObject); }
  void SetObject(TObject* AInstance, TObject* AValue) const { F.SetObject(AInstance, AValue); }
  /// Object fields whose class has an Assign: ADest's object := ASource's object.
  bool CanAssign() const noexcept { return static_cast<bool>(F.AssignObject); }
  void AssignObject(TObject* ADest, const TObject* ASource) const { F.AssignObject(ADest, ASource); }
  /// Reference fields: whether AInstance itself frees the object it refers to (an own
  /// definition kept in another field), so that a copy must not share it.
  bool OwnsHeld(const TObject* AInstance) const { return F.OwnsHeld && F.OwnsHeld(AInstance); }
  void SetOwnsHeld(TOwnsHeld AValue) { F.OwnsHeld = std::move(AValue); }

private:
  TDesc F;
};

template <class T>
class TGuardedPtr;

namespace Detail {
template <class T>
struct TIsGuardedPtr : std::false_type {};
template <class T>
struct TIsGuardedPtr<TGuardedPtr<T>> : std::true_type {
  using Element = T;
};

template <class T>
struct TIsUniquePtr : std::false_type {};
template <class T, class D>
struct TIsUniquePtr<std::unique_ptr<T, D>> : std::true_type {
  using Element = T;
};

template <class T>
concept ReflectedType = requires { T::StaticClassInfo(); };

template <class T>
const TClassInfo* DeclaredClassOf() {
  if constexpr (ReflectedType<T>) return T::StaticClassInfo();
  else return nullptr;
}
std::string ClassInfoName(const TClassInfo* AInfo);

/// Copies ASource's object into ADest's: TPersistent::Assign, or T::Assign(const T&).
template <class T>
constexpr bool CanAssignObject() {
  if constexpr (std::is_base_of_v<TPersistent, T>) return true;
  else return requires(T& A, const T& B) { A.Assign(B); };
}
template <class T>
void AssignObject(T& ADest, const T& ASource) {
  if constexpr (std::is_base_of_v<TPersistent, T>) ADest.Assign(&ASource);
  else ADest.Assign(ASource);
}
} // namespace Detail

/// Fills the field table of class C (see the top of this file).
template <class C>
class TFieldTableBuilder {
public:
  using TClass = C;
  explicit TFieldTableBuilder(std::vector<std::unique_ptr<TFieldInfo>>& AFields) : FFields(AFields) {}

  /// Copied by value with the member's own assignment.
  template <class T, class Owner>
  TFieldTableBuilder& Value(std::string AName, T Owner::*AMember) {
    static_assert(std::is_base_of_v<Owner, C>, "the field belongs to another class");
    static_assert(std::is_copy_assignable_v<T>, "a value field is copied by assignment");
    TFieldInfo::TDesc D = Named(std::move(AName), TFieldKind::fkValue);
    D.CopyValue = [AMember](TObject* ADest, const TObject* ASource) {
      static_cast<C*>(ADest)->*AMember = static_cast<const C*>(ASource)->*AMember;
    };
    return Add(std::move(D));
  }

  /// An object: a pointer (a reference), a std::unique_ptr or a member (a sub-object).
  template <class T, class Owner>
  TFieldTableBuilder& Object(std::string AName, T Owner::*AMember, unsigned AAttributes = 0) {
    return Add(MakeObject(std::move(AName), AMember, AAttributes));
  }

  /// A reference written through the class's setter (which keeps free notifications right).
  template <class T, class Owner, class S>
  TFieldTableBuilder& Reference(std::string AName, T* Owner::*AMember, S ASetter, unsigned AAttributes = 0) {
    TFieldInfo::TDesc D = MakeObject(std::move(AName), AMember, AAttributes);
    D.SetObject = [ASetter](TObject* A, TObject* AValue) { (static_cast<C*>(A)->*ASetter)(dynamic_cast<T*>(AValue)); };
    return Add(std::move(D));
  }

  /// A weak reference (a guarded pointer: reads null once its object is gone), written
  /// through the class's setter.
  template <class P, class Owner, class S>
    requires requires(const P& AWeak) {
      typename P::element_type;
      AWeak.Get();
    }
  TFieldTableBuilder& Reference(std::string AName, P Owner::*AMember, S ASetter, unsigned AAttributes = 0) {
    static_assert(std::is_base_of_v<Owner, C>, "the field belongs to another class");
    using E = typename P::element_type;
    TFieldInfo::TDesc D = Named(std::move(AName), TFieldKind::fkObject);
    D.Attributes = AAttributes;
    Describe<E>(D);
    D.Identity = [AMember](const TObject* A) -> const void* { return (static_cast<const C*>(A)->*AMember).Get(); };
    D.GetObject = [AMember](const TObject* A) -> TObject* { return (static_cast<const C*>(A)->*AMember).Get(); };
    D.SetObject = [ASetter](TObject* A, TObject* AValue) { (static_cast<C*>(A)->*ASetter)(dynamic_cast<E*>(AValue)); };
    if constexpr (Detail::CanAssignObject<E>()) {
      D.AssignObject = [AMember](TObject* ADest, const TObject* ASource) {
        Detail::AssignObject(*(static_cast<C*>(ADest)->*AMember).Get(), *(static_cast<const C*>(ASource)->*AMember).Get());
      };
    }
    return Add(std::move(D));
  }

  /// The last field refers to an object the instance sometimes frees itself; APredicate
  /// tells when (a copy then keeps its own object instead of sharing the source's).
  template <class P>
  TFieldTableBuilder& OwnedWhen(P APredicate) {
    FFields.back()->SetOwnsHeld([APredicate](const TObject* A) { return APredicate(*static_cast<const C*>(A)); });
    return *this;
  }

  /// A dynamic array: never copied (a copy logs a notice for it).
  TFieldTableBuilder& DynArray(std::string AName) { return Add(Named(std::move(AName), TFieldKind::fkDynArray)); }
  /// A generic container (its declared class name has "<"): the copy keeps its own.
  TFieldTableBuilder& Container(std::string AName, std::string ADeclaredClassName) {
    TFieldInfo::TDesc D = Named(std::move(AName), TFieldKind::fkObject);
    D.DeclaredClassName = std::move(ADeclaredClassName);
    D.OwnsObject = true;
    return Add(std::move(D));
  }
  /// A field without type information: never copied.
  TFieldTableBuilder& Untyped(std::string AName) { return Add(Named(std::move(AName), TFieldKind::fkUntyped)); }

private:
  template <class T, class Owner>
  static TFieldInfo::TDesc MakeObject(std::string AName, T Owner::*AMember, unsigned AAttributes) {
    static_assert(std::is_base_of_v<Owner, C>, "the field belongs to another class");
    TFieldInfo::TDesc D = Named(std::move(AName), TFieldKind::fkObject);
    D.Attributes = AAttributes;
    if constexpr (std::is_pointer_v<T>) {
      using E = std::remove_pointer_t<T>;
      Describe<E>(D);
      D.Identity = [AMember](const TObject* A) -> const void* { return static_cast<const C*>(A)->*AMember; };
      if constexpr (std::is_base_of_v<TObject, E>) {
        D.GetObject = [AMember](const TObject* A) -> TObject* { return static_cast<const C*>(A)->*AMember; };
        D.SetObject = [AMember](TObject* A, TObject* AValue) {
          static_cast<C*>(A)->*AMember = dynamic_cast<E*>(AValue);
        };
      }
      if constexpr (Detail::CanAssignObject<E>()) {
        D.AssignObject = [AMember](TObject* ADest, const TObject* ASource) {
          Detail::AssignObject(*(static_cast<C*>(ADest)->*AMember), *(static_cast<const C*>(ASource)->*AMember));
        };
      }
    } else if constexpr (Detail::TIsGuardedPtr<T>::value) {
      // A weak reference: copied as the pointer it reads.
      using E = typename Detail::TIsGuardedPtr<T>::Element;
      Describe<E>(D);
      D.Identity = [AMember](const TObject* A) -> const void* { return (static_cast<const C*>(A)->*AMember).Get(); };
      D.GetObject = [AMember](const TObject* A) -> TObject* { return (static_cast<const C*>(A)->*AMember).Get(); };
      D.SetObject = [AMember](TObject* A, TObject* AValue) {
        static_cast<C*>(A)->*AMember = dynamic_cast<E*>(AValue);
      };
      if constexpr (Detail::CanAssignObject<E>()) {
        D.AssignObject = [AMember](TObject* ADest, const TObject* ASource) {
          Detail::AssignObject(*(static_cast<C*>(ADest)->*AMember), *(static_cast<const C*>(ASource)->*AMember));
        };
      }
    } else if constexpr (Detail::TIsUniquePtr<T>::value) {
      using E = typename Detail::TIsUniquePtr<T>::Element;
      Describe<E>(D);
      D.OwnsObject = true;
      D.Identity = [AMember](const TObject* A) -> const void* { return (static_cast<const C*>(A)->*AMember).get(); };
      if constexpr (std::is_base_of_v<TObject, E>)
        D.GetObject = [AMember](const TObject* A) -> TObject* { return (static_cast<const C*>(A)->*AMember).get(); };
      if constexpr (Detail::CanAssignObject<E>()) {
        D.AssignObject = [AMember](TObject* ADest, const TObject* ASource) {
          Detail::AssignObject(*(static_cast<C*>(ADest)->*AMember), *(static_cast<const C*>(ASource)->*AMember));
        };
      }
    } else {
      Describe<T>(D);
      D.OwnsObject = true;
      D.Identity = [AMember](const TObject* A) -> const void* { return &(static_cast<const C*>(A)->*AMember); };
      if constexpr (std::is_base_of_v<TObject, T>)
        D.GetObject = [AMember](const TObject* A) -> TObject* {
          return const_cast<T*>(&(static_cast<const C*>(A)->*AMember));
        };
      if constexpr (Detail::CanAssignObject<T>()) {
        D.AssignObject = [AMember](TObject* ADest, const TObject* ASource) {
          Detail::AssignObject(static_cast<C*>(ADest)->*AMember, static_cast<const C*>(ASource)->*AMember);
        };
      }
    }
    return D;
  }

  template <class E>
  static void Describe(TFieldInfo::TDesc& D) {
    D.DeclaredClass = Detail::DeclaredClassOf<E>();
    D.DeclaredClassName = D.DeclaredClass ? Detail::ClassInfoName(D.DeclaredClass) : std::string();
  }
  static TFieldInfo::TDesc Named(std::string AName, TFieldKind AKind) {
    TFieldInfo::TDesc D;
    D.Name = std::move(AName);
    D.Kind = AKind;
    return D;
  }
  TFieldTableBuilder& Add(TFieldInfo::TDesc D) {
    FFields.push_back(std::make_unique<TFieldInfo>(std::move(D)));
    return *this;
  }
  std::vector<std::unique_ptr<TFieldInfo>>& FFields;
};

namespace Detail {
/// True when T declares its own VORLANE_FIELD_TABLE rather than inheriting its parent's.
template <class T>
concept DeclaresFieldTable = requires { typename T::TVorlaneFieldsOf; } && std::is_same_v<typename T::TVorlaneFieldsOf, T>;
} // namespace Detail

/// In a class body, after VORLANE_CLASS: the class lists its data members for deep copies.
#define VORLANE_FIELD_TABLE(Class)                                                                     \
public:                                                                                                \
  using TVorlaneFieldsOf = Class;                                                                      \
  static void VorlaneDescribeFields(::Vorlane::TFieldTableBuilder<Class>& F);

/// In the class's .cpp, inside namespace Vorlane, followed by the body that fills the table through F.
#define VORLANE_DEFINE_FIELDS(Class) \
  void Class::VorlaneDescribeFields([[maybe_unused]] ::Vorlane::TFieldTableBuilder<Class>& F)

#define VORLANE_FIELD_CLASS std::remove_reference_t<decltype(F)>::TClass
#define VORLANE_VALUE_FIELD(Name) F.Value(#Name, &VORLANE_FIELD_CLASS::Name)
#define VORLANE_OBJECT_FIELD(Name, ...) F.Object(#Name, &VORLANE_FIELD_CLASS::Name __VA_OPT__(, static_cast<unsigned>(__VA_ARGS__)))
#define VORLANE_DYNARRAY_FIELD(Name) F.DynArray(#Name)
#define VORLANE_CONTAINER_FIELD(Name, DeclaredClass) F.Container(#Name, DeclaredClass)
#define VORLANE_UNTYPED_FIELD(Name) F.Untyped(#Name)

} // namespace Vorlane
