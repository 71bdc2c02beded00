#include "Vorlane.Utils.Zip.h"

#include "Vorlane.Platform.Zip.h"

namespace Vorlane {

void DeleteZipEntry(TZipFile& AArchive, std::string_view AName) {
  // Checked first so that a read-only archive fails even for a missing name,
  // instead of the caller learning about it only on the first real removal.
  if (AArchive.Mode() == TZipMode::zmClosed || AArchive.Mode() == TZipMode::zmRead)
    throw EZipException("zip archive is not open for writing");
  AArchive.Delete(AName);
}

} // namespace Vorlane
