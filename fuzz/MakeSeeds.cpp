// Builds seed folders from a folder of real JPEG files, for the targets to
// start from:
//   fuzz_make_seeds CORPUS_DIR OUT_DIR [EXIF_CORPUS_DIR...]
// writes OUT_DIR/jpeg/ (a copy of each *.jpg, for the targets that take whole
// files), OUT_DIR/app13/ (the data of every APP13 segment), OUT_DIR/iim/
// (the data of every IPTC resource block), OUT_DIR/xmp/ (every XMP APP1
// segment's data), OUT_DIR/exif/ (the data of every Exif APP1 segment,
// also of the files in the further folders) and OUT_DIR/makernote/ (each
// of those blocks' maker note, as fuzz_exif_makernote takes it). A missing corpus folder is no
// error: its seeds are then left out.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "MakerNoteBlock.h"
#include "exif/base/Errors.h"
#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/xmp/XMPUtils.h"

namespace fs = std::filesystem;
using namespace zelk;

namespace {

void Write(const fs::path& path, const TCustomMemoryStream& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.Memory()), static_cast<std::streamsize>(data.Bytes().size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The maker note of an Exif block with the four bytes before it that make
// fuzz_exif_makernote put it at its old offset with the file's make, model
// and byte order (makes it does not offer become the empty make).
void WriteMakerNoteSeed(const TCustomMemoryStream& block, const fs::path& path) {
  TCustomExifData data;
  TUserMemoryStream stream(block.Memory(), static_cast<std::int64_t>(block.Bytes().size()));
  data.LoadExifBlock(stream);
  const TExifTag* note = data.RawSection(skExif).FindTag(ttMakerNote);
  if (note == nullptr || note->DataSize() <= 4) return;
  std::uint8_t makeIndex = 6, modelIndex = 2;
  for (std::uint8_t i = 0; i < 8; ++i)
    if (data.GetCameraMake() == kelvane_fuzz::kNoteMakes[i]) makeIndex = i;
  for (std::uint8_t i = 0; i < 4; ++i)
    if (data.GetCameraModel() == kelvane_fuzz::kNoteModels[i]) modelIndex = i;
  const std::int64_t gap = note->SourceOffset() - kelvane_fuzz::NoteBase(kelvane_fuzz::kNoteMakes[makeIndex],
                                                                         kelvane_fuzz::kNoteModels[modelIndex]);
  const auto g = static_cast<std::uint16_t>(std::clamp<std::int64_t>(gap, 0, 0xFFFF));
  std::vector<std::uint8_t> seed = {
      static_cast<std::uint8_t>(makeIndex | modelIndex << 3 | (data.ByteOrder() == boBigEndian ? 0x20 : 0)),
      static_cast<std::uint8_t>(g & 0xFF), static_cast<std::uint8_t>(g >> 8), 0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(note->Data().data());
  seed.insert(seed.end(), bytes, bytes + note->DataSize());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

// The data of the first Exif APP1 segment of every *.jpg in the folder, as
// out/<folder>-<name>.bin, and its maker note in out/../makernote/; returns
// how many.
int WriteExifSeeds(const fs::path& corpus, const fs::path& out) {
  if (!fs::is_directory(corpus)) return 0;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    TMemoryStream file;
    file.LoadFromFile(entry.path().string());
    try {
      for (const auto& segment : ParseJPEGHeader(file, {jmAPP1})) {
        const auto data = segment->GetData().Bytes();
        if (data.size() < 6 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) continue;
        const std::string name = corpus.filename().string() + "-" + entry.path().stem().string() + ".bin";
        Write(out / name, segment->GetData());
        WriteMakerNoteSeed(segment->GetData(), out.parent_path() / "makernote" / name);
        ++count;
        break;
      }
    } catch (const Exception&) {
      // A damaged file gives what was found before the damage.
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR [EXIF_CORPUS_DIR...]\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path out = argv[2];
  for (const char* sub : {"jpeg", "app13", "iim", "xmp", "exif", "makernote"}) {
    fs::remove_all(out / sub);
    fs::create_directories(out / sub);
  }
  int exifBlocks = WriteExifSeeds(corpus, out / "exif");
  for (int i = 3; i < argc; ++i) exifBlocks += WriteExifSeeds(argv[i], out / "exif");
  std::printf("%d Exif blocks\n", exifBlocks);
  if (!fs::is_directory(corpus)) {
    std::printf("no corpus at %s: no seeds from real files\n", corpus.c_str());
    return 0;
  }
  int files = 0, segments = 0, blocks = 0, packets = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    const std::string stem = entry.path().stem().string();
    TMemoryStream file;
    file.LoadFromFile(entry.path().string());
    Write(out / "jpeg" / entry.path().filename(), file);
    ++files;
    try {
      int n = 0;
      for (const auto& segment : ParseJPEGHeader(file, {jmAPP13})) {
        const std::string name = stem + "-" + std::to_string(n++);
        Write(out / "app13" / (name + ".bin"), segment->GetData());
        ++segments;
        int k = 0;
        for (const auto& block : segment->GetEnumerator()) {
          if (block->HasIPTCData()) {
            Write(out / "iim" / (name + "-" + std::to_string(k++) + ".bin"), block->GetData());
            ++blocks;
          }
        }
      }
    } catch (const Exception& e) {
      // A damaged file gives what was found before the damage.
      std::printf("%s: %s\n", entry.path().filename().c_str(), e.what());
    }
    try {
      int n = 0;
      file.SetPosition(0);
      for (const auto& segment : ParseJPEGHeader(file, {jmAPP1})) {
        const auto data = segment->GetData().Bytes();
        if (data.size() < XMPSignature.size() ||
            std::string_view(reinterpret_cast<const char*>(data.data()), XMPSignature.size()) != XMPSignature)
          continue;
        Write(out / "xmp" / (stem + "-" + std::to_string(n++) + ".bin"), segment->GetData());
        ++packets;
      }
    } catch (const Exception&) {
      // As above: the packets before the damage.
    }
  }
  std::printf("%d files, %d APP13 segments, %d IPTC blocks, %d XMP packets from %s\n", files, segments, blocks,
              packets, corpus.c_str());
  return 0;
}
