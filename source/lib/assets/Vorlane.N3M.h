#pragma once
// The n3m model file: a 32-byte header followed by the model definition's JSON tree
// as BSON or as JSON text, optionally zlib-compressed. The exporter writes it, the
// loader reads it; both register at start-up through RegisterN3MFormat(). They sit
// beside the loader registry because they build models; the body's codecs (BSON, JSON
// text) are in formats/n3m/.

#include "Vorlane.Loader.h"
#include "Vorlane.Platform.EnumSet.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vorlane {

class TModelDef;
class TStream;

enum class TVorlaneN3MFormat : std::int32_t { BSONFormat = 0, JSONFormat = 1 };
enum class TVorlaneN3MOption : std::uint8_t { None, Zipped, Beautified, FastestCompression, MaxCompression };
using TVorlaneN3MOptions = TEnumSet<TVorlaneN3MOption>;

struct TVorlaneN3MHeader {
  std::array<char, 12> Exporter{};
  std::uint32_t Version = 0;
  double Timestamp = 0;
  std::int32_t Format = 0;
  std::uint8_t Options = 0;
  std::array<std::uint8_t, 3> Reserved{};
};
// The fields fall on their natural alignment: the record is the 32 bytes of the file.
static_assert(sizeof(TVorlaneN3MHeader) == 32 && offsetof(TVorlaneN3MHeader, Options) == 28);

/// Base of model exporters, with the registry of exporters by exact extension.
class TVorlaneExporter : public TObject {
  VORLANE_CLASS(TVorlaneExporter, TObject)
  TVorlaneExporter() = default;
  /// Writes AModel at AStream's position. Safe to call from several threads at once.
  virtual void SaveToStream(const TModelDef& AModel, TStream& AStream) const = 0;
  /// Replaces the file as a whole (a reader sees the old or the new file).
  void SaveToFile(const TModelDef& AModel, const std::string& AFileName) const;

  static TVorlaneExporter* GetExporter(const std::string& AExt);
  /// The registry takes AExporter; one registered before under AExt is freed.
  static void RegisterExporter(const std::string& AExt, std::unique_ptr<TVorlaneExporter> AExporter);
  static void UnregisterExporter(const std::string& AExt);
};

class TVorlaneN3MExporter : public TVorlaneExporter {
  VORLANE_CLASS(TVorlaneN3MExporter, TVorlaneExporter)
  /// JSON text, beautified; the timestamp is the moment of construction.
  TVorlaneN3MExporter();

  TVorlaneN3MFormat Format() const noexcept { return static_cast<TVorlaneN3MFormat>(FHeader.Format); }
  void SetFormat(TVorlaneN3MFormat AValue) noexcept { FHeader.Format = static_cast<std::int32_t>(AValue); }
  TVorlaneN3MOptions Options() const noexcept { return TVorlaneN3MOptions::FromBits(FHeader.Options); }
  void SetOptions(TVorlaneN3MOptions AValue) noexcept { FHeader.Options = static_cast<std::uint8_t>(AValue.ToBits()); }
  const TVorlaneN3MHeader& Header() const noexcept { return FHeader; }

  void SaveToStream(const TModelDef& AModel, TStream& AStream) const override;
  static void SaveModelDefToFile(const TModelDef& AModel, const std::string& AFileName, TVorlaneN3MFormat AFormat,
                                 TVorlaneN3MOptions AOptions);

private:
  TVorlaneN3MHeader FHeader;
};

class TVorlaneLoaderN3M : public TVorlaneLoader {
  VORLANE_CLASS(TVorlaneLoaderN3M, TVorlaneLoader)
  TVorlaneLoaderN3M() = default;

  /// Reads one n3m stream from its position into a new definition, or answers the
  /// definition the package's model asset already holds. The caller owns a new
  /// definition unless a package's asset took it.
  [[nodiscard]] TModelDef* LoadModelDefFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions) override;
  using TVorlaneLoader::LoadModelDefFromStream;
  /// The base behaviour, then the model's animations are cached with
  /// AOptions.Caching when its current animation is not cached yet.
  TVorlaneModel* LoadModelFromStream(TComponent* AOwner, TStream* AStream, const TVorlaneLoadOptions& AOptions) override;
  using TVorlaneLoader::LoadModelFromStream;
  void LoadExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream,
                                   const TVorlaneLoadOptions& AOptions) override;
  using TVorlaneLoader::LoadExistingModelFromStream;

  /// The largest body the reader inflates or copies; larger ones are refused.
  std::int64_t MaxBodySize() const noexcept { return FMaxBodySize; }
  void SetMaxBodySize(std::int64_t AValue) noexcept { FMaxBodySize = AValue; }

  /// The number the next definition's id continues from.
  static std::atomic<std::uint32_t>& ModelCounter();

private:
  std::int64_t FMaxBodySize = std::int64_t(1) << 30;
};

/// The registered n3m loader (null before RegisterN3MFormat()).
TVorlaneLoaderN3M* N3MLoader();
/// Registers the n3m exporter and loader under ".n3m". Call once at start-up.
void RegisterN3MFormat();
void UnregisterN3MFormat();

} // namespace Vorlane
