#pragma once
// Run-time type information: type descriptors, the TValue variant, published
// property tables per class, and resolution of dotted property paths.
//
// How to declare a reflected class
// --------------------------------
// In the header, first thing in the class body (it leaves the access at public):
//
//   class TLight : public TControl3D {
//     VORLANE_CLASS(TLight, TControl3D)
//     ...
//   };
//
// The second argument must be the nearest reflected C++ base; the build fails when
// it is not a base, or when a reflected class between the two is skipped. A class
// created through Create<T>/CreateOwned<T> must declare VORLANE_CLASS itself, or it
// would report its parent's qualified name (which definition files store as "Type").
//
// In the .cpp, inside namespace Vorlane, the property table; the unit name makes the
// qualified name ("Vorlane.Platform.Controls3D.TLight"):
//
//   VORLANE_DEFINE_CLASS(TLight, "Vorlane.Platform.Controls3D") {
//     VORLANE_PROPERTY(Color, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
//     VORLANE_PROPERTY(LightType);          // getter LightType(), setter SetLightType(v)
//     VORLANE_READONLY_PROPERTY(Enabled);   // getter only
//     VORLANE_FIELD_PROPERTY(LocalMatrix);  // a plain data member, read and written directly
//     VORLANE_PROPERTY(Caption, TMemberVisibility::mvPublic);
//     B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TLight>(AOwner); });
//   }
//
// Properties are published unless a visibility is given; a third argument overrides
// the type descriptor (AlphaColorTypeInfo(), LongBoolTypeInfo()). The builder B also
// has the long forms B.Property("Name", getter, setter), B.ReadOnly(...) and
// B.Field(...), for a property whose accessors are not named after it. Getters return
// the value (a record or string by value or const reference); a class-typed property
// returns a pointer and is descended into by paths such as "Position.X". An empty body
// `{}` declares a class without properties. The old form VORLANE_DEFINE_CLASS(TLight,
// TControl3D, "Unit") is still accepted and checks the parent too.
//
// Enumerations, at namespace scope inside namespace Vorlane, with every name from
// ordinal 0 up (values outside the names are refused when stored):
//
//   VORLANE_ENUM_TYPEINFO(TLightType, "Directional", "Point", "Spot")
//
// Records (trivially copyable, at most TValue::MaxRecordSize bytes, checked at compile
// time), inside namespace Vorlane, naming each field once; the fields are reachable by
// path ("Bounds.Min.X"):
//
//   VORLANE_RECORD_TYPEINFO(TBoundingBox, Min, Max)
//
// Creating and freeing (Vorlane.Platform.Classes.h): create with Create<T>(...) or,
// for a component its owner frees, CreateOwned<T>(owner, ...). Deleting an object in
// any way runs BeforeDestruction() first, while the object is whole; a component
// there tells its free-notification partners and frees its owned components. Work
// that must see the whole object (unlinking from a viewport, telling listeners) goes
// in a BeforeDestruction() override that calls the base; destructors only free
// members. Sub-objects such as a TPosition3D are held in std::unique_ptr members.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Guardable.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Rtti.Fields.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Vectors.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Vorlane {

class TObject;
class TComponent;
class TClassInfo;
class TTypeInfo;

/// A property was written that cannot be written.
class EPropertyError : public Exception {
public:
  using Exception::Exception;
};

enum class TTypeKind { tkUnknown, tkInteger, tkInt64, tkFloat, tkEnumeration, tkString, tkRecord, tkClass, tkDynArray };
enum class TFloatType { ftSingle, ftDouble };
enum class TMemberVisibility { mvPublic, mvPublished };

struct TRecordField {
  std::string Name;
  // Type descriptors are static: they live for the process.
  const TTypeInfo* Type = nullptr;
  std::size_t Offset = 0;
  int Count = 1; // static array length; 1 for a plain field
};

struct TRecordInfo {
  std::size_t Size = 0;
  std::vector<TRecordField> Fields;
  const TRecordField* FindField(std::string_view AName) const; // ignores ASCII case
};

/// Description of one type. Instances live for the whole process.
class TTypeInfo {
public:
  struct TDesc {
    std::string Name;
    TTypeKind Kind = TTypeKind::tkUnknown;
    std::size_t Size = 0;
    bool Signed = true;
    TFloatType FloatType = TFloatType::ftDouble;
    std::vector<std::string> EnumNames;
    bool Boolean = false;
    const TTypeInfo* AliasOf = nullptr; // a named alias shares its base's representation
    const TTypeInfo* ElementType = nullptr; // of a dynamic array or a set
    TRecordInfo Record;
    // Static descriptors, like every type and class description.
    const TClassInfo* ClassInfo = nullptr;
  };
  explicit TTypeInfo(TDesc ADesc) : F(std::move(ADesc)) {}
  TTypeInfo(const TTypeInfo&) = delete;
  TTypeInfo& operator=(const TTypeInfo&) = delete;

  const std::string& Name() const noexcept { return F.Name; }
  TTypeKind Kind() const noexcept { return F.Kind; }
  std::size_t Size() const noexcept { return F.Size; }
  bool IsSigned() const noexcept { return F.Signed; }
  TFloatType FloatType() const noexcept { return F.FloatType; }
  /// Value names of an enumeration, from the lowest ordinal to the highest.
  const std::vector<std::string>& EnumNames() const noexcept { return F.EnumNames; }
  bool IsBoolean() const noexcept { return F.Boolean; }
  const TRecordInfo* RecordInfo() const noexcept { return F.Kind == TTypeKind::tkRecord ? &F.Record : nullptr; }
  const TClassInfo* ClassInfo() const noexcept { return F.ClassInfo; }
  /// The element type of a dynamic array, or the enumeration of a set; null otherwise.
  const TTypeInfo* ElementType() const noexcept { return F.ElementType; }
  /// The type whose representation this one shares (itself unless it is an alias).
  const TTypeInfo* Base() const noexcept { return F.AliasOf ? F.AliasOf : this; }

private:
  TDesc F;
};

/// TTypeInfoOf<T>::Get() gives the descriptor of T; specialised per type.
template <class T, class Enable = void>
struct TTypeInfoOf;

template <class T>
const TTypeInfo* TypeInfo() {
  return TTypeInfoOf<std::remove_cv_t<T>>::Get();
}

#define VORLANE_BASIC_TYPEINFO(Type)     \
  template <>                            \
  struct TTypeInfoOf<Type> {             \
    static const TTypeInfo* Get();       \
  };
VORLANE_BASIC_TYPEINFO(bool)
VORLANE_BASIC_TYPEINFO(std::int8_t)
VORLANE_BASIC_TYPEINFO(std::uint8_t)
VORLANE_BASIC_TYPEINFO(std::int16_t)
VORLANE_BASIC_TYPEINFO(std::uint16_t)
VORLANE_BASIC_TYPEINFO(std::int32_t)
VORLANE_BASIC_TYPEINFO(std::uint32_t)
VORLANE_BASIC_TYPEINFO(std::int64_t)
VORLANE_BASIC_TYPEINFO(std::uint64_t)
VORLANE_BASIC_TYPEINFO(float)
VORLANE_BASIC_TYPEINFO(double)
VORLANE_BASIC_TYPEINFO(std::string)
// The records of the value types; their fields are reachable by path ("Position.Point.X").
VORLANE_BASIC_TYPEINFO(TPoint)
VORLANE_BASIC_TYPEINFO(TPointF)
VORLANE_BASIC_TYPEINFO(TPoint3D)
VORLANE_BASIC_TYPEINFO(TVector3D)
VORLANE_BASIC_TYPEINFO(TQuaternion3D)
VORLANE_BASIC_TYPEINFO(TMatrix)
VORLANE_BASIC_TYPEINFO(TMatrix3D)
VORLANE_BASIC_TYPEINFO(TAlphaColorF)
#undef VORLANE_BASIC_TYPEINFO

/// Named aliases without a C++ type of their own.
const TTypeInfo* AlphaColorTypeInfo(); // "TAlphaColor": a Cardinal
const TTypeInfo* LongBoolTypeInfo();   // "LongBool": a Boolean

/// The largest record a TValue carries, and its alignment.
inline constexpr std::size_t MaxValueRecordSize = 64;
inline constexpr std::size_t MaxValueRecordAlign = 16;

/// Builds the descriptor of an enumeration whose ordinals run from 0.
TTypeInfo::TDesc MakeEnumTypeDesc(std::string AName, std::size_t ASize, std::vector<std::string> ANames);

#define VORLANE_ENUM_TYPEINFO(Enum, ...)                                                        \
  template <>                                                                                   \
  struct TTypeInfoOf<Enum> {                                                                    \
    static const TTypeInfo* Get() {                                                             \
      static const TTypeInfo Info(MakeEnumTypeDesc(#Enum, sizeof(Enum), {__VA_ARGS__}));        \
      return &Info;                                                                             \
    }                                                                                           \
  };

/// One field of a record for MakeRecordTypeInfo: RecordField("X", &TPoint3D::X).
template <class R, class F>
TRecordField RecordField(std::string AName, F R::*AMember) {
  static const R Sample{};
  const auto* Base = reinterpret_cast<const unsigned char*>(&Sample);
  const auto* Field = reinterpret_cast<const unsigned char*>(&(Sample.*AMember));
  if constexpr (std::is_array_v<F>) {
    return {std::move(AName), TypeInfo<std::remove_all_extents_t<F>>(), static_cast<std::size_t>(Field - Base),
            static_cast<int>(std::extent_v<F>)};
  } else {
    return {std::move(AName), TypeInfo<F>(), static_cast<std::size_t>(Field - Base), 1};
  }
}

template <class R>
TTypeInfo::TDesc MakeRecordTypeDesc(std::string AName, std::vector<TRecordField> AFields) {
  static_assert(std::is_trivially_copyable_v<R>, "records are trivially copyable");
  static_assert(sizeof(R) <= MaxValueRecordSize && alignof(R) <= MaxValueRecordAlign,
                "the record does not fit a TValue");
  TTypeInfo::TDesc D;
  D.Name = std::move(AName);
  D.Kind = TTypeKind::tkRecord;
  D.Size = sizeof(R);
  D.Record.Size = sizeof(R);
  D.Record.Fields = std::move(AFields);
  return D;
}

// VORLANE_PP_FOR_EACH(M, Ctx, a, b, c) gives M(Ctx, a), M(Ctx, b), M(Ctx, c).
#define VORLANE_PP_PARENS ()
#define VORLANE_PP_EXPAND(...) VORLANE_PP_EXPAND3(VORLANE_PP_EXPAND3(VORLANE_PP_EXPAND3(VORLANE_PP_EXPAND3(__VA_ARGS__))))
#define VORLANE_PP_EXPAND3(...) VORLANE_PP_EXPAND2(VORLANE_PP_EXPAND2(VORLANE_PP_EXPAND2(VORLANE_PP_EXPAND2(__VA_ARGS__))))
#define VORLANE_PP_EXPAND2(...) VORLANE_PP_EXPAND1(VORLANE_PP_EXPAND1(VORLANE_PP_EXPAND1(VORLANE_PP_EXPAND1(__VA_ARGS__))))
#define VORLANE_PP_EXPAND1(...) __VA_ARGS__
#define VORLANE_PP_FOR_EACH(Macro, Ctx, ...) \
  __VA_OPT__(VORLANE_PP_EXPAND(VORLANE_PP_FOR_EACH_STEP(Macro, Ctx, __VA_ARGS__)))
#define VORLANE_PP_FOR_EACH_STEP(Macro, Ctx, First, ...) \
  Macro(Ctx, First) __VA_OPT__(, VORLANE_PP_FOR_EACH_AGAIN VORLANE_PP_PARENS(Macro, Ctx, __VA_ARGS__))
#define VORLANE_PP_FOR_EACH_AGAIN() VORLANE_PP_FOR_EACH_STEP

#define VORLANE_RECORD_FIELD_ENTRY(Type, Field) ::Vorlane::RecordField(#Field, &Type::Field)
/// The field list of a record descriptor: {RecordField("X", &T::X), ...}.
#define VORLANE_RECORD_FIELDS(Type, ...) {VORLANE_PP_FOR_EACH(VORLANE_RECORD_FIELD_ENTRY, Type, __VA_ARGS__)}

/// Describes a record by its fields (see the top of this file).
#define VORLANE_RECORD_TYPEINFO(Type, ...)                                                                  \
  template <>                                                                                               \
  struct TTypeInfoOf<Type> {                                                                                \
    static const TTypeInfo* Get() {                                                                         \
      static const TTypeInfo Info(                                                                          \
          ::Vorlane::MakeRecordTypeDesc<Type>(#Type, VORLANE_RECORD_FIELDS(Type, __VA_ARGS__)));            \
      return &Info;                                                                                         \
    }                                                                                                       \
  };

/// Builds the descriptor of a dynamic array of AElement ("TArray<TPoint3D>").
TTypeInfo::TDesc MakeDynArrayTypeDesc(const TTypeInfo* AElement);

/// A std::vector of values that a TValue carries by their bytes (numbers and
/// records) is a dynamic array; its elements are read one by one through the value.
template <class T>
struct TTypeInfoOf<std::vector<T>, std::enable_if_t<std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>>> {
  static const TTypeInfo* Get() {
    static const TTypeInfo Info(MakeDynArrayTypeDesc(Vorlane::TypeInfo<T>()));
    return &Info;
  }
};

/// Builds the descriptor of a set of the enumeration AElement. A set travels as its
/// bit mask (bit n for ordinal n), an unsigned 64-bit integer, so that the editor
/// and the paths read and write it like any number.
TTypeInfo::TDesc MakeSetTypeDesc(const TTypeInfo* AElement);

template <class E>
struct TTypeInfoOf<TEnumSet<E>> {
  static const TTypeInfo* Get() {
    static const TTypeInfo Info(MakeSetTypeDesc(Vorlane::TypeInfo<E>()));
    return &Info;
  }
};

namespace Detail {
template <class T>
struct TIsVector : std::false_type {};
template <class T>
struct TIsVector<std::vector<T>> : std::true_type {};

template <class T>
concept ReflectedClass = requires { T::StaticClassInfo(); };
const TTypeInfo* ClassTypeInfoOf(const TClassInfo* AInfo);
bool ObjectInheritsFrom(const TObject* AObject, const TClassInfo* AInfo);
} // namespace Detail

/// A pointer to a reflected class is described by the class itself.
template <class T>
struct TTypeInfoOf<T*, std::enable_if_t<Detail::ReflectedClass<T>>> {
  static const TTypeInfo* Get() { return Detail::ClassTypeInfoOf(T::StaticClassInfo()); }
};

/// A typed value: a type descriptor and its payload. Integers, enumerations and
/// Booleans travel as int64 ordinals, floats as double, records as their bytes.
class TValue {
public:
  static constexpr std::size_t MaxRecordSize = MaxValueRecordSize;
  struct TRecordBytes {
    alignas(MaxValueRecordAlign) unsigned char Bytes[MaxRecordSize];
  };
  /// The elements of a dynamic array, back to back as they lie in memory.
  struct TArrayBytes {
    std::vector<unsigned char> Bytes;
  };

  TValue() = default;
  static TValue Empty() { return {}; }
  bool IsEmpty() const noexcept { return FType == nullptr; }
  TTypeKind Kind() const noexcept;
  const TTypeInfo* TypeInfo() const noexcept { return FType; }

  template <class T>
  static TValue From(const T& AValue, const TTypeInfo* AType = nullptr);
  static TValue FromOrdinal(const TTypeInfo* AType, std::int64_t AOrdinal);
  static TValue FromFloat(const TTypeInfo* AType, double AValue);
  static TValue FromString(const TTypeInfo* AType, std::string AValue);
  static TValue FromObject(const TTypeInfo* AType, TObject* AObject);
  /// Reads a value of AType from its in-memory representation (numbers, enumerations, records).
  static TValue FromBytes(const TTypeInfo* AType, const void* ASource);
  /// A dynamic array of ACount elements of AType's element type, copied from ASource.
  static TValue FromArray(const TTypeInfo* AType, const void* ASource, std::size_t ACount);

  /// Writes the value as AType into ADest with the rules of property assignment:
  /// the kinds must agree (integer and int64 mix, range-checked), a float narrows
  /// into a Single, records and enumerations must be of the same type.
  void StoreAs(const TTypeInfo* AType, void* ADest) const;

  template <class T>
  bool IsType() const noexcept;
  /// The exact type, else EInvalidCast. An object pointer may be of any class it inherits from.
  template <class T>
  T AsType() const;

  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsExtended() const;
  bool AsBoolean() const;
  std::int64_t AsOrdinal() const;
  const std::string& AsString() const;
  TObject* AsObject() const;
  /// The bytes of a record value; EInvalidCast for anything else.
  const void* RecordData() const;
  /// The element count and the elements of a dynamic array; EInvalidCast for anything else.
  std::size_t GetArrayLength() const;
  TValue GetArrayElement(std::size_t AIndex) const;

private:
  [[noreturn]] void InvalidCast(const char* ATarget) const;
  // A static type descriptor.
  const TTypeInfo* FType = nullptr;
  // An object is held weakly: a value kept after its object went reads nil.
  std::variant<std::monostate, std::int64_t, double, std::string, TGuardedPtr<TObject>, TRecordBytes, TArrayBytes> FData;
};

template <class T>
TValue TValue::From(const T& AValue, const TTypeInfo* AType) {
  const TTypeInfo* Type = AType ? AType : Vorlane::TypeInfo<T>();
  if constexpr (std::is_same_v<T, std::string>) {
    return FromString(Type, AValue);
  } else if constexpr (std::is_pointer_v<T>) {
    return FromObject(Type, static_cast<TObject*>(const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(AValue)));
  } else if constexpr (Detail::TIsVector<T>::value) {
    return FromArray(Type, AValue.data(), AValue.size());
  } else {
    static_assert(std::is_trivially_copyable_v<T>);
    return FromBytes(Type, &AValue);
  }
}

template <class T>
bool TValue::IsType() const noexcept {
  if (!FType) return false;
  if constexpr (std::is_pointer_v<T>) {
    if (FType->Kind() != TTypeKind::tkClass) return false;
    const auto* Object = std::get<TGuardedPtr<TObject>>(FData).Get();
    return !Object || Detail::ObjectInheritsFrom(Object, std::remove_pointer_t<T>::StaticClassInfo());
  } else {
    return FType->Base() == Vorlane::TypeInfo<T>()->Base();
  }
}

template <class T>
T TValue::AsType() const {
  if (!IsType<T>()) InvalidCast(Vorlane::TypeInfo<T>()->Name().c_str());
  if constexpr (std::is_same_v<T, std::string>) {
    return std::get<std::string>(FData);
  } else if constexpr (std::is_pointer_v<T>) {
    return static_cast<T>(std::get<TGuardedPtr<TObject>>(FData).Get());
  } else if constexpr (Detail::TIsVector<T>::value) {
    const auto& Bytes = std::get<TArrayBytes>(FData).Bytes;
    T Result(Bytes.size() / sizeof(typename T::value_type));
    if (!Bytes.empty()) std::memcpy(Result.data(), Bytes.data(), Bytes.size());
    return Result;
  } else {
    T Result{};
    StoreAs(Vorlane::TypeInfo<T>(), &Result);
    return Result;
  }
}

/// One property of a class.
class TPropertyInfo {
public:
  using TGetter = std::function<TValue(const TObject*)>;
  using TSetter = std::function<void(TObject*, const TValue&)>;

  TPropertyInfo(std::string AName, const TTypeInfo* AType, TMemberVisibility AVisibility, TGetter AGetter,
                TSetter ASetter)
      : FName(std::move(AName)), FType(AType), FVisibility(AVisibility), FGetter(std::move(AGetter)),
        FSetter(std::move(ASetter)) {}

  const std::string& Name() const noexcept { return FName; }
  const TTypeInfo* TypeInfo() const noexcept { return FType; }
  TTypeKind Kind() const noexcept { return FType->Kind(); }
  TMemberVisibility Visibility() const noexcept { return FVisibility; }
  bool Writable() const noexcept { return static_cast<bool>(FSetter); }
  TValue GetValue(const TObject* AInstance) const { return FGetter(AInstance); }
  /// EInvalidCast on a kind mismatch; EPropertyError when the property is read-only.
  void SetValue(TObject* AInstance, const TValue& AValue) const;

private:
  std::string FName;
  // A static type descriptor.
  const TTypeInfo* FType;
  TMemberVisibility FVisibility;
  TGetter FGetter;
  TSetter FSetter;
};

namespace Detail {
template <class C>
void DescribeFields([[maybe_unused]] TClassInfo& AInfo);
} // namespace Detail

/// Creates an instance of a class by name; the owner is passed to components.
using TClassFactory = std::unique_ptr<TObject> (*)(TComponent* AOwner);

/// The metaclass: name, unit, parent, own properties and an optional factory.
/// The table is filled on first use, so a property may have the type of its own class.
class TClassInfo {
public:
  TClassInfo(std::string AName, std::string AUnitName, const TClassInfo* AParent,
             std::function<void(TClassInfo&)> ADescribe = {});
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& Name() const noexcept { return FName; }
  const std::string& UnitName() const noexcept { return FUnitName; }
  std::string QualifiedClassName() const { return FUnitName.empty() ? FName : FUnitName + "." + FName; }
  const TClassInfo* Parent() const noexcept { return FParent; }
  const TTypeInfo& ClassTypeInfo() const noexcept { return FTypeInfo; }
  bool InheritsFrom(const TClassInfo* AOther) const noexcept;

  /// The class's own properties, in declaration order.
  const std::vector<std::unique_ptr<TPropertyInfo>>& OwnProperties() const {
    EnsureDescribed();
    return FProperties;
  }
  /// All properties, the base class's first; a redeclared property keeps its base position.
  std::vector<const TPropertyInfo*> GetProperties() const;
  /// Searches this class, then its ancestors; ignores ASCII case.
  const TPropertyInfo* FindProperty(std::string_view AName) const;

  /// The class's own data members for deep copies, in declaration order (empty
  /// without VORLANE_FIELD_TABLE).
  const std::vector<std::unique_ptr<TFieldInfo>>& OwnFields() const {
    EnsureDescribed();
    return FFields;
  }
  /// All fields: the ancestors' first, then the class's own.
  std::vector<const TFieldInfo*> GetFields() const;

  TClassFactory Factory() const {
    EnsureDescribed();
    return FFactory;
  }
  /// Null when the class has no factory.
  std::unique_ptr<TObject> CreateInstance(TComponent* AOwner = nullptr) const;

  // Used while describing the class.
  void AddProperty(std::unique_ptr<TPropertyInfo> AProperty) { FProperties.push_back(std::move(AProperty)); }
  void SetFactory(TClassFactory AFactory) noexcept { FFactory = AFactory; }
  std::vector<std::unique_ptr<TFieldInfo>>& MutableFields() noexcept { return FFields; }

private:
  void EnsureDescribed() const;

  std::string FName;
  std::string FUnitName;
  // The parent class's static descriptor.
  const TClassInfo* FParent;
  TTypeInfo FTypeInfo;
  std::function<void(TClassInfo&)> FDescribe;
  mutable std::once_flag FDescribed;
  std::vector<std::unique_ptr<TPropertyInfo>> FProperties;
  std::vector<std::unique_ptr<TFieldInfo>> FFields;
  TClassFactory FFactory = nullptr;
};

namespace Detail {
template <class G>
struct TGetterTraits;
template <class R, class C>
struct TGetterTraits<R (C::*)() const> {
  using Result = std::remove_cvref_t<R>;
};
template <class R, class C>
struct TGetterTraits<R (C::*)() const noexcept> {
  using Result = std::remove_cvref_t<R>;
};
// Getters that are not const are called on a const_cast instance.
template <class R, class C>
struct TGetterTraits<R (C::*)()> {
  using Result = std::remove_cvref_t<R>;
};
template <class R, class C>
struct TGetterTraits<R (C::*)() noexcept> {
  using Result = std::remove_cvref_t<R>;
};

template <class T>
T ValueTo(const TValue& AValue, const TTypeInfo* AType) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (AValue.Kind() != TTypeKind::tkString) AValue.AsString(); // raises EInvalidCast
    return AValue.AsString();
  } else if constexpr (std::is_pointer_v<T>) {
    if (!AValue.IsEmpty() && !AValue.IsType<T>()) AValue.AsType<T>(); // raises EInvalidCast
    return static_cast<T>(AValue.AsObject());
  } else if constexpr (TIsVector<T>::value) {
    return AValue.AsType<T>();
  } else {
    T Result{};
    AValue.StoreAs(AType, &Result);
    return Result;
  }
}
} // namespace Detail

namespace Detail {
/// A pointer type that reads back through Get() (a guarded component pointer).
template <class T>
concept GuardedPointer = requires(const T& AValue) {
  typename T::element_type;
  { AValue.Get() } -> std::same_as<typename T::element_type*>;
};

/// Raises EInvalidCast: a property of AClass was used on an object of another class.
[[noreturn]] void PropertyOnWrongInstance(const TObject* AInstance, const TClassInfo* AClass,
                                          const std::string& AProperty);

/// A property's accessors cast the instance to their class. Debug builds check that
/// the object is one; a wrong object would otherwise be read at wrong offsets.
template <class C>
void CheckInstance([[maybe_unused]] const TObject* AInstance, [[maybe_unused]] const std::string& AProperty) {
#ifndef NDEBUG
  if (!dynamic_cast<const C*>(AInstance)) PropertyOnWrongInstance(AInstance, C::StaticClassInfo(), AProperty);
#endif
}
} // namespace Detail

/// Fills a class's property table: TClassBuilder<TFoo>(Info).Property("Bar", &TFoo::Bar, &TFoo::SetBar).
template <class C>
class TClassBuilder {
public:
  using TClass = C;
  explicit TClassBuilder(TClassInfo& AInfo) : FInfo(AInfo) {}

  template <class G, class S>
  TClassBuilder& Property(std::string AName, G AGetter, S ASetter,
                          TMemberVisibility AVisibility = TMemberVisibility::mvPublished,
                          const TTypeInfo* AType = nullptr) {
    using T = typename Detail::TGetterTraits<G>::Result;
    const TTypeInfo* Type = AType ? AType : TypeInfo<T>();
    TPropertyInfo::TSetter Setter;
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      Setter = [ASetter, Type, AName](TObject* AInstance, const TValue& AValue) {
        Detail::CheckInstance<C>(AInstance, AName);
        (static_cast<C*>(AInstance)->*ASetter)(Detail::ValueTo<T>(AValue, Type));
      };
    }
    auto Getter = [AGetter, Type, AName](const TObject* AInstance) {
      Detail::CheckInstance<C>(AInstance, AName);
      return TValue::From<T>((const_cast<C*>(static_cast<const C*>(AInstance))->*AGetter)(), Type);
    };
    FInfo.AddProperty(
        std::make_unique<TPropertyInfo>(std::move(AName), Type, AVisibility, std::move(Getter), std::move(Setter)));
    return *this;
  }

  template <class G>
  TClassBuilder& ReadOnly(std::string AName, G AGetter, TMemberVisibility AVisibility = TMemberVisibility::mvPublished,
                          const TTypeInfo* AType = nullptr) {
    return Property(std::move(AName), AGetter, nullptr, AVisibility, AType);
  }

  /// A property that reads and writes a data member directly.
  template <class T, class Owner>
  TClassBuilder& Field(std::string AName, T Owner::*AField, TMemberVisibility AVisibility = TMemberVisibility::mvPublished,
                       const TTypeInfo* AType = nullptr) {
    static_assert(std::is_base_of_v<Owner, C>, "the field belongs to another class");
    if constexpr (Detail::GuardedPointer<T>) {
      // A guarded pointer reads and writes as the plain pointer it guards.
      using P = typename T::element_type*;
      const TTypeInfo* Type = AType ? AType : TypeInfo<P>();
      auto Getter = [AField, Type, AName](const TObject* AInstance) {
        Detail::CheckInstance<C>(AInstance, AName);
        return TValue::From<P>((static_cast<const C*>(AInstance)->*AField).Get(), Type);
      };
      auto Setter = [AField, Type, AName](TObject* AInstance, const TValue& AValue) {
        Detail::CheckInstance<C>(AInstance, AName);
        static_cast<C*>(AInstance)->*AField = Detail::ValueTo<P>(AValue, Type);
      };
      FInfo.AddProperty(
          std::make_unique<TPropertyInfo>(std::move(AName), Type, AVisibility, std::move(Getter), std::move(Setter)));
      return *this;
    } else {
      const TTypeInfo* Type = AType ? AType : TypeInfo<T>();
      auto Getter = [AField, Type, AName](const TObject* AInstance) {
        Detail::CheckInstance<C>(AInstance, AName);
        return TValue::From<T>(static_cast<const C*>(AInstance)->*AField, Type);
      };
      auto Setter = [AField, Type, AName](TObject* AInstance, const TValue& AValue) {
        Detail::CheckInstance<C>(AInstance, AName);
        static_cast<C*>(AInstance)->*AField = Detail::ValueTo<T>(AValue, Type);
      };
      FInfo.AddProperty(
          std::make_unique<TPropertyInfo>(std::move(AName), Type, AVisibility, std::move(Getter), std::move(Setter)));
      return *this;
    }
  }

  TClassBuilder& Factory(TClassFactory AFactory) {
    FInfo.SetFactory(AFactory);
    return *this;
  }

private:
  TClassInfo& FInfo;
};

namespace Detail {
template <class C>
void DescribeFields([[maybe_unused]] TClassInfo& AInfo) {
  if constexpr (DeclaresFieldTable<C>) {
    TFieldTableBuilder<C> Builder(AInfo.MutableFields());
    C::VorlaneDescribeFields(Builder);
  }
}

/// The nearest reflected base of T (not T itself), found by overload resolution over
/// the hidden friends that VORLANE_CLASS declares: the most derived base wins.
template <class T>
using TNearestReflectedBase =
    std::remove_pointer_t<decltype(VorlaneNearestReflectedBase(static_cast<T*>(nullptr), static_cast<T*>(nullptr)))>;
/// True when T declares its own VORLANE_CLASS rather than inheriting its parent's.
template <class T>
concept DeclaresClassTable = std::is_same_v<typename T::TVorlaneSelf, T>;
} // namespace Detail

/// In a class body: declares the class's metaclass, overrides ClassType(), and checks
/// that ParentClass is the nearest reflected base. Leaves the access at public.
#define VORLANE_CLASS(Class, ParentClass)                                                                  \
public:                                                                                                    \
  using TVorlaneSelf = Class;                                                                              \
  using TVorlaneParent = ParentClass;                                                                      \
  static const ::Vorlane::TClassInfo* StaticClassInfo();                                                   \
  const ::Vorlane::TClassInfo* ClassType() const override {                                                \
    static_assert(std::is_base_of_v<ParentClass, Class>, #ParentClass " is not a base of " #Class);        \
    static_assert(std::is_same_v<::Vorlane::Detail::TNearestReflectedBase<Class>, ParentClass>,            \
                  #ParentClass " is not the nearest reflected base of " #Class);                           \
    return StaticClassInfo();                                                                              \
  }                                                                                                        \
  template <class TVorlaneProbe>                                                                           \
    requires(!std::is_same_v<TVorlaneProbe, Class>)                                                        \
  friend Class* VorlaneNearestReflectedBase(TVorlaneProbe*, Class*);

#define VORLANE_PP_SELECT3(_1, _2, _3, Name, ...) Name
/// In the class's .cpp, inside namespace Vorlane, followed by the body that fills the
/// property table through the builder B:
///   VORLANE_DEFINE_CLASS(TFoo, "Vorlane.Unit") { VORLANE_PROPERTY(Bar); }
/// The older form VORLANE_DEFINE_CLASS(TFoo, TParent, "Vorlane.Unit") checks TParent.
#define VORLANE_DEFINE_CLASS(...) \
  VORLANE_PP_SELECT3(__VA_ARGS__, VORLANE_DEFINE_CLASS_WITH_PARENT, VORLANE_DEFINE_CLASS_IN_UNIT, )(__VA_ARGS__)
#define VORLANE_DEFINE_CLASS_WITH_PARENT(Class, ParentClass, Unit)                                         \
  static_assert(std::is_same_v<Class::TVorlaneParent, ParentClass>,                                        \
                #ParentClass " is not the parent declared by VORLANE_CLASS in " #Class);                   \
  VORLANE_DEFINE_CLASS_IN_UNIT(Class, Unit)
#define VORLANE_DEFINE_CLASS_IN_UNIT(Class, Unit)                                                          \
  static_assert(::Vorlane::Detail::DeclaresClassTable<Class>, #Class " lacks VORLANE_CLASS");              \
  static void VorlaneDescribe_##Class(::Vorlane::TClassBuilder<Class>& B);                                 \
  const ::Vorlane::TClassInfo* Class::StaticClassInfo() {                                                  \
    static const ::Vorlane::TClassInfo Info(#Class, Unit, Class::TVorlaneParent::StaticClassInfo(),       \
                                            [](::Vorlane::TClassInfo& AInfo) {                             \
                                              ::Vorlane::TClassBuilder<Class> Builder(AInfo);              \
                                              VorlaneDescribe_##Class(Builder);                            \
                                              ::Vorlane::Detail::DescribeFields<Class>(AInfo);             \
                                            });                                                            \
    return &Info;                                                                                          \
  }                                                                                                        \
  static void VorlaneDescribe_##Class([[maybe_unused]] ::Vorlane::TClassBuilder<Class>& B)

// Short forms for the body of VORLANE_DEFINE_CLASS; each names the property once.
// Optional trailing arguments: the visibility, then a type descriptor.
#define VORLANE_BUILDER_CLASS std::remove_reference_t<decltype(B)>::TClass
/// Getter Name(), setter SetName(value).
#define VORLANE_PROPERTY(Name, ...) \
  B.Property(#Name, &VORLANE_BUILDER_CLASS::Name, &VORLANE_BUILDER_CLASS::Set##Name __VA_OPT__(, ) __VA_ARGS__)
/// Getter Name() only.
#define VORLANE_READONLY_PROPERTY(Name, ...) B.ReadOnly(#Name, &VORLANE_BUILDER_CLASS::Name __VA_OPT__(, ) __VA_ARGS__)
/// The data member Name, read and written directly.
#define VORLANE_FIELD_PROPERTY(Name, ...) B.Field(#Name, &VORLANE_BUILDER_CLASS::Name __VA_OPT__(, ) __VA_ARGS__)

/// A resolved property path: the object that holds the property, the property,
/// and, when the path ends inside a record-typed property, the record fields.
struct TPropertyPath {
  // Held weakly: reading or writing through a path whose object went raises.
  TGuardedPtr<TObject> Instance;
  // Static descriptors.
  const TPropertyInfo* Property = nullptr;
  // Fields of static type descriptors.
  std::vector<const TRecordField*> Fields;

  const TTypeInfo* TypeInfo() const;
  bool Writable() const { return Property->Writable(); }
  TValue GetValue() const;
  /// Writing a record field reads the record, changes the field and writes the record back.
  void SetValue(const TValue& AValue) const;
};

/// Walks "A.B.C" from ARoot: every segment but the last names a class-typed
/// property (descended into) or, once a record-typed property is reached, a field
/// of that record. Nothing is skipped; any miss or a null object gives nullopt.
std::optional<TPropertyPath> ResolvePropertyPath(TObject* ARoot, std::string_view APath);

} // namespace Vorlane
