#include "Vorlane.Platform.Controls3D.h"

#include "Vorlane.Platform.FmxObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

/// The least control that keeps a position: it counts the changes its position reports.
class TPositionedControl : public TFmxObject {
  VORLANE_CLASS(TPositionedControl, TFmxObject)
  explicit TPositionedControl(TComponent* AOwner) : TFmxObject(AOwner) {
    FPosition->OnChange = [this](TObject*) { ++Changes; };
  }
  TPosition3D* Position() const noexcept { return FPosition.get(); }
  void SetPosition(TPosition3D* AValue) { FPosition->Assign(AValue); }

  int Changes = 0;

private:
  std::unique_ptr<TPosition3D> FPosition = Create<TPosition3D>();
};

VORLANE_DEFINE_CLASS(TPositionedControl, "Vorlane.Tests") { VORLANE_PROPERTY(Position); }

namespace {

TEST(Position3D, AxesAreReadAndWrittenByPathThroughTheControl) {
  auto Control = Create<TPositionedControl>(nullptr);
  Control->Position()->SetPoint({1, 2, 3});
  Control->Changes = 0;

  const auto X = ResolvePropertyPath(Control.get(), "Position.X");
  ASSERT_TRUE(X);
  EXPECT_EQ(X->Instance, Control->Position());
  EXPECT_EQ(X->TypeInfo()->Name(), "Single");
  EXPECT_FLOAT_EQ(X->GetValue().AsExtended(), 1);
  X->SetValue(TValue::From(4.5));
  EXPECT_EQ(Control->Position()->Point(), (TPoint3D{4.5f, 2, 3}));
  EXPECT_EQ(Control->Changes, 1);

  // The public point is reachable too, field by field.
  const auto PointY = ResolvePropertyPath(Control.get(), "position.point.y");
  ASSERT_TRUE(PointY);
  PointY->SetValue(TValue::From(-1.0));
  EXPECT_EQ(Control->Position()->Y(), -1);
  EXPECT_EQ(Control->Changes, 2);

  // Only X, Y, Z are published; W is not a field of the point.
  std::vector<std::string> Published;
  for (const TPropertyInfo* Property : TPosition3D::StaticClassInfo()->GetProperties())
    if (Property->Visibility() == TMemberVisibility::mvPublished) Published.push_back(Property->Name());
  EXPECT_EQ(Published, (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_FALSE(ResolvePropertyPath(Control.get(), "Position.Point.W"));
  EXPECT_EQ(Control->Position()->QualifiedClassName(), "Vorlane.Platform.Controls3D.TPosition3D");
}

// A path and a value outlive their object: the value reads nil, and reading or
// writing through the path raises instead of reaching the freed object.
TEST(Position3D, APathOrValueKeptAfterItsObjectWentReachesNothing) {
  auto Control = Create<TPositionedControl>(nullptr);
  const auto X = ResolvePropertyPath(Control.get(), "Position.X");
  const auto Y = ResolvePropertyPath(Control.get(), "position.point.y");
  ASSERT_TRUE(X && Y);
  const TValue Position = TValue::From(Control->Position());
  ASSERT_EQ(Position.AsObject(), Control->Position());
  Control.reset();
  EXPECT_EQ(Position.AsObject(), nullptr);
  EXPECT_TRUE(Position.IsType<TPosition3D*>());
  EXPECT_EQ(Position.AsType<TPosition3D*>(), nullptr);
  for (const auto* Path : {&X, &Y}) {
    EXPECT_THROW((*Path)->GetValue(), EPropertyError);
    EXPECT_THROW((*Path)->SetValue(TValue::From(1.0)), EPropertyError);
  }
}

TEST(Position3D, AnAxisEventTakesPrecedenceAndEqualValuesRaiseNothing) {
  TPosition3D Position(TPoint3D{0, -1, 0});
  EXPECT_EQ(Position.DefaultValue(), (TPoint3D{0, -1, 0}));
  EXPECT_EQ(Position.Vector(), (TVector3D{0, -1, 0, 1}));
  std::string Log;
  Position.OnChange = [&](TObject* ASender) {
    EXPECT_EQ(ASender, &Position);
    Log += "c";
  };
  Position.OnChangeY = [&](TObject*) { Log += "y"; };

  Position.SetX(1);               // no X event: the general one
  Position.SetY(2);               // the Y event only
  Position.SetY(2);               // unchanged
  Position.SetPoint({1, 2, 0});   // unchanged
  Position.SetVector({1, 2, 5, 0});
  Position.SetPointNoChange({9, 9, 9});
  EXPECT_EQ(Log, "cyc");
  EXPECT_EQ(Position.Point(), (TPoint3D{9, 9, 9}));

  TPosition3D Copy;
  Copy.OnChange = [&](TObject*) { Log += "a"; };
  Copy.Assign(&Position);
  EXPECT_EQ(Copy.Point(), Position.Point());
  EXPECT_EQ(Log, "cyca");
  EXPECT_THROW(Copy.Assign(nullptr), EConvertError);
}

} // namespace
} // namespace Vorlane
