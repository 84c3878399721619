#pragma once
// What the windows show of a picture before anything is written to it: a
// small picture of it, its capture date and the fields it holds, read from
// the file once. The image list's thumbnails and the picture pane take it
// from here, on worker threads (every call works on objects of its own). No
// Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/FieldSet.h"
#include "exif/base/DateTime.h"
#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/tiff/Exif.h"
#include "exif/writer/SafeFile.h"

namespace kelvane {

// The field set of a picture as the template command fills the form from
// it: every field set, each with the value an MWG reader shows (XMP where
// the picture has no IIM or its IPTC digest says the two are in step, IIM
// otherwise; see Reconcile), IIM texts decoded by the picture's character
// set. Read from the stream at its position (the picture's header segments
// only), or from the file. Raises the read errors (no JPEG, IPTC data that
// cannot be read, a character set that cannot be decoded, a file that
// cannot be opened).
TFieldSet ReadPictureFields(zelk::TStream& picture);
// From a file; a raw file's fields are those of its sidecar (ReadRawReading).
TFieldSet ReadPictureFields(const std::string& fileName);

// A raw file's fields as its sidecar holds them (whichever name it has; the
// rule's first): XMP alone, as an MWG reader reads a picture without IIM.
// No sidecar: no values. Raises the read errors of the sidecar
// (EUnreadableSidecar for one that is no packet).
struct TPictureReading;
TPictureReading ReadRawReading(const std::string& rawPath);

// What a picture file offers to show itself without decoding the picture,
// read from its header: the JPEG it carries as a small picture of itself,
// whether the file itself is a JPEG that can be decoded at a reduced scale,
// and the two Exif facts the windows show with it. This is the one place
// that tells kinds of picture file apart: a JPEG file offers its Exif
// thumbnail and itself; a TIFF-based raw file the JPEG thumbnail of its
// IFD1 where it has one (its directories read, nothing of its image data;
// the large previews some raws keep elsewhere are not looked for), the
// other raw formats nothing. Never raises for what the file holds: a file of no
// known kind offers nothing.
struct TPictureSources {
  std::vector<std::byte> Embedded;  // JPEG bytes; empty when there are none
  bool SelfIsJpeg = false;
  zelk::TTiffOrientation Orientation = zelk::toTopLeft;
  zelk::TDateTime CaptureDate = 0;  // Exif DateTimeOriginal, 0 when there is none
};
TPictureSources PictureSources(zelk::TSourceFile& file);

// The largest file that is decoded as a whole to show it: a JPEG holds less
// than three bytes per pixel, so a larger one cannot be a picture within the
// decoder's pixel limit (zelk::kMaxDecodedPixels), and is not read into
// memory.
inline constexpr std::int64_t kMaxDecodedFileSize = zelk::kMaxDecodedPixels * 3;

// One picture as the image list and the picture pane show it.
struct TPicturePreview {
  // At least minWidth x minHeight where the picture allows it (see
  // ReadPicturePreview), as stored: Orientation says how to turn it. Empty
  // when nothing of the file could be shown.
  zelk::TBitmap Picture;
  zelk::TTiffOrientation Orientation = zelk::toTopLeft;
  // The Exif capture date, else the IPTC date created; 0 when there is none.
  zelk::TDateTime CaptureDate = 0;
  // The fields as the template command reads them; empty when they could
  // not be read, and FieldsError says why.
  std::optional<TFieldSet> Fields;
  std::string FieldsError;
  bool HasCaption() const { return Fields && Fields->CaptionOrAbstract && !Fields->CaptionOrAbstract->empty(); }
};

// Reads the picture file once: its header segments for the Exif and IPTC
// data, and the whole file only when its own picture has to be decoded. The
// picture is the embedded one (the Exif thumbnail) when that is at least
// minWidth x minHeight, else the file's own picture decoded at the smallest
// scale that still gives that size (1/8 of a camera picture for the list),
// else the embedded one at whatever size it has. Every decode is held to the
// codec's pixel limit. Never raises for what the file holds or for a file
// that cannot be read: what could not be read is left empty.
TPicturePreview ReadPicturePreview(const std::string& fileName, int minWidth, int minHeight);

}  // namespace kelvane
