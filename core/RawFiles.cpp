#include "core/RawFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/Streams.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

constexpr std::array<std::string_view, 3> kJpegExtensions{".jpg", ".jpeg", ".jpe"};
// TIFF containers first; the rest have containers of their own.
constexpr std::array<std::string_view, 14> kTiffRawExtensions{".cr2", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".orf",
                                                              ".rw2", ".pef", ".srw", ".3fr", ".iiq", ".dng", ".rwl"};
constexpr std::array<std::string_view, 4> kOtherRawExtensions{".cr3", ".crw", ".raf", ".x3f"};

// The file name's extension from its last dot on, in lower case; "" without one.
std::string LowerExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

template <std::size_t N>
bool OneOf(const std::string& ext, const std::array<std::string_view, N>& list) {
  return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

std::string MaskOf(bool jpegOnly, const char* separator) {
  std::string mask;
  const auto add = [&](std::string_view ext) {
    if (!mask.empty()) mask += separator;
    mask += '*';
    mask += ext;
  };
  for (const std::string_view ext : kJpegExtensions) add(ext);
  if (!jpegOnly) {
    for (const std::string_view ext : kTiffRawExtensions) add(ext);
    for (const std::string_view ext : kOtherRawExtensions) add(ext);
  }
  return mask;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The raw file as an Exif block: the identifier "Exif\0\0" in front of the
// file's bytes, and the TIFF signature read as 42 where ORF ("IIRO",
// "IIRS", "MMOR") and RW2/RWL ("IIU\0") have their own, so that the engine's
// TIFF reader takes the directories as they are (their layout is TIFF's).
// Reads go to the file in pages of 64 KB, of which a few are kept: the
// directories and their values lie in a few places, and the image data
// between them is never read.
class TRawTiffStream : public zelk::TStream {
public:
  static constexpr std::int64_t kPage = 64 * 1024;
  static constexpr std::size_t kKeptPages = 32;
  static constexpr std::int64_t kIdSize = 6;

  explicit TRawTiffStream(const std::string& fileName) : FFileName(fileName) {
    struct stat st {};
    FHandle = zelk::OpenFileHandle(fileName, O_RDONLY | O_CLOEXEC, 0, &st);
    FFileSize = st.st_size;
  }
  // The file open as handle (a second handle to it).
  TRawTiffStream(const std::string& fileName, int handle) : FFileName(fileName) {
    struct stat st {};
    FHandle = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0) {
      const int error = errno;
      if (FHandle >= 0) ::close(FHandle);
      throw zelk::EFOpenError(fileName, zelk::SystemErrorText(error));
    }
    FFileSize = st.st_size;
  }
  ~TRawTiffStream() override { ::close(FHandle); }
  TRawTiffStream(const TRawTiffStream&) = delete;
  TRawTiffStream& operator=(const TRawTiffStream&) = delete;

  // The TIFF signature of the file, patched to read as 42; false when the
  // file starts with none of the signatures raw files use.
  bool TakeSignature() {
    std::array<std::uint8_t, 4> head{};
    if (ReadFile(0, head.data(), 4) != 4) return false;
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    if (!little && !big) return false;
    const std::uint16_t magic = little ? static_cast<std::uint16_t>(head[2] | head[3] << 8)
                                       : static_cast<std::uint16_t>(head[2] << 8 | head[3]);
    // 42: TIFF 6.0; 0x4F52 "RO", 0x5352 "RS" (Olympus ORF); 0x0055 "U\0"
    // (Panasonic RW2, Leica RWL).
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x0055) return false;
    FHeader = {std::byte(head[0]), std::byte(head[1]), std::byte(little ? 42 : 0), std::byte(little ? 0 : 42)};
    return true;
  }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (count <= 0 || FPosition >= GetSize()) return 0;
    count = std::min(count, GetSize() - FPosition);
    auto* out = static_cast<std::byte*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t at = FPosition + done;
      if (at < kIdSize) {
        out[done++] = std::byte("Exif\0\0"[at]);
        continue;
      }
      const std::int64_t fileAt = at - kIdSize;
      if (fileAt < 4) {
        out[done++] = FHeader[static_cast<std::size_t>(fileAt)];
        continue;
      }
      const std::vector<std::byte>& page = Page(fileAt / kPage);
      const std::int64_t inPage = fileAt % kPage;
      if (inPage >= static_cast<std::int64_t>(page.size())) break;  // the file shrank
      const std::int64_t n = std::min(count - done, static_cast<std::int64_t>(page.size()) - inPage);
      std::memcpy(out + done, page.data() + inPage, static_cast<std::size_t>(n));
      done += n;
    }
    FPosition += done;
    return done;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, zelk::TSeekOrigin origin) override {
    const std::int64_t base = origin == zelk::TSeekOrigin::soBeginning ? 0
                              : origin == zelk::TSeekOrigin::soCurrent ? FPosition
                                                                       : GetSize();
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
  }
  std::int64_t GetSize() override { return kIdSize + FFileSize; }
  void SetSize(std::int64_t) override { throw zelk::EStreamError("Stream is read only"); }

private:
  std::int64_t ReadFile(std::int64_t offset, void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = zelk::RetryInterrupted([&] {
        return ::pread(FHandle, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done),
                       static_cast<off_t>(offset + done));
      });
      if (n < 0) throw zelk::EReadError();
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  const std::vector<std::byte>& Page(std::int64_t index) {
    const auto found = FPages.find(index);
    if (found != FPages.end()) return found->second;
    // Memory stays bounded whatever the offsets a damaged file names.
    if (FPages.size() >= kKeptPages) FPages.clear();
    const std::int64_t start = index * kPage;
    std::vector<std::byte> page(static_cast<std::size_t>(std::clamp<std::int64_t>(FFileSize - start, 0, kPage)));
    page.resize(static_cast<std::size_t>(ReadFile(start, page.data(), static_cast<std::int64_t>(page.size()))));
    return FPages.emplace(index, std::move(page)).first->second;
  }

  std::string FFileName;
  int FHandle = -1;
  std::int64_t FFileSize = 0;
  std::int64_t FPosition = 0;
  std::array<std::byte, 4> FHeader{};
  std::map<std::int64_t, std::vector<std::byte>> FPages;
};

}  // namespace

bool IsJpegFileName(std::string_view path) { return OneOf(LowerExtension(path), kJpegExtensions); }

bool IsTiffRawFileName(std::string_view path) { return OneOf(LowerExtension(path), kTiffRawExtensions); }

bool IsRawFileName(std::string_view path) {
  const std::string ext = LowerExtension(path);
  return OneOf(ext, kTiffRawExtensions) || OneOf(ext, kOtherRawExtensions);
}

bool IsPictureFileName(std::string_view path) { return IsJpegFileName(path) || IsRawFileName(path); }

const std::string& PictureMask(bool jpegOnly) {
  static const std::string all = MaskOf(false, ";"), jpeg = MaskOf(true, ";");
  return jpegOnly ? jpeg : all;
}

const std::string& PictureFilter(bool jpegOnly) {
  // Qt's dialog shows the patterns in the text's parentheses; they are
  // written there only for the JPEG filter, the full list being long.
  static const std::string jpeg = "JPEG-Dateien (" + MaskOf(true, " ") + ")|" + MaskOf(true, ";");
  static const std::string all = "JPEG- und Rohdateien|" + MaskOf(false, ";") + "|" + jpeg;
  return jpegOnly ? jpeg : all;
}

std::string SidecarNameFor(const std::string& picturePath, TSidecarNaming naming) {
  if (naming == TSidecarNaming::snAppendExtension) return picturePath + ".xmp";
  const std::size_t slash = picturePath.rfind('/');
  const std::size_t dot = picturePath.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return picturePath + ".xmp";
  return picturePath.substr(0, dot) + ".xmp";
}

std::optional<std::string> ExistingSidecar(const std::string& picturePath, TSidecarNaming naming) {
  const TSidecarNaming other = naming == TSidecarNaming::snReplaceExtension ? TSidecarNaming::snAppendExtension
                                                                            : TSidecarNaming::snReplaceExtension;
  for (const TSidecarNaming rule : {naming, other}) {
    std::string name = SidecarNameFor(picturePath, rule);
    if (IsFile(name)) return name;
  }
  return std::nullopt;
}

std::string SidecarTarget(const std::string& picturePath, TSidecarNaming naming) {
  if (auto existing = ExistingSidecar(picturePath, naming)) return *existing;
  return SidecarNameFor(picturePath, naming);
}

bool LoadRawExif(zelk::TCustomExifData& exif, const std::string& rawPath, int handle) {
  exif.Clear(true);
  if (!IsTiffRawFileName(rawPath)) return false;
  std::optional<TRawTiffStream> opened;
  TRawTiffStream& stream = handle >= 0 ? opened.emplace(rawPath, handle) : opened.emplace(rawPath);
  if (!stream.TakeSignature()) return false;
  stream.SetPosition(0);
  exif.LoadExifBlock(stream);
  return true;
}

zelk::TDateTime RawCaptureDate(const std::string& rawPath) {
  zelk::TExifData exif;
  if (!LoadRawExif(exif, rawPath)) return 0;
  return exif.GetDateTimeOriginal();
}

}  // namespace kelvane
