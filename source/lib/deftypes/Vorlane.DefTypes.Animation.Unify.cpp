// Folding a stage's separate scale, rotation and position interpolators into one
// matrix interpolator.

#include "Vorlane.DefTypes.Animation.h"

#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Utils.Math.Euler.h"
#include "Vorlane.Utils.Math.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {

// Maps options to a rotation order by index: the lowest set option from EulerXYZ to EulerXZY is
// cast to the TRotationOrder with the same underlying value. For example, {EulerZYX, EulerXZY}
// gives index 3. With no option set the order is roXYZ.
TRotationOrder RotationOrderOf(TUnifyInterpolatorOptions AOptions) {
  for (int I = 0; I <= static_cast<int>(TUnifyInterpolatorOption::EulerXZY); ++I)
    if (AOptions.Contains(static_cast<TUnifyInterpolatorOption>(I)))
      return static_cast<TRotationOrder>(I);
  return TRotationOrder::roXYZ;
}

// Normalizing first means a key that is not unit length still yields a pure rotation, with no
// scaling folded into the matrix.
TMatrix3D QuaternionMatrix(const TQuaternion3D& AValue) { return TMatrix3D::Create(AValue.Normalize()); }

// Reads the sixteen elements as one run of floats starting at m11. Any pair that differs by more
// than about 1e-4 makes the matrices unequal.
bool NearlyEqual(const TMatrix3D& A, const TMatrix3D& B) {
  const float* PA = &A.m11;
  const float* PB = &B.m11;
  for (int I = 0; I < 16; ++I)
    if (std::fabs(PA[I] - PB[I]) > 9.9999997e-05f)
      return false;
  return true;
}

/// One component's value at merged key K: key K itself when the source has N keys,
/// else the value sampled at time T (the default when no key pair encloses T).
template <class TSource, class TValue>
void Sample(const TSource& ASource, int AK, int AN, float AT, TValue& AValue, float& ATime, TInterpolationType& AKind) {
  if (ASource.KeyCount() == AN) {
    const auto& Key = *ASource.Keys()[static_cast<std::size_t>(AK)];
    AValue = Key.Value;
    ATime = Key.Key;
    AKind = Key.Interpolation;
  } else {
    ASource.ComputeInterpolatedKey(AT, ATime, AKind, AValue);
  }
}

} // namespace

void TAnimationDef::UnifyInterpolators(TUnifyInterpolatorOptions AOptions,
                                       const TUnifyInterpolatorTransformationProc& ACallback) {
  for (const auto& Stage : FStages) {
    try {
      UnifyStage(Stage.get(), AOptions, ACallback);
    } catch (const std::exception& E) {
      Log::d("failed to unify stage interpolators: {}\r\n{}", Stage->Id(), E.what());
    }
  }
}

void TAnimationDef::UnifyStage(TAnimationStageDef* AStage, TUnifyInterpolatorOptions AOptions,
                               const TUnifyInterpolatorTransformationProc& ACallback) {
  // Base is the transform each merged key is combined with at the end. It stays identity unless
  // AbsoluteKeyTransform is clear and the reference is a transform. In that case it is the
  // reference's global or local transform, chosen by EvaluateGlobalTransform.
  const TKeyUnifyFlags Flags = AStage->KeyUnifyFlags();
  TMatrix3D Base = TMatrix3D::Identity();
  if (!Flags.Contains(TKeyUnifyFlag::AbsoluteKeyTransform))
    if (const auto* Reference = dynamic_cast<const TTransformDef*>(AStage->Reference()))
      Base = Flags.Contains(TKeyUnifyFlag::EvaluateGlobalTransform) ? Reference->EvaluateGlobalTransformation()
                                                                     : Reference->Transform();

  // V is the rotation given as a four-component vector, whose W is read as the quaternion's
  // scalar. Q is a quaternion rotation, S is scale, P is position and E is Euler angles. A later
  // interpolator with the same path replaces an earlier one.
  TVector3DInterpolatorDef* V = nullptr;
  TQuaternion3DInterpolatorDef* Q = nullptr;
  TPoint3DInterpolatorDef* S = nullptr;
  TPoint3DInterpolatorDef* P = nullptr;
  TPoint3DInterpolatorDef* E = nullptr;
  // Starts at 1 and only recognised interpolators raise it, so the merged interpolator lasts at
  // least 1 even when every source is shorter.
  float Duration = 1.0f;
  for (const auto& Inter : AStage->Interpolators()) {
    bool Matched = true;
    if (auto* Vector = dynamic_cast<TVector3DInterpolatorDef*>(Inter.get()); Vector && Inter->Path() == "RotationAngle.Vector")
      V = Vector;
    else if (auto* Quat = dynamic_cast<TQuaternion3DInterpolatorDef*>(Inter.get()); Quat && Inter->Path() == "Quaternion")
      Q = Quat;
    else if (auto* Point = dynamic_cast<TPoint3DInterpolatorDef*>(Inter.get())) {
      if (Inter->Path() == "Scale.Point")
        S = Point;
      else if (Inter->Path() == "Position.Point")
        P = Point;
      else if (Inter->Path() == "RotationAngle.Point")
        E = Point;
      else
        Matched = false;
    } else
      Matched = false;
    if (Matched)
      Duration = std::max(Duration, Inter->Duration());
  }
  // A stage with no recognised source is left untouched and gets no merged interpolator.
  if (!V && !Q && !S && !P && !E)
    return;
  // The decider's key count sets the number of merged keys. Its priority (V, Q, E, then P, then S)
  // matches the rotation choice below, so the rotation source, when present, is always the decider
  // and can be read by key index.
  const TInterpolatorDefBase* Decider = V ? static_cast<TInterpolatorDefBase*>(V)
                                      : Q ? static_cast<TInterpolatorDefBase*>(Q)
                                      : E ? static_cast<TInterpolatorDefBase*>(E)
                                      : P ? static_cast<TInterpolatorDefBase*>(P)
                                          : static_cast<TInterpolatorDefBase*>(S);
  const int N = Decider->KeyCount();

  auto Merged = std::make_unique<TTransformationInterpolatorDef>(AStage);
  // The count is taken before the merged interpolator is added. A stage "arm" holding 3
  // interpolators gets "arm_transform_merged_3".
  Merged->SetId(fmt::format("{}_transform_merged_{}", AStage->Id(), AStage->Interpolators().size()));
  Merged->SetDuration(Duration);
  Merged->SetLoop(true);
  // Added before any key is filled, so a failure below must remove it again.
  auto* M = static_cast<TTransformationInterpolatorDef*>(AStage->AddInterpolator(std::move(Merged)));
  try {
    const TRotationOrder Order = RotationOrderOf(AOptions);
    // Scale and position read their own key K only when they have exactly N keys. Otherwise they
    // are sampled at K/(N-1): with N = 5, key 2 samples them at 0.5.
    for (int K = 0; K < N; ++K) {
      TMatrix3D T = TMatrix3D::CreateTranslation({0, 0, 0});
      TMatrix3D R = TMatrix3D::Identity();
      TMatrix3D C = TMatrix3D::CreateScaling({1, 1, 1});
      float RTime = 0, PTime = 0, STime = 0;
      TInterpolationType RKind{}, PKind{}, SKind{};
      // A decider with a single key samples the other sources at time 0.
      const float Time = N > 1 ? static_cast<float>(std::max(0.0, static_cast<double>(K) / (N - 1))) : 0.0f;
      if (S) {
        TPoint3D Value{1, 1, 1};
        Sample(*S, K, N, Time, Value, STime, SKind);
        C = TMatrix3D::CreateScaling(Value);
      }
      if (V) {
        const auto& Key = *V->Keys()[static_cast<std::size_t>(K)];
        R = QuaternionMatrix(TQuaternion3D{{Key.Value.X, Key.Value.Y, Key.Value.Z}, Key.Value.W});
        RTime = Key.Key;
        RKind = Key.Interpolation;
      } else if (Q) {
        const auto& Key = *Q->Keys()[static_cast<std::size_t>(K)];
        R = QuaternionMatrix(Key.Value);
        RTime = Key.Key;
        RKind = Key.Interpolation;
      } else if (E) {
        const auto& Key = *E->Keys()[static_cast<std::size_t>(K)];
        R = MatrixToMatrix3D(EulerAnglesToMatrix(Key.Value, Order));
        RTime = Key.Key;
        RKind = Key.Interpolation;
      }
      if (P) {
        TPoint3D Value{0, 0, 0};
        Sample(*P, K, N, Time, Value, PTime, PKind);
        T = TMatrix3D::CreateTranslation(Value);
      }
      // The key time is the latest time among the components present, never below -1. The kind
      // comes from the last present component in the order rotation, position, scale. For example,
      // rotation at 0.5 and scale at 0.4 give time 0.5 with the scale's kind.
      float KeyTime = -1.0f;
      TInterpolationType Kind = TInterpolationType::Linear;
      if (V || Q || E) {
        KeyTime = std::max(KeyTime, RTime);
        Kind = RKind;
      }
      if (P) {
        KeyTime = std::max(KeyTime, PTime);
        Kind = PKind;
      }
      if (S) {
        KeyTime = std::max(KeyTime, STime);
        Kind = SKind;
      }
      // Scale, rotation and translation are multiplied in that order. Missing components stay
      // identity.
      TMatrix3D A = C * R * T;
      // The callback receives the key time, matrix and kind by reference, so what it changes is
      // what gets stored. It sees the matrix before inversion and before the base is applied.
      if (ACallback)
        ACallback(AStage, KeyTime, A, Kind);
      if (Flags.Contains(TKeyUnifyFlag::InverseTransform))
        A = A.Inverse();
      // Clearing Base on the first key lasts for all later keys as well, since Base is not
      // restored inside the loop.
      if (Flags.Contains(TKeyUnifyFlag::EqualBaseTransformCheck) && K == 0 && NearlyEqual(A, Base))
        Base = TMatrix3D::Identity();
      // InverseBaseTransform puts Base on the left of the key matrix; otherwise it goes on the
      // right.
      A = Flags.Contains(TKeyUnifyFlag::InverseBaseTransform) ? Base * A : A * Base;
      M->AddKey(KeyTime, A, Kind);
    }
  } catch (...) {
    // A stage that cannot be merged keeps its sources and loses the partial result, so
    // no transform is applied twice.
    AStage->RemoveInterpolator(M);
    throw;
  }
  // The sources are removed and freed only after every key was added. Interpolators with other
  // paths stay beside the merged one.
  for (TInterpolatorDefBase* Source : {static_cast<TInterpolatorDefBase*>(S), static_cast<TInterpolatorDefBase*>(P),
                                       static_cast<TInterpolatorDefBase*>(V), static_cast<TInterpolatorDefBase*>(Q),
                                       static_cast<TInterpolatorDefBase*>(E)})
    if (Source)
      AStage->RemoveInterpolator(Source);
}

} // namespace Vorlane
