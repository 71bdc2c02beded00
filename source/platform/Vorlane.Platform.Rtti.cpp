/*
 * Implements the run-time type information that the header declares. It builds the static type
 * descriptors of the basic types and aliases, and moves values between raw memory and TValue
 * payloads. It applies the assignment rules when a TValue is stored as a given type, and resolves
 * dotted property paths against reflected classes. Descriptors are function-local statics
 * referenced by pointer, and class property tables are filled on first access. A path read runs
 * the property getter and decodes the field at its summed offset. A path write copies the record,
 * patches the field through StoreAs and writes the record back.
 */
#include "Vorlane.Platform.Rtti.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Collections.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace Vorlane {

namespace {

// Members not set here keep their TDesc defaults: no alias, no element type, ftDouble.
TTypeInfo::TDesc SimpleDesc(const char* AName, TTypeKind AKind, std::size_t ASize, bool ASigned) {
  TTypeInfo::TDesc D;
  D.Name = AName;
  D.Kind = AKind;
  D.Size = ASize;
  D.Signed = ASigned;
  return D;
}

TTypeInfo::TDesc FloatDesc(const char* AName, TFloatType AType, std::size_t ASize) {
  TTypeInfo::TDesc D;
  D.Name = AName;
  D.Kind = TTypeKind::tkFloat;
  D.Size = ASize;
  D.FloatType = AType;
  return D;
}

// A Boolean is a two-name enumeration of sizeof(bool) bytes. The Boolean flag lets StoreAs treat
// any two Boolean types as interchangeable, and AAliasOf makes Base() report the aliased
// descriptor.
TTypeInfo::TDesc BooleanDesc(const char* AName, const TTypeInfo* AAliasOf) {
  TTypeInfo::TDesc D = MakeEnumTypeDesc(AName, sizeof(bool), {"False", "True"});
  D.Boolean = true;
  D.AliasOf = AAliasOf;
  return D;
}

// Widens a 1, 2 or 4 byte value to int64, sign-extending only when ASigned. For the byte 0xFF that
// gives 255 unsigned and -1 signed. Every other size reads eight raw bytes, so a UInt64 above
// Int64's range comes back negative. memcpy puts no alignment demand on ASource.
std::int64_t ReadInteger(const void* ASource, std::size_t ASize, bool ASigned) {
  switch (ASize) {
  case 1: {
    std::uint8_t V;
    std::memcpy(&V, ASource, 1);
    return ASigned ? static_cast<std::int8_t>(V) : V;
  }
  case 2: {
    std::uint16_t V;
    std::memcpy(&V, ASource, 2);
    return ASigned ? static_cast<std::int16_t>(V) : V;
  }
  case 4: {
    std::uint32_t V;
    std::memcpy(&V, ASource, 4);
    // The cast keeps an unsigned 32-bit value such as 4294967295 positive instead of wrapping.
    return ASigned ? static_cast<std::int32_t>(V) : static_cast<std::int64_t>(V);
  }
  default: {
    std::int64_t V;
    std::memcpy(&V, ASource, 8);
    return V;
  }
  }
}

// Sizes of 8 and above always pass. Otherwise the two's complement range is checked: size 2 signed
// gives Limit 32768, so -32768..32767 pass, and size 1 unsigned accepts 0..255.
bool FitsInteger(std::int64_t AValue, std::size_t ASize, bool ASigned) {
  if (ASize >= 8) return true;
  const int Bits = static_cast<int>(ASize * 8);
  if (ASigned) {
    const std::int64_t Limit = std::int64_t{1} << (Bits - 1);
    return AValue >= -Limit && AValue < Limit;
  }
  return AValue >= 0 && AValue < (std::int64_t{1} << Bits);
}

void WriteInteger(std::int64_t AValue, void* ADest, std::size_t ASize) {
  // Little-endian machine: the low bytes carry the value.
  std::memcpy(ADest, &AValue, ASize > 8 ? 8 : ASize);
}

// Integer and Int64 kinds mix freely; enumerations are deliberately not integers here.
bool IsIntegerKind(TTypeKind AKind) { return AKind == TTypeKind::tkInteger || AKind == TTypeKind::tkInt64; }

// Gives the kind's name for error messages; tkUnknown reads "empty", as an empty TValue does.
const char* KindName(TTypeKind AKind) {
  switch (AKind) {
  case TTypeKind::tkUnknown: return "empty";
  case TTypeKind::tkInteger: return "integer";
  case TTypeKind::tkInt64: return "int64";
  case TTypeKind::tkFloat: return "float";
  case TTypeKind::tkEnumeration: return "enumeration";
  case TTypeKind::tkString: return "string";
  case TTypeKind::tkRecord: return "record";
  case TTypeKind::tkClass: return "class";
  case TTypeKind::tkDynArray: return "dynamic array";
  }
  return "unknown";
}

} // namespace

// --- type descriptors -------------------------------------------------------------

#define VORLANE_DEFINE_TYPEINFO(Type, Desc)       \
  const TTypeInfo* TTypeInfoOf<Type>::Get() {     \
    static const TTypeInfo Info(Desc);            \
    return &Info;                                 \
  }
// Each descriptor is created on the first call and lives for the process; callers compare these
// addresses.
VORLANE_DEFINE_TYPEINFO(bool, BooleanDesc("Boolean", nullptr))
VORLANE_DEFINE_TYPEINFO(std::int8_t, SimpleDesc("ShortInt", TTypeKind::tkInteger, 1, true))
VORLANE_DEFINE_TYPEINFO(std::uint8_t, SimpleDesc("Byte", TTypeKind::tkInteger, 1, false))
VORLANE_DEFINE_TYPEINFO(std::int16_t, SimpleDesc("SmallInt", TTypeKind::tkInteger, 2, true))
VORLANE_DEFINE_TYPEINFO(std::uint16_t, SimpleDesc("Word", TTypeKind::tkInteger, 2, false))
VORLANE_DEFINE_TYPEINFO(std::int32_t, SimpleDesc("Integer", TTypeKind::tkInteger, 4, true))
VORLANE_DEFINE_TYPEINFO(std::uint32_t, SimpleDesc("Cardinal", TTypeKind::tkInteger, 4, false))
VORLANE_DEFINE_TYPEINFO(std::int64_t, SimpleDesc("Int64", TTypeKind::tkInt64, 8, true))
VORLANE_DEFINE_TYPEINFO(std::uint64_t, SimpleDesc("UInt64", TTypeKind::tkInt64, 8, false))
VORLANE_DEFINE_TYPEINFO(float, FloatDesc("Single", TFloatType::ftSingle, 4))
VORLANE_DEFINE_TYPEINFO(double, FloatDesc("Double", TFloatType::ftDouble, 8))
VORLANE_DEFINE_TYPEINFO(std::string, SimpleDesc("string", TTypeKind::tkString, 0, false))
#undef VORLANE_DEFINE_TYPEINFO

const TTypeInfo* AlphaColorTypeInfo() {
  // Same layout as Cardinal under its own name; Base() yields the uint32 descriptor, so IsType
  // accepts it as that type.
  static const TTypeInfo Info = [] {
    TTypeInfo::TDesc D = SimpleDesc("TAlphaColor", TTypeKind::tkInteger, 4, false);
    D.AliasOf = TypeInfo<std::uint32_t>();
    return TTypeInfo(std::move(D));
  }();
  return &Info;
}

const TTypeInfo* LongBoolTypeInfo() {
  static const TTypeInfo Info(BooleanDesc("LongBool", TypeInfo<bool>()));
  return &Info;
}

// Ordinals run from 0, one per name; StoreAs refuses an ordinal at or beyond the name count.
TTypeInfo::TDesc MakeEnumTypeDesc(std::string AName, std::size_t ASize, std::vector<std::string> ANames) {
  TTypeInfo::TDesc D;
  D.Name = std::move(AName);
  D.Kind = TTypeKind::tkEnumeration;
  D.Size = ASize;
  D.Signed = false;
  D.EnumNames = std::move(ANames);
  return D;
}

// AElement must not be null; an element named "Single" gives "TArray<Single>".
TTypeInfo::TDesc MakeDynArrayTypeDesc(const TTypeInfo* AElement) {
  TTypeInfo::TDesc D;
  D.Name = "TArray<" + AElement->Name() + ">";
  D.Kind = TTypeKind::tkDynArray;
  D.Size = sizeof(void*);
  D.ElementType = AElement;
  return D;
}

// A set is an unsigned 64-bit integer aliasing UInt64, so the integer rules of StoreAs apply to
// it; ElementType keeps the enumeration for display.
TTypeInfo::TDesc MakeSetTypeDesc(const TTypeInfo* AElement) {
  TTypeInfo::TDesc D;
  D.Name = "set of " + AElement->Name();
  D.Kind = TTypeKind::tkInteger;
  D.Size = sizeof(std::uint64_t);
  D.Signed = false;
  D.AliasOf = TypeInfo<std::uint64_t>();
  D.ElementType = AElement;
  return D;
}

// A linear scan in declaration order; the first case-insensitive match wins, null when none.
const TRecordField* TRecordInfo::FindField(std::string_view AName) const {
  for (const TRecordField& Field : Fields)
    if (SameTextAscii(Field.Name, AName)) return &Field;
  return nullptr;
}

namespace Detail {
const TTypeInfo* ClassTypeInfoOf(const TClassInfo* AInfo) { return &AInfo->ClassTypeInfo(); }
bool ObjectInheritsFrom(const TObject* AObject, const TClassInfo* AInfo) { return AObject->InheritsFrom(AInfo); }

// Always throws, naming the declaring class, the property and the actual object's class or "nil".
void PropertyOnWrongInstance(const TObject* AInstance, const TClassInfo* AClass, const std::string& AProperty) {
  throw EInvalidCast(fmt::format("Invalid class typecast: property {}.{} used on {}", AClass->Name(), AProperty,
                                 AInstance ? AInstance->ClassName() : std::string("nil")));
}
} // namespace Detail

// --- TValue ----------------------------------------------------------------------

TTypeKind TValue::Kind() const noexcept { return FType ? FType->Kind() : TTypeKind::tkUnknown; }

// No range check happens here; ranges are enforced when the value is stored through StoreAs.
TValue TValue::FromOrdinal(const TTypeInfo* AType, std::int64_t AOrdinal) {
  TValue V;
  V.FType = AType;
  V.FData = AOrdinal;
  return V;
}

TValue TValue::FromFloat(const TTypeInfo* AType, double AValue) {
  TValue V;
  V.FType = AType;
  V.FData = AValue;
  return V;
}

TValue TValue::FromString(const TTypeInfo* AType, std::string AValue) {
  TValue V;
  V.FType = AType;
  V.FData = std::move(AValue);
  return V;
}

TValue TValue::FromObject(const TTypeInfo* AType, TObject* AObject) {
  TValue V;
  V.FType = AType;
  V.FData = TGuardedPtr<TObject>(AObject);
  return V;
}

// Dispatches on AType's kind: ordinals via ReadInteger with the descriptor's size and signedness,
// floats by their own width, records by copying them whole. Strings, classes and arrays throw, as
// they have no fixed in-memory form here.
TValue TValue::FromBytes(const TTypeInfo* AType, const void* ASource) {
  switch (AType->Kind()) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64:
  case TTypeKind::tkEnumeration:
    return FromOrdinal(AType, ReadInteger(ASource, AType->Size(), AType->IsSigned()));
  case TTypeKind::tkFloat:
    if (AType->FloatType() == TFloatType::ftSingle) {
      float F;
      std::memcpy(&F, ASource, sizeof F);
      return FromFloat(AType, F);
    } else {
      double D;
      std::memcpy(&D, ASource, sizeof D);
      return FromFloat(AType, D);
    }
  case TTypeKind::tkRecord: {
    // Keeps the memcpy inside the fixed buffer; MakeRecordTypeDesc already enforces this at
    // compile time for its records.
    if (AType->Size() > MaxRecordSize)
      throw EInvalidCast(fmt::format("record {} is too large for a value", AType->Name()));
    TValue V;
    V.FType = AType;
    // Zero-initialised so bytes past the record's size are defined when the buffer is later
    // copied.
    TRecordBytes Bytes{};
    std::memcpy(Bytes.Bytes, ASource, AType->Size());
    V.FData = Bytes;
    return V;
  }
  default:
    throw EInvalidCast(fmt::format("a {} cannot be read from memory", AType->Name()));
  }
}

// Copies ACount times the element size bytes: three Single elements take 12 bytes. With a count of
// 0, ASource is not read.
TValue TValue::FromArray(const TTypeInfo* AType, const void* ASource, std::size_t ACount) {
  const TTypeInfo* Element = AType ? AType->ElementType() : nullptr;
  if (AType == nullptr || AType->Kind() != TTypeKind::tkDynArray || Element == nullptr)
    throw EInvalidCast(fmt::format("{} is no dynamic array", AType ? AType->Name() : std::string("empty")));
  TValue V;
  V.FType = AType;
  TArrayBytes Array;
  const auto* First = static_cast<const unsigned char*>(ASource);
  if (ACount > 0) Array.Bytes.assign(First, First + ACount * Element->Size());
  V.FData = std::move(Array);
  return V;
}

std::size_t TValue::GetArrayLength() const {
  if (Kind() != TTypeKind::tkDynArray) InvalidCast("dynamic array");
  // Bytes divided by element size: 12 bytes of Single give a length of 3.
  return std::get<TArrayBytes>(FData).Bytes.size() / FType->ElementType()->Size();
}

TValue TValue::GetArrayElement(std::size_t AIndex) const {
  // The index is checked against the length first; the element is then decoded by FromBytes, so
  // element kinds it refuses throw there.
  if (AIndex >= GetArrayLength())
    throw EArgumentOutOfRangeException(fmt::format("array index {} out of range", AIndex));
  const TTypeInfo* Element = FType->ElementType();
  return FromBytes(Element, std::get<TArrayBytes>(FData).Bytes.data() + AIndex * Element->Size());
}

// Always throws; the message names the value's type, or "empty" for an empty value.
void TValue::InvalidCast(const char* ATarget) const {
  throw EInvalidCast(fmt::format("Invalid class typecast: {} value read as {}",
                                 FType ? FType->Name() : std::string("empty"), ATarget));
}

// The target kind picks the rule. InvalidCast throws, so no branch falls through after a mismatch.
void TValue::StoreAs(const TTypeInfo* AType, void* ADest) const {
  const TTypeKind Source = Kind();
  switch (AType->Kind()) {
  case TTypeKind::tkInteger:
  case TTypeKind::tkInt64: {
    if (!IsIntegerKind(Source)) InvalidCast(AType->Name().c_str());
    const std::int64_t V = std::get<std::int64_t>(FData);
    // An unsigned 64-bit payload beyond Int64's range arrives negative; only an
    // unsigned 64-bit target may take those bits.
    const bool SourceUnsigned64 = FType->Size() == 8 && !FType->IsSigned();
    // A UInt64 of 2^63 stored into Int64 is refused here, and so is Int64 -1 stored into UInt64.
    // UInt64 into UInt64 passes whatever its bits.
    const bool TargetUnsigned64 = AType->Size() == 8 && !AType->IsSigned();
    if (SourceUnsigned64 != TargetUnsigned64 && V < 0) InvalidCast(AType->Name().c_str());
    // A range check: Integer 300 into Byte fails FitsInteger(300, 1, false) and throws, while into
    // SmallInt it passes.
    if (!FitsInteger(V, AType->Size(), AType->IsSigned()) && !TargetUnsigned64) InvalidCast(AType->Name().c_str());
    WriteInteger(V, ADest, AType->Size());
    return;
  }
  case TTypeKind::tkEnumeration: {
    // Distinct enumerations never mix even with equal ordinals; any two Booleans do, such as bool
    // and LongBool.
    const bool Same = Source == TTypeKind::tkEnumeration &&
                      (FType->Base() == AType->Base() || (FType->IsBoolean() && AType->IsBoolean()));
    if (!Same) InvalidCast(AType->Name().c_str());
    std::int64_t Ordinal = std::get<std::int64_t>(FData);
    if (AType->IsBoolean()) {
      // A LongBool is true for any non-zero value; a bool holds only 0 or 1.
      Ordinal = Ordinal != 0 ? 1 : 0;
    } else if (Ordinal < 0 || Ordinal >= static_cast<std::int64_t>(AType->EnumNames().size())) {
      // Ordinal 3 into a three-name enumeration throws here.
      throw EInvalidCast(fmt::format("Invalid class typecast: {} is not a value of {}", Ordinal, AType->Name()));
    }
    WriteInteger(Ordinal, ADest, AType->Size());
    return;
  }
  case TTypeKind::tkFloat: {
    // Integers do not convert to a float target here, unlike AsExtended.
    if (Source != TTypeKind::tkFloat) InvalidCast(AType->Name().c_str());
    const double V = std::get<double>(FData);
    if (AType->FloatType() == TFloatType::ftSingle) {
      const float F = static_cast<float>(V);
      std::memcpy(ADest, &F, sizeof F);
    } else {
      std::memcpy(ADest, &V, sizeof V);
    }
    return;
  }
  case TTypeKind::tkRecord:
    // Records must share a Base; the target's size decides how many bytes are copied.
    if (Source != TTypeKind::tkRecord || FType->Base() != AType->Base()) InvalidCast(AType->Name().c_str());
    std::memcpy(ADest, std::get<TRecordBytes>(FData).Bytes, AType->Size());
    return;
  default:
    InvalidCast(AType->Name().c_str());
  }
}

// For an integer kind, a negative payload of a UInt64 descriptor is above Int64's range and is
// refused. A float passes only when finite and whole: 3.0 gives 3, 3.5 throws.
std::int64_t TValue::AsInt64() const {
  if (IsIntegerKind(Kind())) {
    const std::int64_t V = std::get<std::int64_t>(FData);
    if (V < 0 && FType->Size() == 8 && !FType->IsSigned()) InvalidCast("Int64");
    return V;
  }
  if (Kind() == TTypeKind::tkFloat) {
    // Truncating a fraction would change the data silently; only exact integers pass.
    const double V = std::get<double>(FData);
    // The range is -2^63 inclusive to 2^63 exclusive, since 2^63 itself does not fit.
    if (std::isfinite(V) && V == std::trunc(V) && V >= -9223372036854775808.0 && V < 9223372036854775808.0)
      return static_cast<std::int64_t>(V);
  }
  InvalidCast("Int64");
}

// Goes through AsInt64. A Cardinal 4294967295 returns -1 with its bits kept, but the exception
// covers only tkInteger descriptors: a UInt64 is tkInt64 and throws.
std::int32_t TValue::AsInteger() const {
  const std::int64_t V = AsInt64();
  if (V < std::numeric_limits<std::int32_t>::min() || V > std::numeric_limits<std::int32_t>::max()) {
    // A Cardinal such as a colour keeps its bits, as the run-time library does.
    if (Kind() == TTypeKind::tkInteger && !FType->IsSigned()) return static_cast<std::int32_t>(V);
    InvalidCast("Integer");
  }
  return static_cast<std::int32_t>(V);
}

double TValue::AsExtended() const {
  if (Kind() == TTypeKind::tkFloat) return std::get<double>(FData);
  if (IsIntegerKind(Kind())) {
    const std::int64_t V = std::get<std::int64_t>(FData);
    // The payload is reread as unsigned, so a UInt64 of 2^63 converts positive; above 2^53 the
    // double may round.
    if (FType->Size() == 8 && !FType->IsSigned()) return static_cast<double>(static_cast<std::uint64_t>(V));
    return static_cast<double>(V);
  }
  InvalidCast("Extended");
}

// Only Boolean enumerations pass; another enumeration throws even with ordinal 0 or 1.
bool TValue::AsBoolean() const {
  if (Kind() == TTypeKind::tkEnumeration && FType->IsBoolean()) return std::get<std::int64_t>(FData) != 0;
  InvalidCast("Boolean");
}

// Returns the raw payload without AsInt64's check, so a large UInt64 comes back negative.
std::int64_t TValue::AsOrdinal() const {
  if (Kind() == TTypeKind::tkEnumeration || IsIntegerKind(Kind())) return std::get<std::int64_t>(FData);
  InvalidCast("Ordinal");
}

const std::string& TValue::AsString() const {
  if (Kind() == TTypeKind::tkString) return std::get<std::string>(FData);
  InvalidCast("string");
}

// An empty value gives null instead of throwing, as does a class value whose object is gone.
TObject* TValue::AsObject() const {
  if (IsEmpty()) return nullptr;
  if (Kind() == TTypeKind::tkClass) return std::get<TGuardedPtr<TObject>>(FData).Get();
  InvalidCast("TObject");
}

// Points into this value's buffer; valid only while the TValue lives.
const void* TValue::RecordData() const {
  if (Kind() == TTypeKind::tkRecord) return std::get<TRecordBytes>(FData).Bytes;
  InvalidCast("record");
}

// --- properties and classes ----------------------------------------------------------

void TPropertyInfo::SetValue(TObject* AInstance, const TValue& AValue) const {
  // A class-typed property refuses a non-class value, but an empty value passes to the setter as
  // nil. Other mismatches are caught by the setter's own conversion.
  if (!FSetter) throw EPropertyError(fmt::format("Property {} is read-only", FName));
  if (FType->Kind() == TTypeKind::tkClass && !AValue.IsEmpty() && AValue.Kind() != TTypeKind::tkClass)
    throw EInvalidCast(fmt::format("Invalid class typecast: {} value assigned to {}", KindName(AValue.Kind()), FName));
  FSetter(AInstance, AValue);
}

TClassInfo::TClassInfo(std::string AName, std::string AUnitName, const TClassInfo* AParent,
                       std::function<void(TClassInfo&)> ADescribe)
    : FName(std::move(AName)), FUnitName(std::move(AUnitName)), FParent(AParent),
      FTypeInfo([this] {
        // Reads FName, which is declared and so initialised before FTypeInfo; reordering these
        // members would read an unconstructed string.
        TTypeInfo::TDesc D;
        D.Name = FName;
        D.Kind = TTypeKind::tkClass;
        D.Size = sizeof(void*);
        D.ClassInfo = this;
        return D;
      }()),
      FDescribe(std::move(ADescribe)) {}

void TClassInfo::EnsureDescribed() const {
  // Runs the describe callback at most once, even across threads. If the callback throws, the flag
  // stays unset and the next access retries.
  std::call_once(FDescribed, [this] {
    if (FDescribe) FDescribe(const_cast<TClassInfo&>(*this));
  });
}

// The chain includes the class itself, so a class inherits from itself; a null AOther gives false.
bool TClassInfo::InheritsFrom(const TClassInfo* AOther) const noexcept {
  for (const TClassInfo* C = this; C; C = C->FParent)
    if (C == AOther) return true;
  return false;
}

// Built from the root down. An own property with a matching name replaces the ancestor's entry in
// place, so base [Color, Name] plus own [name, Size] gives [Color, name, Size].
std::vector<const TPropertyInfo*> TClassInfo::GetProperties() const {
  EnsureDescribed();
  std::vector<const TPropertyInfo*> Result = FParent ? FParent->GetProperties() : std::vector<const TPropertyInfo*>{};
  for (const auto& Own : FProperties) {
    bool Replaced = false;
    for (const TPropertyInfo*& Existing : Result) {
      if (SameTextAscii(Existing->Name(), Own->Name())) {
        Existing = Own.get();
        Replaced = true;
        break;
      }
    }
    if (!Replaced) Result.push_back(Own.get());
  }
  return Result;
}

// Unlike GetProperties there is no replacement by name; ancestors' fields come first.
std::vector<const TFieldInfo*> TClassInfo::GetFields() const {
  std::vector<const TFieldInfo*> Result = FParent ? FParent->GetFields() : std::vector<const TFieldInfo*>{};
  for (const auto& Field : OwnFields()) Result.push_back(Field.get());
  return Result;
}

std::string Detail::ClassInfoName(const TClassInfo* AInfo) { return AInfo ? AInfo->Name() : std::string(); }

// The nearest class wins, so a redeclared property shadows its ancestor's.
const TPropertyInfo* TClassInfo::FindProperty(std::string_view AName) const {
  for (const TClassInfo* C = this; C; C = C->FParent)
    for (const auto& Property : C->OwnProperties())
      if (SameTextAscii(Property->Name(), AName)) return Property.get();
  return nullptr;
}

// Factory() runs the describe step first, so a factory set in the describe body is seen.
std::unique_ptr<TObject> TClassInfo::CreateInstance(TComponent* AOwner) const {
  const TClassFactory Make = Factory();
  return Make ? Make(AOwner) : nullptr;
}

// --- property paths ----------------------------------------------------------------

namespace {

// The type at the end of a path and its byte offset from the start of the property's record.
struct TFieldLocation {
  // A static type descriptor.
  const TTypeInfo* Type;
  std::size_t Offset;
};

// Offsets add up along the fields. With Max at 12 in the outer record and Y at 4 in Max, "Max.Y"
// lies at 16. With no fields it gives the property's own type at offset 0.
TFieldLocation LocateField(const TPropertyPath& APath) {
  TFieldLocation L{APath.Property->TypeInfo(), 0};
  for (const TRecordField* Field : APath.Fields) {
    L.Type = Field->Type;
    L.Offset += Field->Offset;
  }
  return L;
}

} // namespace

const TTypeInfo* TPropertyPath::TypeInfo() const { return LocateField(*this).Type; }

namespace {

// Throws EPropertyError when the guarded object is gone, before any accessor is called.
TObject* LiveInstance(const TPropertyPath& APath) {
  TObject* Instance = APath.Instance.Get();
  if (!Instance)
    throw EPropertyError(fmt::format("The object of property {} is gone", APath.Property->Name()));
  return Instance;
}

} // namespace

// The getter returns the whole record, and the field is decoded from it; RecordData throws if the
// getter returned no record.
TValue TPropertyPath::GetValue() const {
  TObject* Instance = LiveInstance(*this);
  TValue Value = Property->GetValue(Instance);
  if (Fields.empty()) return Value;
  const TFieldLocation L = LocateField(*this);
  return TValue::FromBytes(L.Type, static_cast<const unsigned char*>(Value.RecordData()) + L.Offset);
}

void TPropertyPath::SetValue(const TValue& AValue) const {
  TObject* Instance = LiveInstance(*this);
  if (Fields.empty()) {
    Property->SetValue(Instance, AValue);
    return;
  }
  // Checked before the getter runs, so a read-only record fails without reading.
  if (!Property->Writable()) throw EPropertyError(fmt::format("Property {} is read-only", Property->Name()));
  const TValue Record = Property->GetValue(Instance);
  TValue::TRecordBytes Bytes{};
  // Copies the current record into a zeroed buffer; StoreAs then applies the assignment rules to
  // just the field's bytes.
  std::memcpy(Bytes.Bytes, Record.RecordData(), Record.TypeInfo()->Size());
  const TFieldLocation L = LocateField(*this);
  AValue.StoreAs(L.Type, Bytes.Bytes + L.Offset);
  Property->SetValue(Instance, TValue::FromBytes(Record.TypeInfo(), Bytes.Bytes));
}

// Splits on every dot and keeps empty segments, so "A..B" looks up an empty name.
std::optional<TPropertyPath> ResolvePropertyPath(TObject* ARoot, std::string_view APath) {
  if (!ARoot || APath.empty()) return std::nullopt;
  std::vector<std::string_view> Segments;
  for (std::size_t Start = 0;;) {
    const std::size_t Dot = APath.find('.', Start);
    Segments.push_back(APath.substr(Start, Dot == std::string_view::npos ? std::string_view::npos : Dot - Start));
    if (Dot == std::string_view::npos) break;
    Start = Dot + 1;
  }
  TObject* Current = ARoot;
  for (std::size_t I = 0; I < Segments.size(); ++I) {
    // ClassType() is the object's actual class, so properties of derived classes are found.
    const TPropertyInfo* Property = Current->ClassType()->FindProperty(Segments[I]);
    if (!Property) return std::nullopt;
    // The last segment always ends the walk, even when it names a class or record property.
    if (I + 1 == Segments.size()) return TPropertyPath{Current, Property, {}};
    if (Property->Kind() == TTypeKind::tkClass) {
      // Descends through the getter's current object; a null object ends the walk with nullopt.
      Current = Property->GetValue(Current).AsObject();
      if (!Current) return std::nullopt;
      continue;
    }
    if (Property->Kind() != TTypeKind::tkRecord) return std::nullopt;
    // The rest of the path names fields of the record, record by record.
    TPropertyPath Result{Current, Property, {}};
    const TTypeInfo* Type = Property->TypeInfo();
    for (std::size_t J = I + 1; J < Segments.size(); ++J) {
      const TRecordInfo* Record = Type->RecordInfo();
      const TRecordField* Field = Record ? Record->FindField(Segments[J]) : nullptr;
      // A static array field cannot be addressed. A field of a non-record type has no RecordInfo,
      // so a path continuing past it fails.
      if (!Field || Field->Count != 1) return std::nullopt;
      Result.Fields.push_back(Field);
      Type = Field->Type;
    }
    return Result;
  }
  return std::nullopt;
}

} // namespace Vorlane
