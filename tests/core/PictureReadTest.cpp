// What the windows show of a picture: which picture a file offers at which
// size (the Exif thumbnail, the picture itself decoded scaled down), files
// that offer none, damaged and hostile files, and the capture date and
// fields read with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/PictureRead.h"
#include "exif/iptc/IPTC.h"
#include "tests/core/PictureFixtures.h"
#include "tests/exif/TestFiles.h"

namespace {

using kelvane::ReadPicturePreview;
using kelvane::TPicturePreview;
using kelvane_test::TPictureRecipe;
using kelvane_test::TRgb;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The colour in the middle of the picture, within what JPEG compression
// changes in a plain area.
bool Shows(const zelk::TBitmap& bitmap, const TRgb& colour) {
  if (bitmap.Empty()) return false;
  const std::size_t at = (static_cast<std::size_t>(bitmap.Height / 2) * static_cast<std::size_t>(bitmap.Width) +
                          static_cast<std::size_t>(bitmap.Width / 2)) * 3;
  for (std::size_t c = 0; c < 3; ++c)
    if (std::abs(int(bitmap.Pixels[at + c]) - int(colour[c])) > 12) return false;
  return true;
}

TPictureRecipe WithThumbnail(int width, int height) {
  TPictureRecipe recipe;
  recipe.Width = width;
  recipe.Height = height;
  recipe.Thumbnail = true;
  return recipe;
}

enum class TShown { shThumbnail, shPicture, shNothing };

struct TSourceCase {
  const char* Name;
  TPictureRecipe Recipe;
  int MinWidth, MinHeight;
  TShown Shown;
  int Width, Height;  // of what is shown
};

std::vector<TSourceCase> SourceCases() {
  std::vector<TSourceCase> cases;
  cases.push_back({"thumbnail large enough for the list: at 5/8", WithThumbnail(1024, 768), 96, 72, TShown::shThumbnail, 100, 75});
  cases.push_back({"thumbnail too small for the pane: the picture at 1/4", WithThumbnail(2048, 1536), 320, 240,
                   TShown::shPicture, 512, 384});
  TPictureRecipe plain;
  plain.Width = 2048;
  plain.Height = 1536;
  cases.push_back({"no Exif: the picture at 1/8", plain, 96, 72, TShown::shPicture, 256, 192});
  TPictureRecipe small;
  small.Width = 120;
  small.Height = 80;
  cases.push_back({"a picture smaller than asked for: as it is", small, 96, 72, TShown::shPicture, 120, 80});
  TPictureRecipe hugeThumbnail = WithThumbnail(800, 600);
  hugeThumbnail.ClaimedThumbnailWidth = 5000;
  hugeThumbnail.ClaimedThumbnailHeight = 4000;
  cases.push_back({"thumbnail beyond the pixel limit: the picture", hugeThumbnail, 96, 72, TShown::shPicture, 100, 75});
  TPictureRecipe hugePicture = WithThumbnail(800, 600);
  hugePicture.ClaimedWidth = 5000;
  hugePicture.ClaimedHeight = 4000;
  cases.push_back({"picture beyond the pixel limit: the small thumbnail", hugePicture, 320, 240, TShown::shThumbnail,
                   160, 120});
  hugePicture.Thumbnail = false;
  cases.push_back({"picture beyond the pixel limit, no thumbnail: nothing", hugePicture, 96, 72, TShown::shNothing, 0,
                   0});
  return cases;
}

TEST(PictureRead, ShowsTheSmallestSourceThatIsLargeEnough) {
  const kelvane_test::TTempDir dir;
  for (const TSourceCase& c : SourceCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = (dir / "bild.jpg").string();
    WriteFile(path, kelvane_test::PictureJpeg(c.Recipe));
    const TPicturePreview preview = ReadPicturePreview(path, c.MinWidth, c.MinHeight);
    EXPECT_EQ(preview.Picture.Width, c.Width);
    EXPECT_EQ(preview.Picture.Height, c.Height);
    if (c.Shown == TShown::shThumbnail) {
      EXPECT_TRUE(Shows(preview.Picture, c.Recipe.ThumbnailColour));
    }
    if (c.Shown == TShown::shPicture) {
      EXPECT_TRUE(Shows(preview.Picture, c.Recipe.Colour));
    }
    EXPECT_EQ(preview.Picture.Pixels.size(), std::size_t(c.Width) * std::size_t(c.Height) * 3);
    // The fields are read all the same: an empty set, no error.
    ASSERT_TRUE(preview.Fields.has_value()) << preview.FieldsError;
    EXPECT_FALSE(preview.HasCaption());
  }
}

TEST(PictureRead, CaptureDateOrientationAndFieldsComeWithThePicture) {
  const kelvane_test::TTempDir dir;
  const std::string path = (dir / "bild.jpg").string();
  TPictureRecipe recipe = WithThumbnail(640, 480);
  recipe.Exif = true;
  recipe.CaptureDate = zelk::EncodeDate(2024, 6, 12) + zelk::EncodeTime(21, 43, 5, 0);
  recipe.Orientation = zelk::toRightTop;
  WriteFile(path, kelvane_test::PictureJpeg(recipe));
  zelk::TIPTCData iptc;
  iptc.SetCaptionOrAbstract("Feuerwerk am Kai");
  iptc.SetCity("Hamburg");
  iptc.SetDateCreated(zelk::EncodeDate(2020, 1, 1));
  iptc.SaveToJPEG(path);

  const TPicturePreview preview = ReadPicturePreview(path, 96, 72);
  EXPECT_TRUE(Shows(preview.Picture, recipe.ThumbnailColour));
  EXPECT_EQ(preview.Orientation, zelk::toRightTop);
  EXPECT_DOUBLE_EQ(preview.CaptureDate, recipe.CaptureDate);  // Exif before IPTC
  ASSERT_TRUE(preview.Fields.has_value());
  EXPECT_TRUE(preview.HasCaption());
  EXPECT_EQ(*preview.Fields->City, "Hamburg");
  // The fields as the template command reads them.
  const kelvane::TFieldSet fields = kelvane::ReadPictureFields(path);
  EXPECT_EQ(kelvane::FieldValues(*preview.Fields).size(), kelvane::FieldValues(fields).size());
  for (std::size_t i = 0; i < kelvane::FieldValues(fields).size(); ++i)
    EXPECT_EQ(kelvane::FieldValues(*preview.Fields)[i].Values, kelvane::FieldValues(fields)[i].Values);

  // Without an Exif capture date the IPTC date created stands in.
  recipe.CaptureDate = 0;
  WriteFile(path, kelvane_test::PictureJpeg(recipe));
  iptc.SaveToJPEG(path);
  EXPECT_DOUBLE_EQ(ReadPicturePreview(path, 96, 72).CaptureDate, zelk::EncodeDate(2020, 1, 1));
}

// Files that hold no picture, or a damaged one: never an exception, never a
// read beyond the file, and the fields' failure named.
TEST(PictureRead, FilesWithoutAPictureShowNothing) {
  const kelvane_test::TTempDir dir;
  const std::string path = (dir / "bild.jpg").string();
  struct TBroken {
    const char* Name;
    std::string Bytes;
  };
  const std::vector<TBroken> broken = {
      {"GIF", "GIF89a\x01\x00\x01\x00"}, {"empty", ""}, {"SOI alone", "\xFF\xD8"}, {"SOI and EOI", "\xFF\xD8\xFF\xD9"}};
  for (const TBroken& b : broken) {
    SCOPED_TRACE(b.Name);
    WriteFile(path, b.Bytes);
    const TPicturePreview preview = ReadPicturePreview(path, 96, 72);
    EXPECT_TRUE(preview.Picture.Empty());
  }
  WriteFile(path, "GIF89a");
  EXPECT_FALSE(ReadPicturePreview(path, 96, 72).FieldsError.empty());
  const TPicturePreview missing = ReadPicturePreview((dir / "fehlt.jpg").string(), 96, 72);
  EXPECT_TRUE(missing.Picture.Empty());
  EXPECT_FALSE(missing.Fields.has_value());
  EXPECT_FALSE(missing.FieldsError.empty());
}

// A picture cut off at any length: whatever is left is shown or nothing is,
// without an exception or a read beyond the file (the sanitizers watch).
TEST(PictureRead, PicturesCutShortAtAnyLength) {
  const kelvane_test::TTempDir dir;
  const std::string path = (dir / "bild.jpg").string();
  TPictureRecipe recipe = WithThumbnail(200, 150);
  recipe.ThumbnailWidth = 48;
  recipe.ThumbnailHeight = 36;
  recipe.Exif = true;
  recipe.CaptureDate = zelk::EncodeDate(2024, 1, 2);
  const std::string whole = kelvane_test::PictureJpeg(recipe);
  for (std::size_t length = 0; length < whole.size(); length += 11) {
    WriteFile(path, whole.substr(0, length));
    const TPicturePreview preview = ReadPicturePreview(path, 96, 72);
    if (!preview.Picture.Empty()) {
      EXPECT_EQ(preview.Picture.Pixels.size(),
                std::size_t(preview.Picture.Width) * std::size_t(preview.Picture.Height) * 3);
    }
  }
}

// A file larger than any JPEG within the decoder's limit is not read into
// memory at all.
TEST(PictureRead, OversizedFileIsNotReadWhole) {
  const kelvane_test::TTempDir dir;
  const std::string path = (dir / "gross.jpg").string();
  TPictureRecipe recipe;
  recipe.Width = 64;
  recipe.Height = 48;
  WriteFile(path, kelvane_test::PictureJpeg(recipe));
  ASSERT_EQ(::truncate(path.c_str(), kelvane::kMaxDecodedFileSize + 1), 0);  // sparse: no disk space taken
  EXPECT_TRUE(ReadPicturePreview(path, 96, 72).Picture.Empty());
  ASSERT_EQ(::truncate(path.c_str(), kelvane::kMaxDecodedFileSize), 0);
  EXPECT_FALSE(ReadPicturePreview(path, 96, 72).Picture.Empty());
}

// The windows read pictures on several threads at once, each with objects of
// its own: the results are those of one thread alone.
TEST(PictureRead, ThreadsReadSideBySide) {
  const kelvane_test::TTempDir dir;
  std::vector<std::string> paths;
  std::vector<TPicturePreview> alone;
  for (const TSourceCase& c : SourceCases()) {
    paths.push_back((dir / (std::to_string(paths.size()) + ".jpg")).string());
    WriteFile(paths.back(), kelvane_test::PictureJpeg(c.Recipe));
    alone.push_back(ReadPicturePreview(paths.back(), 96, 72));
  }
  std::vector<std::future<std::vector<TPicturePreview>>> threads;
  for (int t = 0; t < 4; ++t)
    threads.push_back(std::async(std::launch::async, [&paths] {
      std::vector<TPicturePreview> out;
      for (const std::string& path : paths) out.push_back(ReadPicturePreview(path, 96, 72));
      return out;
    }));
  for (auto& thread : threads) {
    const std::vector<TPicturePreview> together = thread.get();
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(together[i].Picture.Pixels, alone[i].Picture.Pixels);
  }
}

}  // namespace
