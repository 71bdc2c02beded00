// Fuzzes the BSON reader: any byte string either fails with the reader's own
// exception or reads into a tree that writes back as BSON and reads again into
// the same tree. Skipping every value must stay in step with the data as well.

#include "Vorlane.BSON.Writer.h"
#include "Vorlane.JSON.BSON.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Json.Writers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vorlane;

std::unique_ptr<TJSONValue> ReadTree(TStream& AStream, bool AAsArray) {
  TBsonReader Reader(AStream, AAsArray);
  TJsonObjectWriter Writer;
  Writer.WriteToken(Reader);
  return Writer.TakeJSON();
}

std::unique_ptr<TJSONValue> RoundTrip(const TJSONValue& ATree) {
  TMemoryStream Stream;
  {
    TVorlaneBSONWriter Writer(Stream);
    if (ATree.IsObject())
      Writer.WriteJsonObject(ATree.AsObject());
    else
      Writer.WriteJsonArray(ATree.AsArray());
  }
  Stream.SetPosition(0);
  auto Back = ReadTree(Stream, !ATree.IsObject());
  if (!Back)
    std::abort();
  return Back;
}

void SkipEverything(const std::uint8_t* AData, std::size_t ASize) {
  TBytesStream Stream(TBytes(AData, AData + ASize));
  TBsonReader Reader(Stream);
  try {
    int Guard = 0;
    while (Reader.Read()) {
      if (Reader.TokenType() == TJsonToken::PropertyName)
        Reader.Skip();
      if (++Guard > 1 << 20)
        std::abort(); // reading must always make progress
    }
  } catch (const EJsonReaderException&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  SkipEverything(AData, ASize);
  for (const bool AsArray : {false, true}) {
    TBytesStream Stream(TBytes(AData, AData + ASize));
    std::unique_ptr<TJSONValue> Tree;
    try {
      Tree = ReadTree(Stream, AsArray);
    } catch (const EJsonReaderException&) {
      continue;
    } catch (const EJsonException&) {
      continue; // a NaN or infinite double has no place in a JSON tree
    }
    if (!Tree)
      std::abort();
    // Numbers come back from BSON as doubles with their shortest text, so the
    // first round trip may change a number's text; from then on nothing changes.
    const auto Once = RoundTrip(*Tree);
    const auto Twice = RoundTrip(*Once);
    if (Twice->ToString() != Once->ToString())
      std::abort();
  }
  return 0;
}
