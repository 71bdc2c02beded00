#pragma once
// Removal of one entry from an open ZIP archive.

#include <string_view>

namespace Vorlane {

class TZipFile;

/// Removes the entry named AName (compared without regard to the case of ASCII
/// letters) from AArchive, which must be open for writing. Nothing happens when
/// there is no such entry. The archive stays open and usable; the caller's Close
/// commits the removal, replacing the archive as a whole, so a failure part-way
/// leaves every entry where it was. Raises EZipException for an archive that is
/// not open for writing.
void DeleteZipEntry(TZipFile& AArchive, std::string_view AName);

} // namespace Vorlane
