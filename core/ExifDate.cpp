#include "core/ExifDate.h"

#include "exif/tiff/Exif.h"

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
}

const TFieldSet& TImageFields::For(zelk::TDateTime captureDate, zelk::TDateTime imageDate) {
  // A picture without capture date keeps the day it was taken on where its
  // captions say so, rather than taking the day of the run.
  zelk::TDateTime date = 0;
  if (captureDate != 0) {
    FSource = TDateSource::dsCapture;
    date = captureDate;
  } else if (imageDate != 0) {
    FSource = TDateSource::dsImageDate;
    date = imageDate;
  } else if (FDate && *FDate != 0) {
    FSource = TDateSource::dsDateField;
    date = *FDate;
  } else {
    FSource = TDateSource::dsNone;
  }
  if (FYear) {
    const int year = date != 0 ? zelk::YearOf(date) : FFallbackYear;
    FFields.CopyrightNotice = ReplacePlaceholder(FCopyright, kYearPlaceholder, zelk::Format("%.4d", year));
  }
  if (FFields.DateFromExif) FFields.DateCreated = date != 0 ? std::optional(zelk::DateOf(date)) : FDate;
  return FFields;
}

}  // namespace kelvane
