// Fuzzes opening ZIP archives: any byte string either fails with the archive's
// own exception or opens, lists its entries and reads those of sane size; an
// archive that opens also survives removing its first entry.

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Zip.h"
#include "Vorlane.Utils.Zip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TBytesStream Stream(TBytes(AData, AData + ASize));
  TZipFile Zip;
  try {
    Zip.Open(Stream, TZipMode::zmRead);
  } catch (const EZipException&) {
    return 0;
  }
  std::string First;
  for (int I = 0; I < Zip.FileCount(); ++I) {
    if (Zip.IndexOf(Zip.FileNames()[std::size_t(I)]) < 0)
      std::abort();
    try {
      if (I == 0)
        First = Zip.FileNames()[0];
      // Entries claiming more than 1 MiB are left alone: their size is the
      // caller's concern, not the archive's.
      if (Zip.FileInfo(I).UncompressedSize > 1048576)
        continue;
      TMemoryStream Out;
      Zip.Read(I, Out);
    } catch (const EZipException&) {
    }
  }
  Zip.Close();
  if (First.empty())
    return 0;
  try {
    Zip.Open(Stream, TZipMode::zmReadWrite);
    DeleteZipEntry(Zip, First);
    Zip.Close();
    Zip.Open(Stream, TZipMode::zmRead);
    Zip.Close();
  } catch (const EZipException&) {
  }
  return 0;
}
