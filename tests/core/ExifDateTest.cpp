// The Exif date options of the tagging run: the placeholder replacement, the
// values an image gets with and without a capture date, the capture date read
// from files another program wrote, and the run's count of images without
// one and its end at an Exif block that cannot be read.

#include "core/ExifDate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/TagRun.h"
#include "exif/base/Errors.h"
#include "exif/tiff/Exif.h"
#include "exif/writer/SafeFile.h"
#include "tests/core/ExifDateFixtures.h"
#include "tests/core/TagTestData.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

class TFolder {
public:
  TFolder() : FPath(std::filesystem::temp_directory_path() / ("kelvane-exifdate-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(FPath);
  }
  ~TFolder() { std::filesystem::remove_all(FPath); }
  std::string Path(const std::string& name) const { return (FPath / name).string(); }
  std::string File(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

private:
  std::filesystem::path FPath;
};

// A JPEG whose APP1 holds "Exif\0\0" and the given TIFF bytes.
std::string JpegWithExif(const std::string& tiff) {
  const std::string data = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = data.size() + 2;
  std::string jpeg = MinimalJpeg();
  jpeg.insert(2, std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data);
  return jpeg;
}

struct THost : ITagRunHost {
  std::vector<TImageResult> Results;
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  void ImageDone(const TImageResult& result) override { Results.push_back(result); }
};

}  // namespace

TEST(ExifDate, ReplacePlaceholderIsOnePass) {
  struct TCase {
    const char* Text;
    const char* Placeholder;
    const char* Replacement;
    const char* Result;
  };
  const TCase cases[] = {
      {"(c) %Y Studio", "%Y", "2011", "(c) 2011 Studio"},
      {"%Y/%Y", "%Y", "2011", "2011/2011"},
      {"%Y%Y", "%Y", "2011", "20112011"},
      {"%y and %%Y", "%Y", "2011", "%y and %2011"},  // with its case; "%%Y" holds one
      {"a%Yb", "%Y", "%Y%Y", "a%Y%Yb"},              // the replacement is not replaced again
      {"%Y", "", "x", "%Y"},
      {"", "%Y", "2011", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReplacePlaceholder(c.Text, c.Placeholder, c.Replacement), c.Result) << c.Text;
}

// What one image gets: the capture year and date where it has a capture
// date, else what the field set says (its date field's year, or the run's
// current year when the field holds no date).
TEST(ExifDate, ImageFieldsWithAndWithoutCaptureDate) {
  const zelk::TDateTime capture = zelk::EncodeDate(2011, 5, 4) + zelk::EncodeTime(14, 30, 0, 250);
  const zelk::TDateTime field = zelk::EncodeDate(2001, 2, 3);
  struct TCase {
    std::optional<zelk::TDateTime> Field;
    bool DateFromExif;
    zelk::TDateTime Capture;
    const char* Copyright;
    std::optional<zelk::TDateTime> Date;
  };
  const TCase cases[] = {
      {field, true, capture, "© 2011/2011 %y", zelk::EncodeDate(2011, 5, 4)},
      {field, true, 0, "© 2001/2001 %y", field},
      {field, false, capture, "© 2011/2011 %y", field},
      {0.0, true, 0, "© 2030/2030 %y", 0.0},                 // no date: the current year, no date created
      {std::nullopt, true, 0, "© 2030/2030 %y", std::nullopt},  // unset: the image keeps its own
      {std::nullopt, true, capture, "© 2011/2011 %y", zelk::EncodeDate(2011, 5, 4)},
  };
  for (const TCase& c : cases) {
    TFieldSet fields;
    fields.CopyrightNotice = "© %Y/%Y %y";
    fields.DateCreated = c.Field;
    fields.DateFromExif = c.DateFromExif;
    TImageFields image(fields, 2030);
    EXPECT_TRUE(image.NeedsCaptureDate());
    const TFieldSet& got = image.For(c.Capture);
    EXPECT_EQ(*got.CopyrightNotice, c.Copyright);
    EXPECT_EQ(got.DateCreated, c.Date);
  }
  TFieldSet plain;
  plain.CopyrightNotice = "© %y";
  EXPECT_FALSE(TImageFields(plain, 2030).NeedsCaptureDate());
  EXPECT_FALSE(NeedsCaptureDate(plain));
  plain.DateFromExif = true;
  EXPECT_TRUE(NeedsCaptureDate(plain));
}

// The capture date of files exiftool wrote: sub-seconds kept (23:59:59.999
// stays on its day), big-endian Exif, no Exif at all.
TEST(ExifDate, CaptureDateOfFilesExiftoolWrote) {
  if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
  TFolder folder;
  ASSERT_TRUE(WriteDatedFixtures(folder.Path("")));
  for (const TDatedFixture& f : DatedFixtures()) {
    zelk::TSourceFile file(folder.Path(f.Name));
    const zelk::TDateTime date = ReadCaptureDate(file);
    if (f.Date.empty()) {
      EXPECT_EQ(date, 0) << f.Name;
      continue;
    }
    EXPECT_EQ(zelk::Format("%.4d", zelk::YearOf(date)), f.Year) << f.Name;
    std::string iso = zelk::DateToISO(date);
    std::replace(iso.begin(), iso.end(), '-', ':');
    EXPECT_EQ(iso, f.Date) << f.Name;
  }
  zelk::TSourceFile late(folder.Path("late.jpg"));
  EXPECT_NEAR(ReadCaptureDate(late), zelk::EncodeDate(2009, 12, 31) + zelk::EncodeTime(23, 59, 59, 999), 1e-9);
}

// A run over pictures with and without capture date counts those without;
// an Exif block whose TIFF header is broken fails that picture, or ends the
// run once the writes in hand are done, as a failed IPTC read does.
TEST(ExifDate, RunCountsMissingDatesAndStopsAtBrokenExif) {
  TFolder folder;
  const std::string broken = JpegWithExif(std::string("XX\0\x2A\0\0\0\x08", 8));
  TFieldSet fields;
  fields.CopyrightNotice = "(c) %Y";
  fields.DateCreated = zelk::EncodeDate(2001, 2, 3);
  {
    const std::vector<TTagRunEntry> entries = {{0, folder.File("a.jpg", MinimalJpeg())},
                                               {1, folder.File("b.jpg", broken)},
                                               {2, folder.File("c.jpg", MinimalJpeg())}};
    THost host;
    const TTagRunSummary summary = TTagRun(fields, {}).Run(entries, host);
    EXPECT_EQ(summary.Written, 2);
    EXPECT_EQ(summary.Failed, 1);
    EXPECT_EQ(summary.NoCaptureDate, 2);
    ASSERT_EQ(host.Results.size(), 3u);
    EXPECT_TRUE(host.Results[0].NoCaptureDate && !host.Results[1].NoCaptureDate && host.Results[2].NoCaptureDate);
    try {
      std::rethrow_exception(host.Results[1].Error);
    } catch (const zelk::EInvalidTiffData& e) {
      EXPECT_STREQ(e.what(), "Malformed TIFF data");
    }
    zelk::TIPTCData data;
    data.LoadFromJPEG(entries[0].Path);
    EXPECT_EQ(data.GetCopyrightNotice(), "(c) 2001");
  }
  {
    const std::string c = folder.File("c2.jpg", MinimalJpeg());
    const std::vector<TTagRunEntry> entries = {
        {0, folder.File("a2.jpg", MinimalJpeg())}, {1, folder.File("b2.jpg", broken)}, {2, c}};
    TTagRunOptions options;
    options.ReadFailureEndsRun = true;
    THost host;
    try {
      TTagRun(fields, options).Run(entries, host);
      ADD_FAILURE() << "the run went on";
    } catch (const EImageFailure& e) {
      EXPECT_EQ(e.Path(), entries[1].Path);
      EXPECT_EQ(std::string(e.what()), "Malformed TIFF data\n" + entries[1].Path);
    }
    ASSERT_EQ(host.Results.size(), 1u);  // the write in hand finished first
    EXPECT_EQ(host.Results[0].Outcome, TImageOutcome::ioWritten);
    std::ifstream in(c, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), MinimalJpeg());
  }
  // Without the options the Exif data are not read: the broken block passes.
  TFieldSet plain;
  plain.City = "Köln";
  THost host;
  const TTagRunSummary summary = TTagRun(plain, {}).Run({{0, folder.File("b3.jpg", broken)}}, host);
  EXPECT_EQ(summary.Written, 1);
  EXPECT_EQ(summary.NoCaptureDate, 0);
}

// Without a capture date, the picture's own IPTC date created stands in for
// it, for the date and for "%Y", before the date field; the current year
// only when there is no date at all. Each picture says which it took.
TEST(ExifDate, APicturesOwnDateStandsInForTheCaptureDate) {
  const zelk::TDateTime capture = zelk::EncodeDate(2011, 5, 4) + zelk::EncodeTime(14, 30, 0, 0);
  const zelk::TDateTime own = zelk::EncodeDate(2004, 2, 26);
  const zelk::TDateTime field = zelk::EncodeDate(2026, 12, 17);
  struct TCase {
    std::optional<zelk::TDateTime> Field;
    bool DateFromExif;
    zelk::TDateTime Capture, Own;
    const char* Copyright;
    std::optional<zelk::TDateTime> Date;
    TDateSource Source;
  };
  const TCase cases[] = {
      {field, true, capture, own, "© 2011", zelk::EncodeDate(2011, 5, 4), TDateSource::dsCapture},
      {field, true, 0, own, "© 2004", own, TDateSource::dsImageDate},
      {field, false, 0, own, "© 2004", field, TDateSource::dsImageDate},  // the field's date is written, %Y is the picture's
      {std::nullopt, true, 0, own, "© 2004", own, TDateSource::dsImageDate},
      {field, true, 0, 0, "© 2026", field, TDateSource::dsDateField},
      {0.0, true, 0, 0, "© 2030", 0.0, TDateSource::dsNone},
      {std::nullopt, false, 0, 0, "© 2030", std::nullopt, TDateSource::dsNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Copyright);
    TFieldSet fields;
    fields.CopyrightNotice = "© %Y";
    fields.DateCreated = c.Field;
    fields.DateFromExif = c.DateFromExif;
    TImageFields image(fields, 2030);
    const TFieldSet& got = image.For(c.Capture, c.Own);
    EXPECT_EQ(*got.CopyrightNotice, c.Copyright);
    EXPECT_EQ(got.DateCreated, c.Date);
    EXPECT_EQ(image.Source(), c.Source);
  }
}

// A run over a picture with its own date created (2:55) and none with a
// capture date: the date and the year stay the picture's, and the closing
// text and the per-picture line say which date each took; "das angegebene
// Aufnahmedatum" only where a date was given.
TEST(ExifDate, RunTellsWhichDateEachPictureTook) {
  TFolder folder;
  zelk::TIPTCData dated;
  dated.SetDateCreated(zelk::EncodeDate(2004, 2, 26));
  const std::string own = folder.File("eigen.jpg", MinimalJpeg());
  dated.SaveToJPEG(own);
  const std::string plain = folder.File("ohne.jpg", MinimalJpeg());
  std::string withExif;
  {
    zelk::TExifData exif;
    exif.SetDateTimeOriginal(zelk::EncodeDate(2011, 5, 4));
    zelk::TMemoryStream block;
    exif.SaveExifBlock(block);
    const std::string bytes(reinterpret_cast<const char*>(block.Memory()), static_cast<std::size_t>(block.GetSize()));
    withExif = folder.File("exif.jpg", JpegWithExif(bytes.substr(6)));  // the block begins with "Exif\0\0"
  }
  const std::vector<TTagRunEntry> entries = {{0, own}, {1, plain}, {2, withExif}};

  TFieldSet fields;
  fields.CopyrightNotice = "(c) %Y";
  fields.DateFromExif = true;
  THost host;
  TTagRunSummary summary = TTagRun(fields, {}).Run(entries, host);
  zelk::TIPTCData data;
  data.LoadFromJPEG(own);
  EXPECT_EQ(data.GetCopyrightNotice(), "(c) 2004");
  EXPECT_EQ(data.GetDateCreated(), zelk::EncodeDate(2004, 2, 26));
  data.LoadFromJPEG(withExif);
  EXPECT_EQ(data.GetCopyrightNotice(), "(c) 2011");
  EXPECT_EQ(summary.NoCaptureDate, 2);
  ASSERT_EQ(host.Results.size(), 3u);
  EXPECT_EQ(host.Results[0].DateSource, TDateSource::dsImageDate);
  EXPECT_EQ(host.Results[1].DateSource, TDateSource::dsNone);
  const int year = zelk::YearOf(zelk::Date());
  data.LoadFromJPEG(plain);
  EXPECT_EQ(data.GetCopyrightNotice(), "(c) " + std::to_string(year));
  EXPECT_EQ(data.GetDateCreated(), 0);
  EXPECT_EQ(NoCaptureDateText(summary),
            "2 Dateien hatten kein Exif-Aufnahmedatum; dort galt bei 1 das eigene IPTC-Aufnahmedatum und bei 1 kein "
            "Datum und beim Jahr das laufende Jahr.");
  EXPECT_EQ(NoCaptureDateLine(host.Results[0].DateSource, true, own),
            "Kein Exif-Aufnahmedatum, das eigene IPTC-Aufnahmedatum gilt: " + own);
  EXPECT_EQ(NoCaptureDateLine(host.Results[1].DateSource, true, plain),
            "Kein Aufnahmedatum im Bild und keines angegeben, beim Jahr gilt das laufende Jahr: " + plain);

  // With a date given: the picture without any date takes it.
  fields.DateCreated = zelk::EncodeDate(2001, 2, 3);
  THost given;
  summary = TTagRun(fields, {}).Run({{1, folder.File("ohne2.jpg", MinimalJpeg())}}, given);
  EXPECT_EQ(NoCaptureDateText(summary), "1 Datei hatte kein Exif-Aufnahmedatum; dort galt das angegebene Aufnahmedatum.");
  EXPECT_EQ(NoCaptureDateLine(given.Results[0].DateSource, true, "x.jpg"),
            "Kein Exif-Aufnahmedatum, das angegebene Aufnahmedatum gilt: x.jpg");

  // The texts for each mix of stand-ins.
  TTagRunSummary texts;
  texts.NoCaptureDate = 3, texts.FromImageDate = 1, texts.FromDateField = 1, texts.WithoutDate = 1;
  texts.YearPlaceholder = true;
  EXPECT_EQ(NoCaptureDateText(texts),
            "3 Dateien hatten kein Exif-Aufnahmedatum; dort galt bei 1 das eigene IPTC-Aufnahmedatum, bei 1 das "
            "angegebene Aufnahmedatum und bei 1 das laufende Jahr.");
  texts = {};
  texts.NoCaptureDate = texts.WithoutDate = 2, texts.DateFromExif = true;
  EXPECT_EQ(NoCaptureDateText(texts), "2 Dateien hatten kein Exif-Aufnahmedatum; dort galt kein Datum.");
}
