#pragma once
// Raw camera files beside JPEG files: which names the list takes, where a
// picture's sidecar lies, and the Exif data of a raw file read from its TIFF
// container without reading the file whole. A raw file itself is never
// written: what a run gives it goes into its XMP sidecar. No Qt here.

#include <optional>
#include <string>
#include <string_view>

#include "exif/base/DateTime.h"
#include "exif/tiff/Exif.h"

namespace kelvane {

// ".jpg", ".jpeg", ".jpe", any letter case.
bool IsJpegFileName(std::string_view path);
// The raw formats the list takes (".cr2", ".nef", ".dng", ...), any case.
bool IsRawFileName(std::string_view path);
// Either of the two.
bool IsPictureFileName(std::string_view path);

// The search masks of "Ordner hinzufügen" and of the command line's folders:
// JPEG files alone ("Nur JPEG-Dateien", --jpeg-only) or JPEG and raw files.
const std::string& PictureMask(bool jpegOnly);
// The open dialog's filters, "Bilder (*.jpg *.jpeg ...)" first.
const std::string& PictureFilter(bool jpegOnly);

// How a sidecar is named after its picture.
enum class TSidecarNaming : std::uint8_t {
  snReplaceExtension,  // BILD.xmp (Lightroom, Capture One, Photo Mechanic, Bridge)
  snAppendExtension,   // BILD.nef.xmp (darktable)
};

// The sidecar's name for the picture under the rule.
std::string SidecarNameFor(const std::string& picturePath, TSidecarNaming naming);
// The sidecar of the picture that exists: the one the rule names, else the
// one the other rule names; nullopt when there is neither.
std::optional<std::string> ExistingSidecar(const std::string& picturePath, TSidecarNaming naming);
// Where a run writes the picture's sidecar: the existing one (ExistingSidecar),
// else the name the rule gives.
std::string SidecarTarget(const std::string& picturePath, TSidecarNaming naming);

// The raw formats whose container is TIFF (TIFF 6.0 header and IFDs; ORF
// and RW2 with their own signatures in place of the 42): CR2 NEF NRW ARW
// SR2 SRF ORF RW2 PEF SRW 3FR IIQ DNG RWL. The others (CR3, RAF, CRW, X3F)
// have no Exif that we read.
bool IsTiffRawFileName(std::string_view path);

// Reads the Exif data of a TIFF-based raw file into exif: IFD0, the Exif,
// GPS and interoperability directories and the maker note, as from a JPEG's
// Exif block; only the header, the directories and their values are read,
// through a small cache of the pages asked for. False (exif left empty) for a
// raw format without TIFF container or a file that does not start with a
// TIFF signature. Raises EFOpenError when the file cannot be opened, and the
// engine's errors for a header it cannot read. handle, when given, is the
// raw file already open (read through it: the file the caller opened, even
// when its name has gone or names another file since).
bool LoadRawExif(zelk::TCustomExifData& exif, const std::string& rawPath, int handle = -1);

// The capture date of a raw file (DateTimeOriginal, as for a JPEG), 0 when
// it has none or its format holds none we read.
zelk::TDateTime RawCaptureDate(const std::string& rawPath);

}  // namespace kelvane
