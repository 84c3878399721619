/*
 * Writes the XMP packet of each JPEG file to out as text. RunXmp lets FindXmpSegment pick the
 * segment of the packet and collect the parts of its extension, loads both into a packet and takes
 * its text. A file that fails gives a line on err, and the remaining files are still read.
 */
#include "cli/Xmp.h"

#include <exception>

#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/Exif.h"
#include "exif/xmp/XMPUtils.h"

namespace kelvane::cli {

namespace {

// The data of the first APP1 segment that carries XMP, or null, and the
// parts of extended XMP when that packet names an extension.
std::shared_ptr<zelk::IFoundJPEGSegment> FindXmpSegment(zelk::TStream& stream, zelk::TExtendedXMP& extended) {
  std::shared_ptr<zelk::IFoundJPEGSegment> found;
  bool named = false;
  for (const auto& segment : zelk::ParseJPEGHeader(stream, {zelk::jmAPP1})) {
    zelk::TMemoryStream& data = segment->GetData();
    data.SetPosition(0);
    if (!found && zelk::HasXMPSignature(data, false)) {
      found = segment;
      named = zelk::NamesExtendedXMP(data.Bytes());
      if (!named) break;
    } else {
      // Segments ahead of the packet are handed over too, since it is not known before the packet
      // is found whether it names an extension.
      extended.AddSegment(data.Bytes());
    }
  }
  return found;
}

}  // namespace

int RunXmp(const TXmpOptions& options, std::FILE* out, std::FILE* err) {
  int status = 0;
  const bool headers = options.Files.size() > 1;
  zelk::TXMPPacket packet;
  for (const std::string& file : options.Files) {
    // Fresh for each file, while packet is reused: a file without XMP prints this empty text and
    // not the packet of the file before.
    std::string text;
    try {
      zelk::TFileStream stream(file);
      zelk::TExtendedXMP extended;
      const auto segment = FindXmpSegment(stream, extended);
      if (segment) {
        zelk::TMemoryStream& data = segment->GetData();
        data.SetPosition(0);
        packet.LoadFromStream(data, &extended);
        text = packet.XMLText();
      }
    } catch (const std::exception& e) {
      std::fprintf(err, "%s: %s\n", file.c_str(), e.what());
      status = 1;
      continue;
    }
    if (headers) std::fprintf(out, "======== %s\n", file.c_str());
    std::fwrite(text.data(), 1, text.size(), out);
  }
  return status;
}

}  // namespace kelvane::cli
