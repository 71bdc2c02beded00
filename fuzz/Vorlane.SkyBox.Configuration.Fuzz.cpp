// Fuzzes the sky box's configuration reader: any byte string either fails with the
// system's conversion or cast error, or gives a record whose every parameter lies in
// its range and which writes and reads back unchanged.

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.SkyBox.ShaderData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TMemoryStream Stream;
  Stream.WriteBuffer(AData, static_cast<std::int64_t>(ASize));
  Stream.SetPosition(0);
  TSkyBoxShaderData Data;
  try {
    Data = ReadSkyBoxConfiguration(Stream);
  } catch (const EConvertError&) {
    return 0;
  } catch (const EInvalidCast&) {
    return 0;
  }
  TSkyBoxShaderData Clamped = Data;
  Clamped.ClampParameters();
  if (!(Clamped == Data)) std::abort();
  TMemoryStream Written;
  WriteSkyBoxConfiguration(Written, Data);
  Written.SetPosition(0);
  if (!(ReadSkyBoxConfiguration(Written) == Data)) std::abort();
  return 0;
}
