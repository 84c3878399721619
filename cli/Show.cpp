#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/IptcCharset.h"
#include "core/PictureMetadata.h"
#include "cli/CliCommands.h"
#include "exif/IPTC.h"
#include "exif/SafeFile.h"
#include "exif/Utf8.h"

namespace kelvane::cli {

std::string PlainText(const std::string& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (plain) return text;
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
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

std::string JsonQuote(const std::string& text) {
  // Decoded IPTC text is valid UTF-8 unless an image declared UTF-8 and
  // holds other bytes; those are replaced so the output stays valid JSON.
  const std::string valid = zelk::IsValidUtf8(text) ? text : Cp1252ToUtf8(text);
  std::string out = "\"";
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[7];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int RunShow(const TShowOptions& options, std::FILE* out, std::FILE* err) {
  int status = kExitOk;
  zelk::TIPTCData data;
  const std::vector<std::string> files = ExpandInputs(options.Files);
  const bool headers = !options.Json && files.size() > 1;
  for (const std::string& file : files) {
    // Every text is decoded before anything is printed, so that a file whose
    // character set cannot be read is reported, not shown half.
    struct TLine {
      std::string Tag, Name, Text;
    };
    std::vector<TLine> lines;
    TPictureReading reading;
    try {
      zelk::TSourceFile source(file);
      data.LoadFromJPEG(source);
      if (options.Json) {
        // Each field as MWG readers show it, from IIM or XMP.
        source.SetPosition(0);
        reading = ReadReconciled(source);
      }
      const TIptcCharset charset = TIptcCharset::Of(data);
      for (int record = 1; record <= 9; ++record) {
        for (const zelk::TIPTCTag& tag : data.Sections(record).Tags()) {
          std::string text;
          const zelk::TIPTCDatasetInfo* info = zelk::FindIPTCDataset(record, tag.ID());
          if (info != nullptr && info->Kind == zelk::vkNumber) text = tag.GetAsString();
          else if (info != nullptr && info->Kind == zelk::vkBinary) text = zelk::Format("(%d Bytes Binärdaten)", tag.DataSize());
          else if (record == 1 && tag.ID() == zelk::iptc1::CodedCharacterSet) text = tag.GetRawString();
          else text = charset.Decode(tag.GetRawString());
          lines.push_back({zelk::Format("%d:%d", record, tag.ID()), info != nullptr ? info->Name : "", std::move(text)});
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(err, "%s: %s\n", file.c_str(), e.what());
      status = kExitFailed;
      continue;
    }
    if (headers) std::fprintf(out, "======== %s\n", file.c_str());
    if (options.Json) std::fprintf(out, "{\"file\": %s, \"datasets\": [", JsonQuote(file).c_str());
    bool first = true;
    for (const TLine& line : lines) {
      if (options.Json) {
        std::fprintf(out, "%s{\"tag\": \"%s\", \"text\": %s}", first ? "" : ", ", line.Tag.c_str(),
                     JsonQuote(line.Text).c_str());
      } else if (line.Name.empty()) {
        std::fprintf(out, "%s %s\n", line.Tag.c_str(), PlainText(line.Text).c_str());
      } else {
        std::fprintf(out, "%s %s: %s\n", line.Tag.c_str(), line.Name.c_str(), PlainText(line.Text).c_str());
      }
      first = false;
    }
    if (options.Json) {
      std::fprintf(out, "], \"sync\": \"%s\", \"fields\": [", SyncKey(reading.Sync));
      for (std::size_t i = 0; i < reading.Values.size(); ++i) {
        const TReconciledValue& v = reading.Values[i];
        std::string values;
        for (const std::string& value : v.Values) values += (values.empty() ? "" : ", ") + JsonQuote(value);
        const char* source = v.Source == TValueSource::vsIptc ? "IPTC" : v.Source == TValueSource::vsXmp ? "XMP" : "";
        std::fprintf(out, "%s{\"field\": \"%s\", \"dataset\": \"%s\", \"xmp\": \"%s\", \"values\": [%s], \"from\": \"%s\"}",
                     i ? ", " : "", v.Row->Key, v.Row->DatasetText, v.Row->XmpName, values.c_str(), source);
      }
      std::fprintf(out, "]}\n");
    }
  }
  return status;
}

}  // namespace kelvane::cli
