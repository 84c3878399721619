/*
 * Loads the Exif data of the given files one after another and prints them either as plain lines
 * or as one JSON object per file. Control runs from RunExif, which picks the loader by file name,
 * to PrintPlain or PrintJson; both walk the same section list and take their section names from
 * SectionName. The JSON form also carries load flags and the named properties that PropertiesJson
 * collects. One data object serves the whole run, so each file must be printed before the next one
 * is loaded. A failure ends only the file it happens in.
 */
#include "cli/Exif.h"

#include <algorithm>
#include <exception>

#include "cli/CliCommands.h"
#include "cli/Json.h"
#include "exif/tiff/Exif.h"

namespace kelvane::cli {

namespace {

// These names are the first column of the plain output and the keys under "sections" and "flags"
// in JSON, so changing one changes both formats for whoever parses them.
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

// The flags PrintJson tests for, in the order it lists them. A flag missing here is never named: a
// section with no other flag would show an empty array.
constexpr zelk::TDirectoryLoadFlag kFlags[] = {zelk::dfBadOffset, zelk::dfTruncated, zelk::dfBadEntries};

// Gathers all lines of the file before writing, so an exception while a tag is turned into text
// leaves no half-printed list behind.
void PrintPlain(zelk::TCustomExifData& data, std::FILE* out) {
  std::string lines;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    for (const zelk::TExifTag* tag : data.Sections(kind)) {
      lines += SectionName(kind);
      lines += ' ';
      lines += std::to_string(tag->ID());
      lines += ' ';
      // The cast prints the type as its number, the same number that PrintJson gives under "type".
      lines += std::to_string(static_cast<unsigned>(tag->DataType()));
      lines += ' ';
      lines += std::to_string(tag->ElementCount());
      lines += ' ';
      // Tag text can hold line breaks or control bytes. PlainText escapes them, which keeps the
      // rule of one line per tag; the text comes last because it may contain blanks itself.
      lines += PlainText(tag->AsText());
      lines += '\n';
    }
  }
  std::fwrite(lines.data(), 1, lines.size(), out);
}

// The named properties the engine reads that the table lists, in its order,
// those that are present: texts as UTF-8 without trailing blanks, date-times
// as Exif writes them, fractions as "n/d", GPS positions in XMP's form.
TJsonValue PropertiesJson(const zelk::TCustomExifData& data) {
  TJsonValue json = TJsonValue::Object();
  const auto add = [&](const std::string& name, TJsonValue value) { json.Add(name, std::move(value)); };
  // Trailing blanks are padding (cameras fill Make and the like with them).
  const auto trimmed = [](std::string value) {
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32) value.pop_back();
    return value;
  };
  // Trimming follows the conversion to UTF-8, and the test for empty follows the trimming: "ABC  "
  // is listed as "ABC", while a field of blanks alone is left out like a missing one.
  const auto text = [&](const std::string& name, const std::string& bytes) {
    const std::string value = trimmed(zelk::ExifTextToXMP(bytes));
    if (!value.empty()) add(name, value);
  };
  const auto wide = [&](const std::string& name, const std::u16string& value) {
    const std::string utf8 = trimmed(zelk::WindowsTextToXMP(value));
    if (!utf8.empty()) add(name, utf8);
  };
  // Zero stands for a missing date here. The fraction is added only when it is not "000", so with
  // "250" the text ends in ".250" and a whole second has no suffix.
  const auto date = [&](const std::string& name, zelk::TDateTime value) {
    if (value == 0) return;
    std::string formatted = zelk::FormatExifDateTime(value);
    const std::string ms = zelk::FormatSubSeconds(value);
    if (ms != "000") formatted += "." + ms;
    add(name, formatted);
  };
  const auto fraction = [&](const std::string& name, const auto& value) {
    if (!value.IsMissing()) add(name, value.AsText());
  };
  // Presence is passed apart from the value because each kind of property marks absence in its own
  // way; a 0 can therefore be listed where 0 is a real value.
  const auto number = [&](const std::string& name, long long value, bool present) {
    if (present) add(name, static_cast<std::int64_t>(value));
  };
  // The value that means "missing" differs between properties and comes from the property table.
  const auto word = [&](const std::string& name, std::uint16_t value, std::uint16_t missing) {
    number(name, value, value != missing);
  };
  const auto version = [&](const std::string& name, const zelk::TCustomExifVersion& value) {
    const std::string digits = value.DigitText();
    if (!digits.empty()) add(name, digits);
  };
  // One property becomes three members, named by the prefix plus X, Y and Unit. They appear
  // together or not at all.
  const auto resolution = [&](const std::string& prefix, const zelk::TCustomExifResolution& value) {
    if (value.MissingOrInvalid()) return;
    add(prefix + "X", value.X().AsText());
    add(prefix + "Y", value.Y().AsText());
    add(prefix + "Unit", std::int64_t{value.Unit()});
  };
  const auto coordinate = [&](const std::string& name, const zelk::TGPSCoordinate& value) {
    const std::string position = value.XMPText();
    if (!position.empty()) add(name, position);
  };

  for (const zelk::TExifProperty property : zelk::kListedExifProperties) {
    const zelk::TExifPropertyInfo& info = zelk::ExifPropertyInfo(property);
    const std::string name(info.Name);
    // There is no default branch: a property whose type has no case here would be left out of the
    // output without any error.
    switch (info.Type) {
      case zelk::ptText: text(name, data.GetTextProperty(property)); break;
      case zelk::ptWindowsText: wide(name, data.GetWindowsTextProperty(property)); break;
      case zelk::ptDateTime:
      case zelk::ptGPSDateTime: date(name, data.GetDateTimeProperty(property)); break;
      case zelk::ptFraction: fraction(name, data.GetFractionProperty(property)); break;
      case zelk::ptSignedFraction: fraction(name, data.GetSignedFractionProperty(property)); break;
      case zelk::ptWord: word(name, data.GetWordProperty(property), info.Missing); break;
      // For byte properties 0 counts as absent and is not listed.
      case zelk::ptByte: number(name, data.GetByteProperty(property), data.GetByteProperty(property) != 0); break;
      case zelk::ptOptionalWord: {
        const zelk::TOptionalWord value = data.GetOptionalWordProperty(property);
        number(name, value.Value, !value.Missing);
        break;
      }
      case zelk::ptLongInt: {
        const zelk::TOptionalLongInt value = data.GetLongIntProperty(property);
        // The cast shows the 32 bits as an unsigned number, so a stored -1 is listed as 4294967295
        // rather than as a negative value.
        number(name, static_cast<std::uint32_t>(value.Value), !value.Missing);
        break;
      }
      case zelk::ptPoint: {
        const zelk::TExifPoint value = data.GetSubjectLocation();
        // Both coordinates go into one string, such as "120,80", not into two numbers.
        if (!value.IsInvalid()) add(name, std::to_string(value.X) + "," + std::to_string(value.Y));
        break;
      }
      case zelk::ptOrientation: {
        const zelk::TTiffOrientation value = data.GetOrientationProperty(property);
        number(name, static_cast<int>(value), value != zelk::toUndefined);
        break;
      }
      case zelk::ptRating:
        number(name, static_cast<int>(data.GetUserRating()), data.GetUserRating() != zelk::urUndefined);
        break;
      case zelk::ptAltitudeRef: {
        // A byte other than 0 and 1 is listed as null.
        const zelk::TGPSAltitudeRef value = data.GetGPSAltitudeRef();
        // Three outcomes: a missing tag adds no member, an unknown byte adds null, and otherwise 1
        // means below sea level and 0 stands for the rest.
        if (value != zelk::alTagMissing)
          add(name, value == zelk::alOther ? TJsonValue()
                                           : TJsonValue(std::int64_t{value == zelk::alBelowSeaLevel ? 1 : 0}));
        break;
      }
      case zelk::ptGPSRef: {
        const std::uint8_t value = data.GetGPSRefProperty(property);
        // The value counts from 1 into the property's letters, as 0 is taken for "missing": 1
        // picks Letters[0], 2 picks Letters[1]. Letters must have an entry for each value the
        // getter can return.
        if (value != 0) add(name, std::string(1, info.Letters[value - 1]));
        break;
      }
      case zelk::ptVersion: version(name, data.VersionProperty(property)); break;
      case zelk::ptResolution: resolution(name, data.ResolutionProperty(property)); break;
      // Presence is asked for separately, so a flash value of 0 is still listed when the tag
      // exists.
      case zelk::ptFlash: number(name, data.Flash().FlashValue(), data.Flash().HasFlashValue()); break;
      case zelk::ptISOSpeed: {
        const zelk::TOptionalWord value = data.ISOSpeedRatings().Value();
        number(name, value.Value, !value.Missing);
        break;
      }
      case zelk::ptCoordinate: coordinate(name, data.CoordinateProperty(property)); break;
    }
  }
  return json;
}

// Builds the whole object before printing, so a file that fails on the way leaves no broken JSON
// on the output.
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
    // Added even when the section has no tags, so readers find all the section keys in each
    // object.
    sections.Add(SectionName(kind), std::move(tags));
    // Unlike "sections", "flags" names only the sections where loading set a flag; a file without
    // any gets an empty object.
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
  // Reused for all files, which relies on each load replacing what the previous file left in it.
  zelk::TCustomExifData data;
  // Headers are for plain output of several files. JSON needs none, since each object carries its
  // file name.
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
        // Printed after loading, so a file that cannot be loaded gets its line on err but no
        // header on out.
        if (headers) std::fprintf(out, "======== %s\n", file.c_str());
        PrintPlain(data, out);
      }
    } catch (const std::exception& e) {
      // Both loaders' failures end up here, as a false from LoadRawExif is turned into an
      // exception above. The loop goes on with the next file, and the status stays failed even if
      // later files succeed.
      std::fprintf(err, "%s: %s\n", file.c_str(), e.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace kelvane::cli
