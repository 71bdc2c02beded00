/*
 * Tests the text forms that read and write points, vectors, colours, quaternions, matrices, number
 * arrays and flag sets, and also identifier clean-up, component naming and the copy of mesh
 * buffers into mesh data. Readers get malformed, short, surplus and out-of-range input and are
 * expected to put zero where a part cannot be read, never to fail. Writers are checked for fixed
 * decimal counts and separators, and several cases write a value and read it back. The locale test
 * runs under a decimal-comma locale and compares only after the guard has restored the previous
 * one. Name tests build owner trees, a global registration and a name hook, and undo the
 * registration and the hook before they end.
 */
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.LocaleGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <numeric>
#include <string>

using namespace Vorlane;

namespace {

// Compares points through their printed components, so a failing case shows all three numbers
// rather than an opaque object.
std::string ToText(const TPoint3D& P) { return testing::PrintToString(std::vector<float>{P.X, P.Y, P.Z}); }

} // namespace

TEST(TextForm, ReadsRecordsNeverFailing) {
  struct TCase {
    const char* Text;
    TPoint3D Expected;
  };
  // Taken together these cases give the reading rule: if the text holds a comma, it is split only
  // at commas, otherwise only at spaces. Each non-empty part fills the next component, an
  // unreadable part gives 0, and components left over stay 0. Inside a comma part, surrounding
  // spaces, tabs and newlines are accepted, as the " -1.5E1 ,\t+.25\n, 3." case shows.
  const TCase Cases[] = {
      {"1, 2, 3", {1, 2, 3}},
      {"1 2 3", {1, 2, 3}},
      {"1,5", {1, 5, 0}},           // a comma separates, it is never a decimal point
      {"1, 2 3", {1, 0, 0}},        // with a comma present, "2 3" is one part and no number
      {"  4   5  ", {4, 5, 0}},     // runs of blanks give empty parts, which are skipped
      {"1\t2\t3", {0, 0, 0}},       // tabs never separate
      {"a 2 3", {0, 2, 3}},         // an unreadable part still takes its component
      {"1e40 1 1", {0, 1, 1}},      // beyond the single range
      {"1 2 3 4 5", {1, 2, 3}},     // surplus numbers are dropped
      {"", {0, 0, 0}},
      {",,", {0, 0, 0}},
      {" -1.5E1 ,\t+.25\n, 3.", {-15, 0.25f, 3}},
      {"1,,2", {1, 2, 0}},          // empty parts take no component
      {"nan inf 2", {0, 0, 2}},
      {"1,000 2", {1, 0, 0}},       // no thousands separators
  };
  for (const auto& C : Cases) {
    // Names the failing input in the gtest output, since all cases share one assertion.
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(ToText(StrToPoint3D(C.Text)), ToText(C.Expected));
  }
}

TEST(TextForm, RecordsFillComponentsInOrder) {
  // Missing components are 0 even for W, which is not set to 1: "1 2" gives {1, 2, 0, 0}.
  EXPECT_EQ(StrToVector3D("1 2"), (TVector3D{1, 2, 0, 0}));
  EXPECT_EQ(StrToVector3D("1,2,3,4,5"), (TVector3D{1, 2, 3, 4}));
  EXPECT_EQ(StrToAlphaColorF("1 2 3"), (TAlphaColorF{1, 2, 3, 0}));
  EXPECT_EQ(StrToPointF("0.5, -2"), (TPointF{0.5f, -2}));
  // The first three numbers fill the imaginary part and the fourth the real part, the order the
  // matching writer uses.
  const TQuaternion3D Q = StrToQuaternion3D("1 2 3 4");
  EXPECT_EQ(Q.ImagPart, (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Q.RealPart, 4);
}

TEST(TextForm, WritesFixedDecimals) {
  // Seven decimals are always written and the default separator is a space.
  EXPECT_EQ(Point3DToStr({1, -0.5f, 2}), "1.0000000 -0.5000000 2.0000000");
  EXPECT_EQ(Point3DToStr({1, -0.5f, 2}, ','), "1.0000000,-0.5000000,2.0000000");
  // Colours get four decimals, and the boolean chooses whether alpha is written as a fourth
  // number.
  EXPECT_EQ(AlphaColorFToStr({1, 0, 0, 1}, true, ' '), "1.0000 0.0000 0.0000 1.0000");
  EXPECT_EQ(AlphaColorFToStr({1, 0.5f, 0.25f, 1}, false, ' '), "1.0000 0.5000 0.2500");
  // Values are rounded, not cut: 0.12345678 becomes 0.1234568.
  EXPECT_EQ(PointFToStr({0.12345678f, 1234567.0f}), "0.1234568 1234567.0000000");
  EXPECT_EQ(Vector3DToStr({0, 0, 0, 1}), "0.0000000 0.0000000 0.0000000 1.0000000");
  EXPECT_EQ(Quaternion3DToStr({{1, 2, 3}, 4}), "1.0000000 2.0000000 3.0000000 4.0000000");
  // A negative value that rounds to zero is written without a minus sign, 1E20f is written with
  // every digit of the float value, and 0.00000006 rounds up to the seventh decimal.
  EXPECT_EQ(Point3DToStr({-1E-9f, 1E20f, 0.00000006f}), "0.0000000 100000002004087734272.0000000 0.0000001");
}

TEST(TextForm, ReadsMatrices) {
  // Text with no numbers yields the identity matrix, but any number at all starts from an all-zero
  // matrix.
  EXPECT_EQ(StrToMatrix3D(""), TMatrix3D::Identity());
  EXPECT_EQ(StrToMatrix3D("   "), TMatrix3D::Identity());

  // Only m11 is set, so the diagonal stays zero apart from the single number read.
  TMatrix3D Only{};
  Only.m11 = 2;
  EXPECT_EQ(StrToMatrix3D("2"), Only);

  std::string Twenty;
  for (int I = 1; I <= 20; ++I)
    Twenty += std::to_string(I) + " ";
  const TMatrix3D First16{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Numbers fill the matrix row by row, and any numbers after the sixteenth are dropped.
  EXPECT_EQ(StrToMatrix3D(Twenty), First16);
  // Translation is the 13th to 15th number.
  EXPECT_EQ(StrToMatrix3D(Twenty).m42, 14);
}

TEST(TextForm, MatrixRoundTripsToSevenDecimals) {
  const TMatrix3D M{0.1234567f, -2.5f, 3, 4e-7f, 5, 6, 7, 8, 9, 10, 11, 12, 13.75f, -14, 15, 1};
  const std::string Text = Matrix3DToStr(M);
  // The first three entries take 10, 11 and 10 characters with their trailing spaces, 31 in all.
  EXPECT_EQ(Text.substr(0, 31), "0.1234567 -2.5000000 3.0000000 ");
  const TMatrix3D Back = StrToMatrix3D(Text);
  // A tolerance of 5E-8 is half a unit in the seventh decimal, the finest step the writer keeps.
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C)
      EXPECT_NEAR(Back.Get(R, C), M.Get(R, C), 5E-8) << R << "," << C;

  // With a builder the writer appends to it and returns the builder's whole text, so the "M="
  // prefix appears in both.
  std::string Builder = "M=";
  EXPECT_EQ(Matrix3DToStr(TMatrix3D::Identity(), &Builder, ','),
            "M=1.0000000,0.0000000,0.0000000,0.0000000,0.0000000,1.0000000,0.0000000,0.0000000,"
            "0.0000000,0.0000000,1.0000000,0.0000000,0.0000000,0.0000000,0.0000000,1.0000000");
  EXPECT_EQ(Builder.substr(0, 11), "M=1.0000000");
}

TEST(TextForm, ReadsArraysAtBlanksOnly) {
  std::vector<std::int32_t> Many(300);
  // 300 values from -150 to 149, covering negative, zero and positive numbers in one round trip.
  std::iota(Many.begin(), Many.end(), -150);
  const std::string ManyText = IntArrayToStr(Many);
  EXPECT_EQ(StrToIntArray(ManyText), Many);

  // Arrays split only at blanks, even if a comma is present, so "1,2" is one unreadable part
  // giving 0.
  EXPECT_EQ(StrToIntArray("1,2 3"), (std::vector<std::int32_t>{0, 3}));
  // Runs of blanks are skipped, 2147483648 overflows int32 and gives 0, and neither "1.5" nor "x"
  // is an integer.
  EXPECT_EQ(StrToIntArray(" +7  -8 2147483648 1.5 x "), (std::vector<std::int32_t>{7, -8, 0, 0, 0}));
  EXPECT_TRUE(StrToIntArray("").empty());
  EXPECT_TRUE(StrToIntArray("   ").empty());

  EXPECT_EQ(StrToSingleArray("1.5 -2e2 abc"), (std::vector<float>{1.5f, -200, 0}));
  // Bytes keep the low eight bits of an int32 reading: 256 gives 0 and -1 gives 255.
  EXPECT_EQ(StrToByteArray("256 -1 7"), (std::vector<std::uint8_t>{0, 255, 7}));
  // 4294967295 fails as an int32 and gives 0 before any truncation, while 513 = 2 * 256 + 1 gives
  // 1.
  EXPECT_EQ(StrToByteArray("4294967295 513"), (std::vector<std::uint8_t>{0, 1}));

  // Numbers are taken three at a time, and the seventh one, which cannot fill a point, is dropped.
  const auto Points = StrToPoint3DArray("1 2 3 4 5 6 7");
  ASSERT_EQ(Points.size(), 2u);
  EXPECT_EQ(Points[1], (TPoint3D{4, 5, 6}));
  // Fewer than three numbers give no point at all, not one partly filled point.
  EXPECT_TRUE(StrToPoint3DArray("1 2").empty());
}

TEST(TextForm, WritesArrays) {
  EXPECT_EQ(IntArrayToStr(std::vector<std::int32_t>{1, -2, 3}, ','), "1,-2,3");
  EXPECT_EQ(IntArrayToStr({}), "");
  EXPECT_EQ(SingleArrayToStr(std::vector<float>{0.5f, -1}), "0.5000000 -1.0000000");
  EXPECT_EQ(SingleArrayToStr({}), "");

  const std::uint8_t Bytes[] = {1, 2, 3, 255};
  // Every byte, including the last, is followed by the separator.
  EXPECT_EQ(ByteArrayToStr(Bytes, 3), "1 2 3 ");
  EXPECT_EQ(ByteArrayToStr(Bytes, 4), "1 2 3 255 ");
  EXPECT_EQ(ByteArrayToStr(Bytes, 0), "");
  // A negative count or a null pointer gives empty text, as a count of zero does.
  EXPECT_EQ(ByteArrayToStr(Bytes, -1), "");
  EXPECT_EQ(ByteArrayToStr(nullptr, 3), "");
  // The trailing separator reads back as an empty part and is skipped, so the four bytes come back
  // unchanged.
  EXPECT_EQ(StrToByteArray(ByteArrayToStr(Bytes, 4)), (std::vector<std::uint8_t>{1, 2, 3, 255}));

  const std::vector<TPoint3D> Points{{1, 2, 3}, {-4, 5, 6}};
  // The separator passed goes between points, and the components inside each point are always
  // separated by spaces.
  EXPECT_EQ(Point3DArrayToStr(Points, ','), "1.0000000 2.0000000 3.0000000,-4.0000000 5.0000000 6.0000000");
  EXPECT_EQ(Point3DArrayToStr({}), "");
  // With a space as the point separator the text is a plain list of numbers that the array reader
  // splits back into triples.
  EXPECT_EQ(StrToPoint3DArray(Point3DArrayToStr(Points, ' ')), Points);
}

TEST(TextForm, WritesAndReadsSets) {
  // The written order does not follow the order given, only which flags are in the set.
  EXPECT_EQ(TextureFlippingToStr({TTextureFlipping::Horizontal, TTextureFlipping::Vertical}), "Vertical,Horizontal");
  EXPECT_EQ(TextureFlippingToStr({}), "");
  EXPECT_EQ(VertexFormatsToStr({}), "");
  EXPECT_EQ(VertexFormatsToStr({TVertexFormat::Tangent, TVertexFormat::Vertex, TVertexFormat::ColorF2}),
            "Vertex,ColorF2,Tangent");

  struct TCase {
    const char* Text;
    TVertexFormats Expected;
  };
  // Set names are matched without regard to case, unknown names and empty parts are ignored, and
  // only a comma separates, so "BiNormal;Tangent" is one unknown name.
  const TCase Cases[] = {
      {"vertex,NORMAL", {TVertexFormat::Vertex, TVertexFormat::Normal}},
      {"Vertex,Foo", {TVertexFormat::Vertex}},
      {"Vertex, Normal", {TVertexFormat::Vertex}}, // parts are not trimmed
      {"", {}},
      {",,TexCoord3,", {TVertexFormat::TexCoord3}},
      {"BiNormal;Tangent", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(StrToVertexFormats(C.Text), C.Expected);
  }
  // The part " Horizontal" keeps its leading space and so matches no flag.
  EXPECT_EQ(StrToTextureFlipping("Vertical, Horizontal"), TTextureFlippings{TTextureFlipping::Vertical});
  EXPECT_EQ(StrToTextureFlipping("horizontal,VERTICAL"),
            (TTextureFlippings{TTextureFlipping::Vertical, TTextureFlipping::Horizontal}));
}

TEST(TextForm, SanitizesIdentifiersPerUtf16Unit) {
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  // Each character that cannot appear in an identifier becomes one underscore per UTF-16 unit, and
  // a leading digit gets an underscore put in front, while "_9" already starts validly and stays.
  const TCase Cases[] = {
      {"2nd bone-A", "_2nd_bone_A"}, {"", ""},          {"Bone_01", "Bone_01"},
      {"Kn\xC3\xB6" "chel", "Kn_chel"}, // one unit
      {"a\xF0\x9F\x98\x80" "b", "a__b"}, // outside the basic plane: two units
      {"9", "_9"},                   {"_9", "_9"},      {"x.y:z", "x_y_z"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(SanitizeIdentifier(C.Text), C.Expected);
  }
}

TEST(TextForm, StringByteLengthCountsUtf16Units) {
  // Two bytes are counted per UTF-16 unit: "abc" gives 6, a sequence forming one unit gives 2 and
  // one forming two units gives 4.
  EXPECT_EQ(StringByteLength("abc"), 6);
  EXPECT_EQ(StringByteLength(""), 0);
  EXPECT_EQ(StringByteLength("\xC3\xB6"), 2);
  EXPECT_EQ(StringByteLength("\xF0\x9F\x98\x80"), 4);
}

// The text form is a file format: a user's locale with a decimal comma must not
// change what is written or how it is read.
TEST(TextForm, IgnoresTheUsersLocale) {
  // Results are stored outside the block and compared after the guard has gone, so a failure
  // message is formatted under the restored locale.
  std::string Point, Color, Floats, Ints;
  TPoint3D Read;
  std::vector<float> ReadArray;
  TMatrix3D Matrix;
  {
    // The guard sets the decimal-comma locale for this block and restores the previous one when it
    // is destroyed.
    const Testing::TLocaleGuard German(Testing::DecimalCommaLocale);
    // Stops the test when the locale is not installed, since every later check would then prove
    // nothing.
    ASSERT_TRUE(German.Active()) << Testing::MissingLocaleMessage;
    // Confirms that the global C++ locale really uses a comma before anything is written or read.
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    Point = Point3DToStr({1.5f, -0.25f, 1234567});
    Color = AlphaColorFToStr({0.5f, 0, 1, 1});
    Floats = SingleArrayToStr(std::vector<float>{1000.5f});
    Ints = IntArrayToStr(std::vector<std::int32_t>{1234567});
    Read = StrToPoint3D("1.5 -0.25 2e3");
    // Even under this locale "1,5" is one unreadable part giving 0, not 1.5.
    ReadArray = StrToSingleArray("1.5 1,5");
    Matrix = StrToMatrix3D(Matrix3DToStr(TMatrix3D::CreateScaling({0.5f, 1.5f, 2.5f})));
  }
  EXPECT_EQ(Point, "1.5000000 -0.2500000 1234567.0000000");
  EXPECT_EQ(Color, "0.5000 0.0000 1.0000 1.0000");
  EXPECT_EQ(Floats, "1000.5000000");
  // No digit grouping is written, whatever the locale provides.
  EXPECT_EQ(Ints, "1234567");
  EXPECT_EQ(Read, (TPoint3D{1.5f, -0.25f, 2000}));
  EXPECT_EQ(ReadArray, (std::vector<float>{1.5f, 0}));
  EXPECT_EQ(Matrix, TMatrix3D::CreateScaling({0.5f, 1.5f, 2.5f}));
}

namespace {

// Creates a child owned by AOwner and names it, so that the name is listed among the owner's
// components.
TComponent* AddNamed(TComponent* AOwner, const std::string& AName) {
  TComponent* Child = CreateOwned<TComponent>(AOwner);
  Child->SetName(AName);
  return Child;
}

// Installs a global name hook for the scope of a test.
struct THookScope {
  // The hook is global, so it is reset to an empty hook on destruction to keep later tests from
  // seeing it.
  explicit THookScope(TGlobalNameCheckHook AHook) { SetGlobalNameCheckHook(std::move(AHook)); }
  ~THookScope() { SetGlobalNameCheckHook({}); }
};

} // namespace

// Root owns "Light", "Light_1" and "Child", and Child owns the unnamed Grandchild, giving a
// three-level owner chain.
TEST(ComponentNames, AppendsSuffixUntilFreeAlongTheOwnerChain) {
  auto Root = Create<TComponent>(nullptr);
  AddNamed(Root.get(), "Light");
  AddNamed(Root.get(), "Light_1");
  TComponent* Child = AddNamed(Root.get(), "Child");
  TComponent* Grandchild = CreateOwned<TComponent>(Child);

  // The suffix is added to the last candidate, not counted up: "Light" is taken, "Light_1" is
  // taken, so "Light_1_1" is the answer.
  EXPECT_EQ(MakeUniqueComponentName(Root.get(), "Light"), "Light_1_1");
  // Grandchild's own owner has no such name, but the check goes up to Root, where "Light" and
  // "Light_1" clash.
  EXPECT_EQ(MakeUniqueComponentName(Grandchild, "light"), "light_1_1"); // names compare without case
  EXPECT_EQ(MakeUniqueComponentName(Grandchild, "Camera"), "Camera");
  // "Child" is listed in Root's components, which the search reaches from Grandchild.
  EXPECT_FALSE(IsComponentNameFree(Grandchild, "Child"));
  EXPECT_TRUE(IsComponentNameFree(nullptr, "Light"));
  // Without an owner nothing clashes, but the name is still cleaned up as an identifier.
  EXPECT_EQ(MakeUniqueComponentName(nullptr, "2nd bone"), "_2nd_bone");
}

TEST(ComponentNames, OwnerlessObjectsSearchTheirParents) {
  auto Scene = Create<TFmxObject>(nullptr);
  AddNamed(Scene.get(), "Joint");
  auto Loose = Create<TFmxObject>(nullptr);
  EXPECT_EQ(MakeUniqueComponentName(Loose.get(), "Joint"), "Joint");
  // Once parented, the ownerless object checks its parent's names and finds "Joint" taken.
  Loose->SetParent(Scene.get());
  EXPECT_EQ(MakeUniqueComponentName(Loose.get(), "Joint"), "Joint_1");
  // With an owner, the owner's answer is final and the parent is not asked.
  auto Owner = Create<TComponent>(nullptr);
  TFmxObject* Owned = CreateOwned<TFmxObject>(Owner.get());
  Owned->SetParent(Scene.get());
  EXPECT_TRUE(IsComponentNameFree(Owned, "Joint"));
  Owned->SetParent(nullptr);
}

// The form is registered as a global component, so its name clashes for any owner and also for
// none.
TEST(ComponentNames, GlobalComponentsAndTheHookComeFirst) {
  auto Root = Create<TComponent>(nullptr);
  AddNamed(Root.get(), "Bone");
  auto Form = Create<TComponent>(nullptr);
  Form->SetName("MainForm");
  RegisterGlobalComponent(Form.get());
  EXPECT_FALSE(IsComponentNameFree(nullptr, "mainform"));
  EXPECT_EQ(MakeUniqueComponentName(Root.get(), "MainForm"), "MainForm_1");
  // The registration is removed here, so later tests and the hook check below do not see
  // "MainForm".
  UnregisterGlobalComponent(Form.get());

  // The hook's answer is final: the owner's "Bone" no longer counts.
  const THookScope Hook([](const std::string& AName) { return AName != "Bone_1"; });
  EXPECT_TRUE(IsComponentNameFree(Root.get(), "Bone"));
  // The hook rejects only "Bone_1", so one suffix more is added, as with owner clashes.
  EXPECT_EQ(MakeUniqueComponentName(nullptr, "Bone_1"), "Bone_1_1");
}

TEST(MeshDataCopy, CopiesVertexBufferAlwaysAndIndexBufferOnlyWithData) {
  // A null mesh is checked first, before either buffer is touched.
  DirtyHackApplyMeshDataBuffers(nullptr, nullptr, nullptr); // no mesh data: nothing happens

  TVertexBuffer Vertices({TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 3);
  Vertices.SetVertices(2, {1, 2, 3});
  Vertices.SetTexCoord0(1, {0.5f, 0.25f});
  TIndexBuffer Indices(3, TIndexFormat::UInt16);
  Indices.SetIndices(2, 7);

  TMeshData Mesh;
  // The format, length and contents of both buffers are copied into the mesh.
  DirtyHackApplyMeshDataBuffers(&Mesh, &Vertices, &Indices);
  EXPECT_EQ(Mesh.VertexBuffer().Format(), Vertices.Format());
  EXPECT_EQ(Mesh.VertexBuffer().Length(), 3);
  EXPECT_EQ(Mesh.VertexBuffer().Vertices(2), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Mesh.VertexBuffer().TexCoord0(1), (TPointF{0.5f, 0.25f}));
  EXPECT_EQ(Mesh.IndexBuffer().Length(), 3);
  EXPECT_EQ(Mesh.IndexBuffer().Format(), TIndexFormat::UInt16);
  EXPECT_EQ(Mesh.IndexBuffer().Indices(2), 7u);

  // A vertex buffer without data still brings its format; an empty index buffer
  // leaves the mesh's indices alone.
  const TVertexBuffer Empty({TVertexFormat::Vertex, TVertexFormat::Normal}, 0);
  const TIndexBuffer NoIndices(0);
  // The vertex buffer is applied even at length 0, and an index buffer is applied only when it has
  // data.
  DirtyHackApplyMeshDataBuffers(&Mesh, &Empty, &NoIndices);
  EXPECT_EQ(Mesh.VertexBuffer().Format(), Empty.Format());
  EXPECT_EQ(Mesh.VertexBuffer().Length(), 0);
  EXPECT_EQ(Mesh.IndexBuffer().Length(), 3);

  // Null buffers change nothing, so the indices copied earlier are still there.
  DirtyHackApplyMeshDataBuffers(&Mesh, nullptr, nullptr);
  EXPECT_EQ(Mesh.IndexBuffer().Indices(2), 7u);
}
