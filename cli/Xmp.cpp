#include "cli/Xmp.h"

#include <exception>

#include "exif/Exif.h"
#include "exif/JPEGUtils.h"
#include "exif/StreamHelper.h"
#include "exif/XMPUtils.h"

namespace kelvane::cli {

namespace {

// The data of the first APP1 segment that carries XMP, or null.
std::shared_ptr<zelk::IFoundJPEGSegment> FindXmpSegment(zelk::TStream& stream) {
  for (const auto& segment : zelk::ParseJPEGHeader(stream, {zelk::jmAPP1})) {
    zelk::TMemoryStream& data = segment->GetData();
    data.SetPosition(0);
    if (zelk::HasXMPSignature(data, false)) return segment;
  }
  return nullptr;
}

}  // namespace

int RunXmp(const TXmpOptions& options, std::FILE* out, std::FILE* err) {
  int status = 0;
  const bool headers = options.Files.size() > 1;
  zelk::TXMPPacket packet;
  for (const std::string& file : options.Files) {
    std::string text;
    try {
      zelk::TFileStream stream(file);
      const auto segment = FindXmpSegment(stream);
      if (segment) {
        zelk::TMemoryStream& data = segment->GetData();
        data.SetPosition(0);
        packet.LoadFromStream(data);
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
