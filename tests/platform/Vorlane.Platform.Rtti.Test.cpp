/*
 * Exercises the reflection layer through small test classes, starting with TValue conversions that
 * accept only exact or lossless pairings and record and enum type info. It also covers per-class
 * property tables listed base first and found ignoring case, and dotted property paths that step
 * through object-typed properties and end in fields of record values. Each class is declared with
 * VORLANE_CLASS and gets its table from VORLANE_DEFINE_CLASS, where the order of the builder calls
 * is the order the properties are listed in. TTestSphere is the only one of these classes that
 * registers a factory, so only it can be built by CreateInstance.
 */
#include "Vorlane.Platform.Rtti.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Vorlane {

// Reflected field by field through VORLANE_RECORD_TYPEINFO, so a path such as Position.Point.Z can
// end in one of its fields.
struct TTestPoint {
  float X = 0, Y = 0, Z = 0;
};
// Nests two TTestPoint records, which gives two-level record paths like Bounds.Max.Y.
struct TTestBox {
  TTestPoint Min, Max;
};

enum class TTestShade { tsFlat, tsSmooth, tsToon };
// Names are given in declaration order; EnumNames returns them in this order, and tsToon has
// ordinal 2.
VORLANE_ENUM_TYPEINFO(TTestShade, "tsFlat", "tsSmooth", "tsToon")

VORLANE_RECORD_TYPEINFO(TTestPoint, X, Y, Z)
VORLANE_RECORD_TYPEINFO(TTestBox, Min, Max)

/// A sub-object reached through a class-typed property, like a control's Position.
class TTestPosition : public TPersistent {
  VORLANE_CLASS(TTestPosition, TPersistent)
  float X() const { return FPoint.X; }
  void SetX(float AValue) { FPoint.X = AValue; }
  TTestPoint Point() const { return FPoint; }
  // Replaces the whole record; a path write to one field of Point still leaves the other fields as
  // they were.
  void SetPoint(TTestPoint AValue) { FPoint = AValue; }

private:
  TTestPoint FPoint;
};

// Shape with one property of each kind the tests need: an owned sub-object, a null object, nested
// records, a float, a colour, an enum, a Boolean, a string, a read-only integer and two plain
// fields.
class TTestShape : public TComponent {
  VORLANE_CLASS(TTestShape, TComponent)
  using TComponent::TComponent;
  TTestPosition* Position() const { return FPosition.get(); }
  // Ignores its argument, so the object Position returns is always the one held in FPosition.
  void SetPosition(TTestPosition*) {}
  // Always null, so any path that steps through Missing, such as Missing.X, fails to resolve.
  TTestPosition* Missing() const { return nullptr; }
  TTestBox Bounds() const { return FBounds; }
  void SetBounds(TTestBox AValue) { FBounds = AValue; }
  float Opacity() const { return FOpacity; }
  void SetOpacity(float AValue) { FOpacity = AValue; }
  // Stored as a plain uint32. Because it is registered with AlphaColorTypeInfo, its property type
  // is named TAlphaColor, and it accepts an unsigned value but not a signed int.
  std::uint32_t Color() const { return FColor; }
  void SetColor(std::uint32_t AValue) { FColor = AValue; }
  TTestShade Shade() const { return FShade; }
  void SetShade(TTestShade AValue) { FShade = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue) { FVisible = AValue; }
  std::string Caption() const { return FCaption; }
  void SetCaption(std::string AValue) { FCaption = std::move(AValue); }
  // Fixed at 7 and registered with ReadOnly, so the property reads 7, is not Writable, and writing
  // it throws EPropertyError.
  int Count() const { return 7; }
  // A public data member with no getter or setter; VORLANE_FIELD_PROPERTY exposes it, and a path
  // like LocalMatrix.m41 writes into it directly.
  TMatrix3D LocalMatrix = TMatrix3D::Identity(); // a plain field
  std::int32_t Weight = 3;                       // a plain field

private:
  // Owned by the shape; Position hands out the raw pointer, which stays valid as long as the shape
  // does.
  std::unique_ptr<TTestPosition> FPosition = std::make_unique<TTestPosition>();
  TTestBox FBounds{};
  float FOpacity = 1;
  std::uint32_t FColor = 0xFF112233u;
  TTestShade FShade = TTestShade::tsSmooth;
  bool FVisible = true;
  std::string FCaption;
};

/// Redeclares Opacity: the property keeps the base position.
class TTestSphere : public TTestShape {
  VORLANE_CLASS(TTestSphere, TTestShape)
  using TTestShape::TTestShape;
  int Slices() const { return FSlices; }
  void SetSlices(int AValue) { FSlices = AValue; }
  // ReadOnly accepts this non-const getter; it returns the same object as Position, so Pivot.X
  // writes the shape's own position.
  TTestPosition* Pivot() { return Position(); } // a getter that is not const

private:
  int FSlices = 16;
};

// Point is a record property, so paths go through TTestPosition's Point into X, Y or Z.
VORLANE_DEFINE_CLASS(TTestPosition, "Vorlane.Tests") {
  VORLANE_PROPERTY(X);
  VORLANE_PROPERTY(Point);
}

// The chain registers properties in the order written, after the inherited Name and Tag; the two
// field properties follow Count because their macros come after the chain.
VORLANE_DEFINE_CLASS(TTestShape, "Vorlane.Tests") {
  B.Property("Position", &TTestShape::Position, &TTestShape::SetPosition)
      .ReadOnly("Missing", &TTestShape::Missing)
      .Property("Bounds", &TTestShape::Bounds, &TTestShape::SetBounds)
      .Property("Opacity", &TTestShape::Opacity, &TTestShape::SetOpacity)
      .Property("Color", &TTestShape::Color, &TTestShape::SetColor, TMemberVisibility::mvPublished,
                AlphaColorTypeInfo())
      .Property("Shade", &TTestShape::Shade, &TTestShape::SetShade)
      .Property("Visible", &TTestShape::Visible, &TTestShape::SetVisible)
      .Property("Caption", &TTestShape::Caption, &TTestShape::SetCaption, TMemberVisibility::mvPublic)
      .ReadOnly("Count", &TTestShape::Count);
  // mvPublic gives it the same visibility as Caption; Weight below uses the macro's default
  // visibility.
  VORLANE_FIELD_PROPERTY(LocalMatrix, TMemberVisibility::mvPublic);
  VORLANE_FIELD_PROPERTY(Weight);
}

/// A class that forgot its VORLANE_CLASS: it would report its parent's name.
class TTestForgotten : public TTestSphere {
public:
  using TTestSphere::TTestSphere;
};

// Registering "opacity" again with TTestShape's accessors replaces the inherited Opacity entry in
// its own slot. The listed name becomes lower-case while its place in the list stays that of the
// base.
VORLANE_DEFINE_CLASS(TTestSphere, "Vorlane.Tests") {
  B.Property("Slices", &TTestSphere::Slices, &TTestSphere::SetSlices)
      .Property("opacity", &TTestShape::Opacity, &TTestShape::SetOpacity)
      .ReadOnly("Pivot", &TTestSphere::Pivot);
  // Used by CreateInstance; TTestShape registers no factory, so its CreateInstance returns null.
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TTestSphere>(AOwner); });
}

namespace {

// TValue getters accept exact matches, integral floating values read as integers, and integers
// widened to floating point; every pairing in Refused throws EInvalidCast.
TEST(Rtti, ValueConversionsFollowTheCheckedRules) {
  EXPECT_EQ(TValue::From<int>(-5).AsInteger(), -5);
  EXPECT_EQ(TValue::From<std::int64_t>(1ll << 40).AsInt64(), 1ll << 40);
  // 3.0 has no fractional part, so it reads as the integer 3; the 2.5 below is refused instead of
  // being truncated.
  EXPECT_EQ(TValue::From(3.0).AsInteger(), 3);          // integral float
  EXPECT_DOUBLE_EQ(TValue::From(7).AsExtended(), 7.0);  // integer widens
  EXPECT_DOUBLE_EQ(TValue::From(0.5f).AsExtended(), 0.5);
  EXPECT_TRUE(TValue::From(true).AsBoolean());
  EXPECT_EQ(TValue::From(TTestShade::tsToon).AsOrdinal(), 2);
  EXPECT_EQ(TValue::From(std::string("abc")).AsString(), "abc");
  // A colour keeps its bits when read as an Integer.
  EXPECT_EQ(static_cast<std::uint32_t>(TValue::From<std::uint32_t>(0xFF102030u, AlphaColorTypeInfo()).AsInteger()),
            0xFF102030u);

  // Text, numbers and Booleans never convert into each other; fractions are not truncated.
  const auto Refused = {
      +[] { (void)TValue::From(2.5).AsInteger(); },
      +[] { (void)TValue::From(1e20).AsInt64(); },
      +[] { (void)TValue::From<std::int64_t>(1ll << 40).AsInteger(); },
      +[] { (void)TValue::From(std::string("1")).AsInteger(); },
      +[] { (void)TValue::From(1).AsString(); },
      +[] { (void)TValue::From(true).AsInteger(); },
      +[] { (void)TValue::From(1).AsBoolean(); },
      +[] { (void)TValue::From(std::string("x")).AsExtended(); },
      +[] { (void)TValue::From(1.0).AsOrdinal(); },
      +[] { (void)TValue().AsInteger(); },
      +[] { (void)TValue::From(1).AsType<std::int64_t>(); },
      +[] { (void)TValue::From(1.0).AsType<float>(); },
      +[] { (void)TValue::From(TTestPoint{}).AsType<TTestBox>(); },
  };
  // Unary + turns each captureless lambda into a plain function pointer, so Refused is one
  // initializer_list of that type. Every case must throw EInvalidCast, including an Int64 of 2^40
  // read as a 32-bit Integer and AsType asked for a type other than the stored one, even a wider
  // one.
  for (auto Case : Refused) EXPECT_THROW(Case(), EInvalidCast);
}

TEST(Rtti, ValuesKeepTheirTypeAndRecordsRoundTrip) {
  const TValue Empty;
  EXPECT_TRUE(Empty.IsEmpty());
  EXPECT_EQ(Empty.Kind(), TTypeKind::tkUnknown);
  EXPECT_EQ(Empty.AsObject(), nullptr);

  const TValue Point = TValue::From(TTestPoint{1, 2, 3});
  EXPECT_EQ(Point.Kind(), TTypeKind::tkRecord);
  // A record's type name is the C++ name given to VORLANE_RECORD_TYPEINFO.
  EXPECT_EQ(Point.TypeInfo()->Name(), "TTestPoint");
  EXPECT_TRUE(Point.IsType<TTestPoint>());
  EXPECT_FLOAT_EQ(Point.AsType<TTestPoint>().Z, 3);

  EXPECT_EQ(TValue::From(1.5f).TypeInfo()->Name(), "Single");
  EXPECT_EQ(TValue::From(1u).TypeInfo()->Name(), "Cardinal");
  // LongBoolTypeInfo gives a bool value its own type name while it still counts as Boolean, so
  // AsType<bool> reads it and the Visible property accepts it.
  const TValue LongBool = TValue::From(true, LongBoolTypeInfo());
  EXPECT_EQ(LongBool.TypeInfo()->Name(), "LongBool");
  EXPECT_TRUE(LongBool.TypeInfo()->IsBoolean());
  EXPECT_TRUE(LongBool.AsType<bool>());
  EXPECT_EQ(TypeInfo<TTestShade>()->EnumNames(), (std::vector<std::string>{"tsFlat", "tsSmooth", "tsToon"}));
  EXPECT_FALSE(TypeInfo<TTestShade>()->IsBoolean());
}

TEST(Rtti, ClassTablesListBaseFirstAndFindIgnoringCase) {
  const TClassInfo* Sphere = TTestSphere::StaticClassInfo();
  EXPECT_EQ(Sphere->QualifiedClassName(), "Vorlane.Tests.TTestSphere");
  EXPECT_EQ(Sphere->Parent(), TTestShape::StaticClassInfo());
  EXPECT_TRUE(Sphere->InheritsFrom(TComponent::StaticClassInfo()));
  EXPECT_FALSE(TComponent::StaticClassInfo()->InheritsFrom(Sphere));

  std::vector<std::string> Names;
  // Properties come base first: Name and Tag from TComponent, then TTestShape's in registration
  // order, then Slices and Pivot; the redeclared "opacity" sits where Opacity was.
  for (const TPropertyInfo* P : Sphere->GetProperties()) Names.push_back(P->Name());
  EXPECT_EQ(Names, (std::vector<std::string>{"Name", "Tag", "Position", "Missing", "Bounds", "opacity", "Color", "Shade",
                                             "Visible", "Caption", "Count", "LocalMatrix", "Weight", "Slices",
                                             "Pivot"}));

  EXPECT_EQ(Sphere->FindProperty("SLICES")->Name(), "Slices");
  // Lookup ignores case and reaches inherited entries, returning the very TPropertyInfo held by
  // the base class.
  EXPECT_EQ(Sphere->FindProperty("name"), TComponent::StaticClassInfo()->FindProperty("Name"));
  EXPECT_EQ(Sphere->FindProperty("Nope"), nullptr);
  EXPECT_FALSE(Sphere->FindProperty("Count")->Writable());
  EXPECT_EQ(Sphere->FindProperty("Caption")->Visibility(), TMemberVisibility::mvPublic);
  EXPECT_EQ(Sphere->FindProperty("Color")->TypeInfo()->Name(), "TAlphaColor");
  // A class-typed property's TypeInfo leads to the ClassInfo of the object it holds.
  EXPECT_EQ(Sphere->FindProperty("Position")->TypeInfo()->ClassInfo(), TTestPosition::StaticClassInfo());

  // Built by the factory registered for TTestSphere; the result is a TObject, hence the
  // static_cast below.
  const auto Made = Sphere->CreateInstance(nullptr);
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->ClassName(), "TTestSphere");
  auto PivotX = ResolvePropertyPath(Made.get(), "Pivot.X");
  ASSERT_TRUE(PivotX);
  // A double is written into the float X through the Pivot getter, narrowing just as the Opacity
  // write does later.
  PivotX->SetValue(TValue::From(2.0));
  EXPECT_FLOAT_EQ(static_cast<TTestSphere*>(Made.get())->Position()->X(), 2);
  EXPECT_EQ(TTestShape::StaticClassInfo()->CreateInstance(nullptr), nullptr);
}

TEST(Rtti, PropertiesReadAndWriteThroughValues) {
  TTestShape Shape(nullptr);
  const TClassInfo* Info = Shape.ClassType();
  Info->FindProperty("Opacity")->SetValue(&Shape, TValue::From(0.25)); // a Single narrows a double
  EXPECT_FLOAT_EQ(Shape.Opacity(), 0.25f);
  Info->FindProperty("Shade")->SetValue(&Shape, TValue::From(TTestShade::tsToon));
  EXPECT_EQ(Shape.Shade(), TTestShade::tsToon);
  Info->FindProperty("Visible")->SetValue(&Shape, TValue::From(false, LongBoolTypeInfo()));
  EXPECT_FALSE(Shape.Visible());
  // An unsigned value is accepted for the colour; the signed -1 in Refused is not.
  Info->FindProperty("Color")->SetValue(&Shape, TValue::From(0x80FFFFFFu));
  EXPECT_EQ(Shape.Color(), 0x80FFFFFFu);
  EXPECT_EQ(Info->FindProperty("Count")->GetValue(&Shape).AsInteger(), 7);

  // Each setter refuses a value of the wrong kind: an int for a float, for an enum, for a Boolean
  // or for the string, a signed int for the colour, a point for the box record, and an int for the
  // object property.
  const auto Refused = {
      +[](TTestShape& S) { S.ClassType()->FindProperty("Opacity")->SetValue(&S, TValue::From(1)); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Shade")->SetValue(&S, TValue::From(2)); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Visible")->SetValue(&S, TValue::From(1)); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Color")->SetValue(&S, TValue::From(-1)); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Caption")->SetValue(&S, TValue::From(1)); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Bounds")->SetValue(&S, TValue::From(TTestPoint{})); },
      +[](TTestShape& S) { S.ClassType()->FindProperty("Position")->SetValue(&S, TValue::From(1)); },
  };
  for (auto Case : Refused) EXPECT_THROW(Case(Shape), EInvalidCast);
  // Writing a read-only property fails with EPropertyError rather than EInvalidCast.
  EXPECT_THROW(Info->FindProperty("Count")->SetValue(&Shape, TValue::From(1)), EPropertyError);
}

TEST(Rtti, PathsDescendIntoObjectsAndEndInRecordFields) {
  TTestShape Shape(nullptr);
  Shape.Position()->SetPoint({1, 2, 3});

  // Segments match ignoring case; the resolved path's Instance is the sub-object that holds X, not
  // the shape.
  auto X = ResolvePropertyPath(&Shape, "position.x");
  ASSERT_TRUE(X);
  EXPECT_EQ(X->Instance, Shape.Position());
  EXPECT_FLOAT_EQ(X->GetValue().AsExtended(), 1);
  X->SetValue(TValue::From(4.5));
  EXPECT_FLOAT_EQ(Shape.Position()->X(), 4.5f);

  // The last segment names a field inside the record returned by Point, so the resolved TypeInfo
  // is that field's type, Single.
  auto Z = ResolvePropertyPath(&Shape, "Position.Point.Z"); // a field of a record property
  ASSERT_TRUE(Z);
  EXPECT_EQ(Z->TypeInfo()->Name(), "Single");
  EXPECT_FLOAT_EQ(Z->GetValue().AsExtended(), 3);
  Z->SetValue(TValue::From(9.0));
  EXPECT_FLOAT_EQ(Shape.Position()->Point().Z, 9);
  EXPECT_FLOAT_EQ(Shape.Position()->Point().X, 4.5f); // the rest of the record is kept

  auto MaxY = ResolvePropertyPath(&Shape, "Bounds.Max.Y"); // nested records
  ASSERT_TRUE(MaxY);
  MaxY->SetValue(TValue::From(2.0f));
  EXPECT_FLOAT_EQ(Shape.Bounds().Max.Y, 2);
  EXPECT_FLOAT_EQ(Shape.Bounds().Min.Y, 0);

  // A path may also stop at the record itself, whose value is then the whole TTestPoint.
  auto Point = ResolvePropertyPath(&Shape, "Position.Point");
  ASSERT_TRUE(Point);
  EXPECT_TRUE(Point->GetValue().IsType<TTestPoint>());

  // Each of these fails: an empty path or segment, an unknown name, a leading or trailing dot, a
  // step past a float or a string, a step through the null Missing object, and an unknown record
  // field.
  for (const char* Wrong : {"", "Nope", "Position.Nope", "Position.", ".Position", "Position.X.Y", "Opacity.X",
                            "Missing.X", "Bounds.Max.W", "Position..X", "Caption.Length"})
    EXPECT_FALSE(ResolvePropertyPath(&Shape, Wrong)) << Wrong;
  // Without a root object no path resolves.
  EXPECT_FALSE(ResolvePropertyPath(nullptr, "Position"));
}

// The declaration checks itself: the parent is the nearest reflected C++ base, and a
// class without its own VORLANE_CLASS is told apart (Create<T> refuses it at compile time).
static_assert(std::is_same_v<Detail::TNearestReflectedBase<TTestSphere>, TTestShape>);
static_assert(std::is_same_v<Detail::TNearestReflectedBase<TTestShape>, TComponent>);
static_assert(std::is_same_v<Detail::TNearestReflectedBase<TPersistent>, TObject>);
// TTestForgotten declares no class table of its own, so the nearest reflected base found for it is
// TTestSphere; DeclaresClassTable tells the two apart below.
static_assert(std::is_same_v<Detail::TNearestReflectedBase<TTestForgotten>, TTestSphere>);
static_assert(Detail::DeclaresClassTable<TTestSphere> && !Detail::DeclaresClassTable<TTestForgotten>);

TEST(Rtti, FieldPropertiesAndTheInstanceCheck) {
  TTestShape Shape(nullptr);
  // m41 is a field of the TMatrix3D record held by the LocalMatrix field property, so the write
  // goes straight into the member.
  auto M41 = ResolvePropertyPath(&Shape, "LocalMatrix.m41");
  ASSERT_TRUE(M41);
  M41->SetValue(TValue::From(5.0));
  EXPECT_FLOAT_EQ(Shape.LocalMatrix.m41, 5);
  // Only m41 changes; m11 keeps the identity matrix's 1.
  EXPECT_FLOAT_EQ(Shape.LocalMatrix.m11, 1);
  const TPropertyInfo* Weight = Shape.ClassType()->FindProperty("Weight");
  EXPECT_EQ(Weight->GetValue(&Shape).AsInteger(), 3);
  Weight->SetValue(&Shape, TValue::From(8));
  EXPECT_EQ(Shape.Weight, 8);
  // The int32 field refuses 1.5 just as the Integer getter does, instead of truncating it.
  EXPECT_THROW(Weight->SetValue(&Shape, TValue::From(1.5)), EInvalidCast);

#ifdef NDEBUG
  // Release builds have no instance check, so the test stops here without the cross-class cases.
  GTEST_SKIP() << "the instance check exists in debug builds only";
#else
  // A property used on an object of another class is refused instead of reading
  // the object at the wrong offsets.
  TTestPosition Position;
  const TPropertyInfo* Opacity = Shape.ClassType()->FindProperty("Opacity");
  // Opacity's entry belongs to TTestShape and a TTestPosition is not one, so both its getter and
  // setter throw, as does the field property Weight.
  EXPECT_THROW((void)Opacity->GetValue(&Position), EInvalidCast);
  EXPECT_THROW(Opacity->SetValue(&Position, TValue::From(1.0)), EInvalidCast);
  EXPECT_THROW((void)Weight->GetValue(&Position), EInvalidCast);
#endif
}

TEST(Rtti, ValueRecordsDescribeTheirFields) {
  const TRecordInfo* Matrix = TypeInfo<TMatrix3D>()->RecordInfo();
  ASSERT_NE(Matrix, nullptr);
  // Sixteen 4-byte floats give 64 bytes.
  EXPECT_EQ(Matrix->Size, 64u);
  ASSERT_EQ(Matrix->Fields.size(), 16u);
  // M43 is row 4, column 3: (4 - 1) * 4 + (3 - 1) = 14 floats in, which is byte 56.
  EXPECT_EQ(Matrix->FindField("M43")->Offset, 14 * sizeof(float));
  const TRecordInfo* Quaternion = TypeInfo<TQuaternion3D>()->RecordInfo();
  EXPECT_EQ(Quaternion->FindField("ImagPart")->Type, TypeInfo<TPoint3D>());
  // ImagPart is a TPoint3D of three 4-byte floats, so RealPart follows at byte 12.
  EXPECT_EQ(Quaternion->FindField("RealPart")->Offset, 12u);

  const TValue Color = TValue::From(TAlphaColorF{0.25f, 0.5f, 0.75f, 1});
  EXPECT_EQ(Color.TypeInfo()->Name(), "TAlphaColorF");
  // FromBytes reads a float out of the raw record bytes; offset 8 skips the first two floats and
  // lands on the third component, 0.75.
  EXPECT_FLOAT_EQ(TValue::FromBytes(TypeInfo<float>(), static_cast<const char*>(Color.RecordData()) + 8).AsExtended(),
                  0.75);
  // Record types must match exactly, so a TVector3D is not read as a TPoint3D.
  EXPECT_THROW((void)TValue::From(TVector3D{}).AsType<TPoint3D>(), EInvalidCast);
  EXPECT_EQ(TValue::From(TMatrix3D::Identity()).AsType<TMatrix3D>(), TMatrix3D::Identity());
}

} // namespace
} // namespace Vorlane
