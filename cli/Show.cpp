/*
 * Prints the metadata of images, as text lines or as one JSON object per file. Each file passes
 * two stages: reading fills the lines and, for raw files and for JSON, the reconciled values, and
 * printing starts once that has succeeded. An exception while reading becomes a line on err, sets
 * the exit status and moves on to the next file. Text output goes through PlainText, so that a
 * value stays on one line; JSON leaves the escaping to TJsonValue.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/Json.h"
#include "core/IptcCharset.h"
#include "core/PictureMetadata.h"
#include "core/PictureRead.h"
#include "core/RawFiles.h"
#include "exif/iptc/IPTC.h"
#include "exif/writer/SafeFile.h"

namespace kelvane::cli {

// Bytes below 0x20 become visible escapes: a line feed turns into \n, the byte 0x1B into \x1B. A
// backslash already in the text is not doubled, so the result is for reading, not for parsing
// back.
std::string PlainText(const std::string& text) {
  // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters are negative there
  // and would count as control characters.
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
          // Room for the backslash, the x, two hex digits and the terminating zero.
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

int RunShow(const TShowOptions& options, std::FILE* out, std::FILE* err) {
  int status = kExitOk;
  zelk::TIPTCData data;
  const std::vector<std::string> files = ExpandInputs(options.Files, options.JpegOnly);
  // Counted after folders are expanded, so a single folder with two images gets headers too.
  const bool headers = !options.Json && files.size() > 1;
  for (const std::string& file : files) {
    // Every text is decoded before anything is printed, so that a file whose
    // character set cannot be read is reported, not shown half.
    struct TLine {
      std::string Tag, Name, Text;
    };
    std::vector<TLine> lines;
    TPictureReading reading;
    const bool raw = IsRawFileName(file);
    try {
      if (raw) {
        // A raw file's fields are its sidecar's XMP: one line per field,
        // "photoshop:City City: Köln", lists joined by "; ".
        reading = ReadRawReading(file);
        for (const TReconciledValue& v : reading.Values) {
          if (v.Values.empty()) continue;
          std::string text;
          for (const std::string& value : v.Values) text += (text.empty() ? "" : "; ") + value;
          lines.push_back({v.Row->XmpName, v.Row->Key, std::move(text)});
        }
        // In JSON the values of a raw file go out from reading.Values under "fields"; "datasets"
        // stays empty, as these lines carry XMP names and no dataset numbers.
        if (options.Json) lines.clear();
      } else {
        zelk::TSourceFile source(file);
        data.LoadFromJPEG(source);
        if (options.Json) {
          // Each field as MWG readers show it, from IIM or XMP.
          source.SetPosition(0);
          reading = ReadReconciled(source);
        }
        // One character set serves the whole image. It is taken from the loaded data, so this has
        // to follow LoadFromJPEG.
        const TIptcCharset charset = TIptcCharset::Of(data);
        for (int record = 1; record <= 9; ++record) {
          for (const zelk::TIPTCTag& tag : data.Sections(record).Tags()) {
            std::string text;
            const zelk::TIPTCDatasetInfo* info = zelk::FindIPTCDataset(record, tag.ID());
            // The order of the cases counts: numbers and binary data do not reach the decoder, and
            // the dataset that declares the character set is shown raw. A dataset missing from the
            // table is decoded as text and gets an empty name.
            if (info != nullptr && info->Kind == zelk::vkNumber) text = tag.GetAsString();
            else if (info != nullptr && info->Kind == zelk::vkBinary)
              text = zelk::Format("(%d Bytes Binärdaten)", tag.DataSize());
            else if (record == 1 && tag.ID() == zelk::iptc1::CodedCharacterSet) text = tag.GetRawString();
            else text = charset.Decode(tag.GetRawString());
            lines.push_back(
                {zelk::Format("%d:%d", record, tag.ID()), info != nullptr ? info->Name : "", std::move(text)});
          }
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(err, "%s: %s\n", file.c_str(), e.what());
      status = kExitFailed;
      continue;
    }
    if (options.Json) {
      TJsonValue datasets = TJsonValue::Array();
      for (const TLine& line : lines) datasets.Push(TJsonValue::Object().Add("tag", line.Tag).Add("text", line.Text));
      TJsonValue fields = TJsonValue::Array();
      for (const TReconciledValue& v : reading.Values) {
        TJsonValue values = TJsonValue::Array();
        for (const std::string& value : v.Values) values.Push(value);
        // Any other source gives an empty text, so that the member is present in each object.
        const char* from = v.Source == TValueSource::vsIptc ? "IPTC" : v.Source == TValueSource::vsXmp ? "XMP" : "";
        fields.Push(TJsonValue::Object()
                        .Add("field", v.Row->Key)
                        .Add("dataset", v.Row->DatasetText)
                        .Add("xmp", v.Row->XmpName)
                        .Add("values", std::move(values))
                        .Add("from", from));
      }
      const TJsonValue object = TJsonValue::Object()
                                    .Add("file", file)
                                    .Add("datasets", std::move(datasets))
                                    .Add("sync", SyncKey(reading.Sync))
                                    .Add("fields", std::move(fields));
      std::fprintf(out, "%s\n", object.Line().c_str());
      continue;
    }
    if (headers) std::fprintf(out, "======== %s\n", file.c_str());
    for (const TLine& line : lines) {
      // Without a name the colon goes too.
      if (line.Name.empty()) {
        std::fprintf(out, "%s %s\n", line.Tag.c_str(), PlainText(line.Text).c_str());
      } else {
        std::fprintf(out, "%s %s: %s\n", line.Tag.c_str(), line.Name.c_str(), PlainText(line.Text).c_str());
      }
    }
  }
  return status;
}

}  // namespace kelvane::cli
