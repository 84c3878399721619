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

TImageFields::TImageFields(const TFieldSet& fields, int fallbackYear, zelk::TDateTime fallbackDate)
    : FTyped(fields),
      FFields(fields),
      FDated(UsesYearPlaceholder(fields)),
      FPlaceholders(UsesPlaceholders(fields)),
      FDate(fields.DateCreated),
      FFallbackYear(fallbackYear),
      FFallbackDate(fallbackDate) {}

std::string GermanDate(zelk::TDateTime date) {
  int year = 0, month = 0, day = 0;
  zelk::DecodeDate(date, year, month, day);
  return zelk::Format("%.2d.%.2d.%.4d", day, month, year);
}

std::string FileStem(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // A leading dot names a hidden file, not an extension.
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

const TFieldSet& TImageFields::For(zelk::TDateTime captureDate, zelk::TDateTime imageDate, const std::string& fileName) {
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
  if (FPlaceholders) {
    TPlaceholderValues values;
    if (FDated) {
      values.Year = zelk::Format("%.4d", date != 0 ? zelk::YearOf(date) : FFallbackYear);
      const zelk::TDateTime day = date != 0 ? date : FFallbackDate;
      values.Date = day != 0 ? GermanDate(day) : std::string();
    }
    values.FileName = FileStem(fileName);
    // Filled from the texts as typed, every image anew.
    FFields = FTyped;
    ForEachText(FFields, [&values](std::string& text) { text = FillPlaceholders(text, values); });
  }
  if (FFields.DateFromExif) FFields.DateCreated = date != 0 ? std::optional(zelk::DateOf(date)) : FDate;
  return FFields;
}

}  // namespace kelvane
