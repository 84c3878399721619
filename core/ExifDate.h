#pragma once
// The two options of the tagging run that take a value from each image's own
// Exif capture date (DateTimeOriginal): the year placeholder "%Y" in the
// copyright text and the date created taken from the capture date. Shared by
// the window and the command line. No Qt here.

#include <optional>
#include <string>
#include <string_view>

#include "core/FieldSet.h"
#include "exif/DateTime.h"
#include "exif/Streams.h"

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

// The field set of one image whose capture date is captureDate (0: none).
// "%Y" in the copyright text becomes the capture year ("yyyy"); with
// DateFromExif the date created becomes the capture date. An image without
// capture date keeps what the field set says: the year of its date field, or
// fallbackYear (the current year of the run) when it holds no date, and the
// date field's date as its date created.
class TImageFields {
public:
  explicit TImageFields(const TFieldSet& fields, int fallbackYear);

  // Whether any image needs its capture date.
  bool NeedsCaptureDate() const { return FYear || FFields.DateFromExif; }
  // The fields for an image with this capture date; valid until the next
  // call.
  const TFieldSet& For(zelk::TDateTime captureDate);

private:
  TFieldSet FFields;  // the run's fields, with the per-image values changed
  std::string FCopyright;  // as typed, with the placeholder
  bool FYear = false;
  std::optional<zelk::TDateTime> FDate;  // the date field's value
  int FFallbackYear;
};

}  // namespace kelvane
