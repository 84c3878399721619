#pragma once
// The two options of the tagging run that take a value from each image's own
// Exif capture date (DateTimeOriginal): the year placeholder "%Y" in the
// copyright text and the date created taken from the capture date. Shared by
// the window and the command line. No Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/FieldSet.h"
#include "exif/base/DateTime.h"
#include "exif/base/Streams.h"

namespace kelvane {

// The text with every occurrence of placeholder (matched with its case)
// replaced by replacement, in one pass from left to right: a replacement that
// holds the placeholder is not replaced again.
std::string ReplacePlaceholder(std::string_view text, std::string_view placeholder, std::string_view replacement);

// Whether a run with these fields reads each image's capture date.
bool NeedsCaptureDate(const TFieldSet& fields);

// The capture date of the JPEG at the stream's position: DateTimeOriginal
// of its Exif data with the sub-seconds; 0 when it has no Exif data or no
// readable capture date. Reads only the header segments. Raises what reading
// the Exif data raises: EInvalidJPEGHeader for no JPEG, EInvalidTiffData
// ("Malformed TIFF data") for a broken TIFF header, EReadError for a segment
// cut short.
zelk::TDateTime ReadCaptureDate(zelk::TStream& jpeg);

// Where an image's date for "%Y" and "Exif-Datum verwenden" came from.
enum class TDateSource : std::uint8_t {
  dsCapture,    // its Exif capture date
  dsImageDate,  // no capture date: its own IPTC date created (2:55)
  dsDateField,  // neither: the date of the date field
  dsNone,       // no date at all: "%Y" is the current year, no date created
};

// The field set of one image whose capture date is captureDate and whose
// IPTC date created is imageDate (0: none). "%Y" in the copyright text
// becomes the year ("yyyy") and, with DateFromExif, the date created the
// date of the first of: the capture date, the image's own date created,
// the date field's date. With none of them, "%Y" becomes fallbackYear (the
// current year of the run) and the date created is what the date field
// says (none, or unset: the image keeps what it has).
class TImageFields {
public:
  explicit TImageFields(const TFieldSet& fields, int fallbackYear);

  // Whether any image needs its capture date.
  bool NeedsCaptureDate() const { return FYear || FFields.DateFromExif; }
  // The fields for an image with these dates; valid until the next call.
  const TFieldSet& For(zelk::TDateTime captureDate, zelk::TDateTime imageDate = 0);
  // Where the date of the last For came from.
  TDateSource Source() const { return FSource; }

private:
  TFieldSet FFields;  // the run's fields, with the per-image values changed
  std::string FCopyright;  // as typed, with the placeholder
  bool FYear = false;
  std::optional<zelk::TDateTime> FDate;  // the date field's value
  int FFallbackYear;
  TDateSource FSource = TDateSource::dsCapture;
};

}  // namespace kelvane
