// Reads the input as a raw camera file: its first byte chooses the file
// name's extension (the TIFF-based raw formats, one raw format without TIFF
// container), the rest is the file. LoadRawExif and RawCaptureDate read it
// through their page cache, as the tagging run reads a raw's capture date.
// Checks that a format without TIFF container gives nothing; that reading
// twice gives the same tags and the same date; that the date is absent (0)
// or one a calendar holds; that it is the DateTimeOriginal the load gave;
// and, for a file with a plain TIFF header, that the page cache reads the
// same tags as the whole file read from memory behind an Exif signature.

#include <cmath>
#include <cstdint>
#include <string>

#include "ExifChecks.h"
#include "FuzzFiles.h"
#include "core/RawFiles.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

constexpr const char* kExtensions[] = {".nef", ".cr2", ".dng", ".arw", ".orf", ".rw2", ".pef", ".srw", ".cr3"};

TExifImage Load(const std::string& path, bool& loaded) {
  TExifData exif;
  std::string error;
  loaded = false;
  try {
    loaded = kelvane::LoadRawExif(exif, path);
  } catch (const Exception& e) {
    error = e.what();
    FUZZ_REQUIRE(!error.empty());
  }
  CheckLoaded(exif, static_cast<std::int64_t>(6 + std::filesystem::file_size(path)));
  return Picture(exif, error, 0);
}

bool DateHolds(TDateTime date) {
  if (date == 0) return true;
  if (!std::isfinite(date)) return false;
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string extension = kExtensions[bytes[0] % std::size(kExtensions)];
  const std::string path = InFuzzFolder("raw" + extension);
  const std::string_view file(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  WriteWholeFile(path, file);

  bool loaded = false, again = false;
  const TExifImage first = Load(path, loaded);
  FUZZ_REQUIRE(Load(path, again) == first && again == loaded);
  if (!kelvane::IsTiffRawFileName(path)) FUZZ_REQUIRE(!loaded && first.Tags.empty() && first.Error.empty());

  TDateTime date = 0;
  const bool read = RunExpectingEngineErrors([&] { date = kelvane::RawCaptureDate(path); });
  FUZZ_REQUIRE(read == first.Error.empty());
  TDateTime date2 = 0;
  FUZZ_REQUIRE(RunExpectingEngineErrors([&] { date2 = kelvane::RawCaptureDate(path); }) == read);
  FUZZ_REQUIRE(DateHolds(date) && date2 == date);
  if (read) {
    TExifData exif;
    kelvane::LoadRawExif(exif, path);
    FUZZ_REQUIRE(exif.GetDateTimeOriginal() == date);
  }

  // A plain TIFF header: the file behind an Exif signature in memory is the
  // block the page cache shows.
  if (loaded && (file.starts_with(std::string_view("II*\0", 4)) || file.starts_with(std::string_view("MM\0*", 4)))) {
    const std::string block = std::string("Exif\0\0", 6) + std::string(file);
    TExifData exif;
    std::string error;
    try {
      TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
      exif.LoadExifBlock(stream);
    } catch (const Exception& e) {
      error = e.what();
    }
    FUZZ_REQUIRE(Picture(exif, error, 0) == first);
  }
  return 0;
}
