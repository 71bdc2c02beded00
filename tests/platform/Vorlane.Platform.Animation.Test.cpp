#include "Vorlane.Platform.Animation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {

/// A holder of a point, reached as an object-typed property.
class TAniPoint : public TPersistent {
  VORLANE_CLASS(TAniPoint, TPersistent)
  TPoint3D Point() const noexcept { return FPoint; }
  void SetPoint(TPoint3D AValue) noexcept { FPoint = AValue; }

private:
  TPoint3D FPoint;
};
VORLANE_DEFINE_CLASS(TAniPoint, "Vorlane.Tests") { VORLANE_PROPERTY(Point); }

class TAniTarget : public TFmxObject {
  VORLANE_CLASS(TAniTarget, TFmxObject)
  using TFmxObject::TFmxObject;
  TAniPoint* Position() const noexcept { return FPosition.get(); }
  float Opacity() const noexcept { return FOpacity; }
  void SetOpacity(float AValue) noexcept { FOpacity = AValue; }

private:
  std::unique_ptr<TAniPoint> FPosition = std::make_unique<TAniPoint>();
  float FOpacity = 1;
};
VORLANE_DEFINE_CLASS(TAniTarget, "Vorlane.Tests") {
  VORLANE_READONLY_PROPERTY(Position);
  VORLANE_PROPERTY(Opacity);
}

/// Refers to another target through an object-typed property.
class TAniLink : public TFmxObject {
  VORLANE_CLASS(TAniLink, TFmxObject)
  using TFmxObject::TFmxObject;
  TAniTarget* Link() const noexcept { return FLink; }
  void SetLink(TAniTarget* AValue) noexcept { FLink = AValue; }

private:
  TAniTarget* FLink = nullptr; // test only: each test frees the link after clearing it
};
VORLANE_DEFINE_CLASS(TAniLink, "Vorlane.Tests") { VORLANE_PROPERTY(Link); }

/// Records the normalised time of every step; may free another animation while ticking.
class TProbeAnimation : public TCustomPropertyAnimation {
  VORLANE_CLASS(TProbeAnimation, TCustomPropertyAnimation)
  using TCustomPropertyAnimation::TCustomPropertyAnimation;
  std::vector<float> Times;
  std::unique_ptr<TAnimation> Victim;

protected:
  void ProcessAnimation() override {
    Times.push_back(NormalizedTime());
    Victim.reset();
  }
};
VORLANE_DEFINE_CLASS(TProbeAnimation, "Vorlane.Tests") {}

namespace {

TEST(TAnimationEasing, StandardCurves) {
  using K = TInterpolationType;
  using A = TAnimationType;
  // Every curve starts at 0 and ends at 1.
  for (int Kind = 0; Kind <= static_cast<int>(K::Bounce); ++Kind)
    for (A Type : {A::In, A::Out, A::InOut}) {
      EXPECT_NEAR(InterpolateValue(static_cast<K>(Kind), Type, 0, 0, 1, 2), 0.0, 1e-3) << Kind;
      EXPECT_NEAR(InterpolateValue(static_cast<K>(Kind), Type, 2, 0, 1, 2), 1.0, 1e-3) << Kind;
    }
  struct TCase {
    K Kind;
    A Type;
    double Expected; // at half time
  } Cases[] = {
      {K::Linear, A::Out, 0.5},          {K::Quadratic, A::In, 0.25},  {K::Quadratic, A::Out, 0.75},
      {K::Cubic, A::In, 0.125},          {K::Cubic, A::Out, 0.875},    {K::Quartic, A::Out, 0.9375},
      {K::Quintic, A::InOut, 0.5},       {K::Sinusoidal, A::In, 1 - std::sqrt(0.5)},
      {K::Exponential, A::In, 0.03125},  {K::Circular, A::Out, std::sqrt(0.75)},
      {K::Back, A::In, -0.0876975},      {K::Bounce, A::Out, 0.765625}, {K::Bounce, A::InOut, 0.5},
  };
  for (const TCase& Case : Cases)
    EXPECT_NEAR(InterpolateValue(Case.Kind, Case.Type, 1, 0, 1, 2), Case.Expected, 1e-6)
        << static_cast<int>(Case.Kind) << "/" << static_cast<int>(Case.Type);
  EXPECT_EQ(InterpolateValue(K::Cubic, A::In, 1, 5, 1, 0), 5.0); // no duration: the start
}

TEST(TAnimation, TicksLoopsReversesAndFindsKeys) {
  TAniTarget Target(nullptr);
  TProbeAnimation Ani(nullptr);
  Ani.SetParent(&Target);
  Ani.SetPropertyName("Opacity");
  Ani.SetDuration(1);
  Ani.SetAutoReverse(true);
  Ani.Start();
  ASSERT_TRUE(Ani.Running());
  ASSERT_NE(AniThread(), nullptr);
  EXPECT_EQ(Ani.ResolvedProperty().Instance, &Target);
  for (int I = 0; I < 6; ++I)
    Ani.ProcessTick(0, 0.5f);
  // Up to the end, back once (no loop), then finished and off the timer.
  EXPECT_EQ(Ani.Times, (std::vector<float>{0, 0.5f, 1, 0.5f, 0}));
  EXPECT_FALSE(Ani.Running());
  EXPECT_TRUE(AniThread()->Animations().empty());

  TKeys Keys([] { return std::make_unique<TKey>(); });
  for (float Time : {0.0f, 0.5f, 0.5f, 1.0f})
    Keys.Add()->SetKey(Time);
  TKey* A = nullptr;
  TKey* B = nullptr;
  ASSERT_TRUE(Keys.FindKeys(0.5f, A, B));
  EXPECT_EQ(A, Keys.Items(0));
  EXPECT_EQ(B, Keys.Items(1));
  EXPECT_FALSE(Keys.FindKeys(1.5f, A, B));
  FreeAniThread();
}

TEST(TAnimation, ResolvesDottedPathsAndForgetsFreedTargets) {
  TAniTarget Root(nullptr);
  auto Child = std::make_unique<TAniTarget>(nullptr);
  Child->SetName("Light1");
  Child->SetParent(&Root);
  struct TCase {
    const char* Path;
    TObject* Instance;
    const char* Property;
  } Cases[] = {
      {"Position.Point", Root.Position(), "Point"},
      {"Light1.Position.Point", nullptr, nullptr}, // a child counts only with the whole rest as property
      {"light1.Opacity", Child.get(), "Opacity"},
      {"Opacity", &Root, "Opacity"},
      {"Missing.Point", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const TCase& Case : Cases) {
    const TAnimatedProperty Found = ResolveAnimatedProperty(&Root, Case.Path);
    EXPECT_EQ(Found.Instance, Case.Instance) << Case.Path;
    EXPECT_EQ(Found.Property ? Found.Property->Name() : "", Case.Property ? Case.Property : "") << Case.Path;
  }

  TProbeAnimation Ani(nullptr);
  Ani.SetParent(&Root);
  Ani.SetPropertyName("Light1.Opacity");
  ASSERT_TRUE(Ani.FindProperty());
  EXPECT_EQ(Ani.ResolvedPropertyName(), "Opacity");
  Child.reset();
  EXPECT_FALSE(Ani.ResolvedProperty());
}

// A property inside another component's part (reached through an object-typed
// property), or inside the parent's own part, goes with that component: an
// animation that outlives it holds nothing of it.
TEST(TAnimation, ForgetsAPropertyWhoseComponentIsFreedFirst) {
  auto Root = std::make_unique<TAniLink>(nullptr);
  auto Other = std::make_unique<TAniTarget>(nullptr);
  Root->SetLink(Other.get());
  auto Ani = std::make_unique<TProbeAnimation>(nullptr);
  Ani->SetParent(Root.get());
  Ani->SetPropertyName("Link.Position.Point");
  ASSERT_TRUE(Ani->FindProperty());
  EXPECT_EQ(Ani->ResolvedProperty().Instance, Other->Position());
  Root->SetLink(nullptr);
  Other.reset();
  EXPECT_FALSE(Ani->ResolvedProperty()) << "the freed target's position is not reachable";

  auto Parent = std::make_unique<TAniTarget>(nullptr);
  Ani->SetParent(Parent.get());
  Ani->SetPropertyName("Position.Point");
  ASSERT_TRUE(Ani->FindProperty());
  EXPECT_EQ(Ani->ResolvedProperty().Instance, Parent->Position());
  Parent.reset();
  EXPECT_EQ(Ani->Parent(), nullptr);
  EXPECT_FALSE(Ani->ResolvedProperty()) << "the freed parent's position is not reachable";
}

TEST(TAnimationTimer, WalksBackwardsSafelyAndSlowsCarets) {
  TAniTarget Target(nullptr);
  auto Make = [&Target] {
    auto Ani = std::make_unique<TProbeAnimation>(nullptr);
    Ani->SetParent(&Target);
    Ani->SetPropertyName("Opacity");
    Ani->SetDuration(100);
    Ani->SetLoop(true);
    return Ani;
  };
  auto First = Make();
  auto Last = Make();
  First->Start();
  Last->Start();
  // The last animation frees the first during its tick; the walk goes on safely.
  Last->Victim = std::move(First);
  TAnimationTimer* Timer = AniThread();
  Timer->DoSyncTimer(10);
  Timer->DoSyncTimer(11);
  EXPECT_EQ(Timer->Animations().size(), 1u);
  EXPECT_GE(Last->Times.size(), 2u); // the start and at least one step

  auto Caret = Make();
  Caret->SetStyleName("Caret");
  Caret->Start();
  const std::size_t Before = Caret->Times.size();
  for (int I = 0; I < 24; ++I)
    Timer->DoSyncTimer(12 + I);
  EXPECT_EQ(Caret->Times.size() - Before, 2u); // every twelfth step only
  Timer->SetEnabled(false);
  Timer->DoSyncTimer(100);
  EXPECT_EQ(Caret->Times.size() - Before, 2u);
  Caret.reset();
  Last.reset();
  FreeAniThread();
}

} // namespace
} // namespace Vorlane
