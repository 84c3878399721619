#include "core/ExifDate.h"

#include "exif/Exif.h"

namespace kelvane {

std::string ReplacePlaceholder(std::string_view text, std::string_view placeholder, std::string_view replacement) {
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
    out.append(text, from, at - from);
    out.append(replacement);
    from = at + placeholder.size();
  }
  out.append(text, from);
  return out;
}

bool NeedsCaptureDate(const TFieldSet& fields) { return fields.DateFromExif || UsesYearPlaceholder(fields); }

zelk::TDateTime ReadCaptureDate(zelk::TStream& jpeg) {
  // The container as the sidecar command reads it, so both agree on what a
  // file's capture date is; its maker note and XMP are never looked at.
  zelk::TExifData data;
  data.LoadFromJPEGStream(jpeg);
  return data.GetDateTimeOriginal();
}

TImageFields::TImageFields(const TFieldSet& fields, int fallbackYear)
    : FFields(fields), FYear(UsesYearPlaceholder(fields)), FDate(fields.DateCreated), FFallbackYear(fallbackYear) {
  if (FYear) FCopyright = *fields.CopyrightNotice;
  if (FDate && *FDate != 0) FFallbackYear = zelk::YearOf(*FDate);
}

const TFieldSet& TImageFields::For(zelk::TDateTime captureDate) {
  if (FYear) {
    const int year = captureDate != 0 ? zelk::YearOf(captureDate) : FFallbackYear;
    FFields.CopyrightNotice = ReplacePlaceholder(FCopyright, kYearPlaceholder, zelk::Format("%.4d", year));
  }
  if (FFields.DateFromExif) {
    if (captureDate != 0) FFields.DateCreated = zelk::DateOf(captureDate);
    else FFields.DateCreated = FDate;
  }
  return FFields;
}

}  // namespace kelvane
