#include "cli/Exif.h"

#include <algorithm>
#include <exception>

#include "cli/CliCommands.h"
#include "cli/Json.h"
#include "exif/tiff/Exif.h"

namespace kelvane::cli {

namespace {

const char* SectionName(zelk::TExifSectionId kind) {
  switch (kind) {
    case zelk::skMain: return "main";
    case zelk::skExif: return "exif";
    case zelk::skInterop: return "interop";
    case zelk::skGPS: return "gps";
    case zelk::skThumbnail: return "thumbnail";
    case zelk::skMakerNote: return "makernote";
  }
  return "";
}

constexpr zelk::TDirectoryLoadFlag kFlags[] = {zelk::dfBadOffset, zelk::dfTruncated, zelk::dfBadEntries};

void PrintPlain(zelk::TCustomExifData& data, std::FILE* out) {
  std::string lines;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    for (const zelk::TExifTag* tag : data.Sections(kind)) {
      lines += SectionName(kind);
      lines += ' ';
      lines += std::to_string(tag->ID());
      lines += ' ';
      lines += std::to_string(static_cast<unsigned>(tag->DataType()));
      lines += ' ';
      lines += std::to_string(tag->ElementCount());
      lines += ' ';
      lines += PlainText(tag->AsText());
      lines += '\n';
    }
  }
  std::fwrite(lines.data(), 1, lines.size(), out);
}

// The named properties the engine reads, those that are present: texts as
// UTF-8 without trailing blanks, date-times as Exif writes them, fractions as "n/d", GPS positions in
// XMP's form.
TJsonValue PropertiesJson(const zelk::TCustomExifData& data) {
  TJsonValue json = TJsonValue::Object();
  const auto add = [&](const std::string& name, TJsonValue value) { json.Add(name, std::move(value)); };
  // Trailing blanks are padding (cameras fill Make and the like with them).
  const auto trimmed = [](std::string value) {
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32) value.pop_back();
    return value;
  };
  const auto text = [&](const char* name, const std::string& bytes) {
    const std::string value = trimmed(zelk::ExifTextToXMP(bytes));
    if (!value.empty()) add(name, value);
  };
  const auto wide = [&](const char* name, const std::u16string& value) {
    const std::string utf8 = trimmed(zelk::WindowsTextToXMP(value));
    if (!utf8.empty()) add(name, utf8);
  };
  const auto date = [&](const char* name, zelk::TDateTime value) {
    if (value == 0) return;
    std::string formatted = zelk::FormatExifDateTime(value);
    const std::string ms = zelk::FormatSubSeconds(value);
    if (ms != "000") formatted += "." + ms;
    add(name, formatted);
  };
  const auto fraction = [&](const char* name, const auto& value) {
    if (!value.IsMissing()) add(name, value.AsText());
  };
  const auto number = [&](const char* name, long long value, bool present) {
    if (present) add(name, static_cast<std::int64_t>(value));
  };
  const auto word = [&](const char* name, std::uint16_t value, std::uint16_t missing) {
    number(name, value, value != missing);
  };
  const auto version = [&](const char* name, const zelk::TCustomExifVersion& value) {
    const std::string digits = value.DigitText();
    if (!digits.empty()) add(name, digits);
  };
  const auto resolution = [&](const char* prefix, const zelk::TCustomExifResolution& value) {
    if (value.MissingOrInvalid()) return;
    add(std::string(prefix) + "X", value.X().AsText());
    add(std::string(prefix) + "Y", value.Y().AsText());
    add(std::string(prefix) + "Unit", std::int64_t{value.Unit()});
  };
  const auto coordinate = [&](const char* name, const zelk::TGPSCoordinate& value) {
    const std::string position = value.XMPText();
    if (!position.empty()) add(name, position);
  };

  text("CameraMake", data.GetCameraMake());
  text("CameraModel", data.GetCameraModel());
  text("Copyright", data.GetCopyright());
  text("ImageDescription", data.GetImageDescription());
  text("Software", data.GetSoftware());
  wide("Author", data.GetAuthor());
  wide("Title", data.GetTitle());
  wide("Subject", data.GetSubject());
  wide("Keywords", data.GetKeywords());
  wide("Comments", data.GetComments());
  date("DateTime", data.GetDateTime());
  date("DateTimeOriginal", data.GetDateTimeOriginal());
  date("DateTimeDigitized", data.GetDateTimeDigitized());
  number("Orientation", static_cast<int>(data.GetOrientation()), data.GetOrientation() != zelk::toUndefined);
  resolution("Resolution", data.Resolution());
  number("UserRating", static_cast<int>(data.GetUserRating()), data.GetUserRating() != zelk::urUndefined);
  fraction("ExposureTime", data.GetExposureTime());
  fraction("FNumber", data.GetFNumber());
  word("ExposureProgram", data.GetExposureProgram(), 0xFFFF);
  if (!data.ISOSpeedRatings().Value().Missing)
    add("ISOSpeedRatings", static_cast<std::int64_t>(data.ISOSpeedRatings().Value().Value));
  version("ExifVersion", data.ExifVersion());
  fraction("CompressedBitsPerPixel", data.GetCompressedBitsPerPixel());
  fraction("ShutterSpeedValue", data.GetShutterSpeedValue());
  fraction("ApertureValue", data.GetApertureValue());
  fraction("BrightnessValue", data.GetBrightnessValue());
  fraction("ExposureBiasValue", data.GetExposureBiasValue());
  fraction("MaxApertureValue", data.GetMaxApertureValue());
  fraction("SubjectDistance", data.GetSubjectDistance());
  word("MeteringMode", data.GetMeteringMode(), 0xFFFF);
  word("LightSource", data.GetLightSource(), 0xFFFF);
  number("Flash", data.Flash().FlashValue(), data.Flash().HasFlashValue());
  fraction("FocalLength", data.GetFocalLength());
  version("FlashPixVersion", data.FlashPixVersion());
  word("ColorSpace", data.GetColorSpace(), 0);
  number("PixelXDimension", static_cast<std::uint32_t>(data.GetPixelXDimension().Value), !data.GetPixelXDimension().Missing);
  number("PixelYDimension", static_cast<std::uint32_t>(data.GetPixelYDimension().Value), !data.GetPixelYDimension().Missing);
  resolution("FocalPlaneResolution", data.FocalPlaneResolution());
  word("SensingMethod", data.GetSensingMethod(), 0xFFFF);
  number("FileSource", static_cast<int>(data.GetFileSource()), data.GetFileSource() != zelk::fsUnknown);
  number("SceneType", static_cast<int>(data.GetSceneType()), data.GetSceneType() != zelk::esUnknown);
  word("CustomRendered", data.GetCustomRendered(), 0xFFFF);
  word("ExposureMode", data.GetExposureMode(), 0xFFFF);
  fraction("DigitalZoomRatio", data.GetDigitalZoomRatio());
  number("FocalLengthIn35mmFilm", data.GetFocalLengthIn35mmFilm().Value, !data.GetFocalLengthIn35mmFilm().Missing);
  word("SceneCaptureType", data.GetSceneCaptureType(), 0xFFFF);
  word("GainControl", data.GetGainControl(), 0xFFFF);
  word("Contrast", data.GetContrast(), 0xFFFF);
  word("Saturation", data.GetSaturation(), 0xFFFF);
  word("Sharpness", data.GetSharpness(), 0xFFFF);
  word("SubjectDistanceRange", data.GetSubjectDistanceRange(), 0xFFFF);
  text("ImageUniqueID", data.GetImageUniqueID());
  version("GPSVersion", data.GPSVersion());
  coordinate("GPSLatitude", data.GPSLatitude());
  coordinate("GPSLongitude", data.GPSLongitude());
  if (data.GetGPSAltitudeRef() != zelk::alTagMissing)
    add("GPSAltitudeRef", data.GetGPSAltitudeRef() == zelk::alOther
                              ? TJsonValue()
                              : TJsonValue(std::int64_t{data.GetGPSAltitudeRef() == zelk::alBelowSeaLevel ? 1 : 0}));
  fraction("GPSAltitude", data.GetGPSAltitude());
  text("GPSSatellites", data.GetGPSSatellites());
  text("GPSMapDatum", data.GetGPSMapDatum());
  date("GPSDateTimeUTC", data.GetGPSDateTimeUTC());
  fraction("GPSImgDirection", data.GetGPSImgDirection());
  coordinate("GPSDestLatitude", data.GPSDestLatitude());
  coordinate("GPSDestLongitude", data.GPSDestLongitude());
  text("InteropTypeName", data.GetInteropTypeName());
  version("InteropVersion", data.InteropVersion());
  return json;
}

void PrintJson(const std::string& file, zelk::TCustomExifData& data, std::FILE* out) {
  TJsonValue sections = TJsonValue::Object(), flags = TJsonValue::Object();
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    zelk::TExifSection& section = data.Sections(kind);
    TJsonValue tags = TJsonValue::Array();
    for (const zelk::TExifTag* tag : section)
      tags.Push(TJsonValue::Object()
                    .Add("id", std::int64_t{tag->ID()})
                    .Add("type", std::int64_t{static_cast<unsigned>(tag->DataType())})
                    .Add("count", std::int64_t{tag->ElementCount()})
                    .Add("text", tag->AsText()));
    sections.Add(SectionName(kind), std::move(tags));
    if (section.LoadFlags().Empty()) continue;
    TJsonValue names = TJsonValue::Array();
    for (const zelk::TDirectoryLoadFlag flag : kFlags)
      if (section.LoadFlags().Contains(flag)) names.Push(zelk::LoadFlagName(flag));
    flags.Add(SectionName(kind), std::move(names));
  }
  const TJsonValue object = TJsonValue::Object()
                                .Add("file", file)
                                .Add("byteOrder", data.ByteOrder() == zelk::boBigEndian ? "MM" : "II")
                                .Add("sections", std::move(sections))
                                .Add("flags", std::move(flags))
                                .Add("properties", PropertiesJson(data));
  std::fprintf(out, "%s\n", object.Line().c_str());
}

}  // namespace

int RunExif(const TExifOptions& options, std::FILE* out, std::FILE* err) {
  int status = kExitOk;
  zelk::TCustomExifData data;
  const bool headers = !options.Json && options.Files.size() > 1;
  for (const std::string& file : options.Files) {
    try {
      // A raw file's Exif data lie in its TIFF container.
      if (!IsRawFileName(file)) data.LoadFromJPEG(file);
      else if (!LoadRawExif(data, file))
        throw zelk::Exception("Rohdatei ohne lesbare Exif-Daten (kein TIFF-Container)");
      if (options.Json) {
        PrintJson(file, data, out);
      } else {
        if (headers) std::fprintf(out, "======== %s\n", file.c_str());
        PrintPlain(data, out);
      }
    } catch (const std::exception& e) {
      std::fprintf(err, "%s: %s\n", file.c_str(), e.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace kelvane::cli
