#pragma once
// A small model definition for the loaded-model tests: one square plate in the XY
// plane, a light and a camera hung below it, and a clip "slide" that moves the plate
// along X from -AReach to +AReach in one second.

#include "Vorlane.DefTypes.Animation.h"
#include "Vorlane.DefTypes.Interpolators.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Streams.h"

#include <memory>
#include <string>

namespace Vorlane::Testing {

inline std::unique_ptr<TModelDef> PlateModel(float AHalfSize = 0.5f, float AReach = 1.0f) {
  auto Model = std::make_unique<TModelDef>();
  Model->SetId("plate-model");

  auto Plate = std::make_unique<TMeshDef>(Model.get());
  Plate->SetId("plate");
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
  const TPoint3D Corners[] = {{-AHalfSize, -AHalfSize, 0}, {AHalfSize, -AHalfSize, 0}, {AHalfSize, AHalfSize, 0},
                              {-AHalfSize, AHalfSize, 0}};
  for (int I = 0; I < 4; ++I) {
    Vertices.SetVertices(I, Corners[I]);
    Vertices.SetNormals(I, {0, 0, -1});
  }
  Plate->SetVertices(&Vertices);
  TIndexBuffer Indices(6);
  const std::uint32_t Triangles[] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I)
    Indices.SetIndices(I, Triangles[I]);
  Plate->SetIndices(&Indices);
  TMeshDef* PlateDef = Plate.get();
  Model->AddChild(std::move(Plate));

  auto Light = std::make_unique<TLightDef>(PlateDef);
  Light->SetId("lamp");
  Model->AddLight(std::move(Light));
  auto Camera = std::make_unique<TCameraDef>(Model.get());
  Camera->SetId("eye");
  Model->AddCamera(std::move(Camera));

  TAnimationDef* Slide = Model->AddEmptyAnimation("slide");
  auto* Stage = Slide->AddStage(std::make_unique<TAnimationStageDef>(Slide));
  Stage->SetId("slide-stage");
  Stage->SetReference(PlateDef);
  auto Move = std::make_unique<TPoint3DInterpolatorDef>(Stage);
  Move->SetId("slide-x");
  Move->SetPath("Position.Point");
  Move->SetDuration(1.0f);
  Move->AddKey(0, {-AReach, 0, 0});
  Move->AddKey(1, {AReach, 0, 0});
  Stage->AddInterpolator(std::move(Move));
  return Model;
}

/// AModel as an n3m file body (BSON, zipped: the form a model keeps of itself; or plain JSON).
inline TBytes N3MBytes(const TModelDef& AModel, TVorlaneN3MFormat AFormat = TVorlaneN3MFormat::BSONFormat) {
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(AFormat);
  Exporter.SetOptions(AFormat == TVorlaneN3MFormat::BSONFormat ? TVorlaneN3MOptions{TVorlaneN3MOption::Zipped}
                                                               : TVorlaneN3MOptions{});
  TMemoryStream Out;
  Exporter.SaveToStream(AModel, Out);
  return TBytes(Out.Memory(), Out.Memory() + Out.Size());
}

/// An n3m file whose body is the model definition's JSON text AJson, as written by hand:
/// the header of a JSON file, then the text.
inline TBytes N3MJsonBytes(const std::string& AJson) {
  TBytes Bytes = N3MBytes(TModelDef(), TVorlaneN3MFormat::JSONFormat);
  Bytes.resize(32);
  Bytes.insert(Bytes.end(), AJson.begin(), AJson.end());
  return Bytes;
}

} // namespace Vorlane::Testing
