#include "cli/Exif.h"

#include <algorithm>
#include <exception>

#include "cli/CliCommands.h"
#include "exif/Exif.h"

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

// One line per tag: control bytes (an ASCII value may hold NULs and line
// breaks) are escaped.
std::string PlainText(const std::string& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (plain) return text;
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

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

void PrintJson(const std::string& file, zelk::TCustomExifData& data, std::FILE* out) {
  std::string json = "{\"file\": " + JsonQuote(file) + ", \"byteOrder\": \"" +
                     (data.ByteOrder() == zelk::boBigEndian ? "MM" : "II") + "\", \"sections\": {";
  std::string flags;
  bool firstSection = true;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    zelk::TExifSection& section = data.Sections(kind);
    json += std::string(firstSection ? "" : ", ") + "\"" + SectionName(kind) + "\": [";
    firstSection = false;
    bool firstTag = true;
    for (const zelk::TExifTag* tag : section) {
      json += std::string(firstTag ? "" : ", ") + "{\"id\": " + std::to_string(tag->ID()) +
              ", \"type\": " + std::to_string(static_cast<unsigned>(tag->DataType())) +
              ", \"count\": " + std::to_string(tag->ElementCount()) + ", \"text\": " + JsonQuote(tag->AsText()) + "}";
      firstTag = false;
    }
    json += "]";
    if (section.LoadFlags().Empty()) continue;
    flags += std::string(flags.empty() ? "" : ", ") + "\"" + SectionName(kind) + "\": [";
    bool firstFlag = true;
    for (const zelk::TDirectoryLoadFlag flag : kFlags) {
      if (!section.LoadFlags().Contains(flag)) continue;
      flags += std::string(firstFlag ? "" : ", ") + "\"" + zelk::LoadFlagName(flag) + "\"";
      firstFlag = false;
    }
    flags += "]";
  }
  json += "}, \"flags\": {" + flags + "}}\n";
  std::fputs(json.c_str(), out);
}

}  // namespace

int RunExif(const TExifOptions& options, std::FILE* out, std::FILE* err) {
  int status = kExitOk;
  zelk::TCustomExifData data;
  const bool headers = !options.Json && options.Files.size() > 1;
  for (const std::string& file : options.Files) {
    try {
      data.LoadFromJPEG(file);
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
