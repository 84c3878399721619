#include "core/TagRun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/IptcCharset.h"
#include "exif/base/Streams.h"
#include "tests/core/TagTestData.h"

using namespace kelvane;
using zelk::TIPTCData;
using kelvane_test::Describe;
using kelvane_test::MinimalJpeg;

namespace {


class TempDir {
public:
  TempDir() : FPath(std::filesystem::temp_directory_path() / ("kelvane-tagjob-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(FPath);
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string& name, const std::string& content) const {
    const auto path = FPath / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string Path(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

// The record version a write puts first into a new application record, then rest.
std::string V(const std::string& rest) { return std::string("2:0=\0\4", 6) + " " + rest; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ImageTagger, InPlaceAndCopy) {
  TempDir dir;
  const std::string original = MinimalJpeg();
  const std::string a = dir.File("a.jpg", original);
  TFieldSet f = TFieldSet::Cleared();
  f.City = "K\xC3\xB6ln";
  f.Keywords = {"Berg", "See"};
  TImageTagger tagger(f);
  tagger.Load(a);
  tagger.Apply();
  tagger.Save(a);

  TIPTCData back;
  back.LoadFromJPEG(a);
  EXPECT_EQ(Describe(back), "1:90=\x1B%G " + V("2:25=Berg 2:25=See 2:90=K\xC3\xB6ln"));
  const std::string written = ReadFile(a);
  // The new APP13 segment sits after APP0; everything else is unchanged.
  EXPECT_EQ(written.substr(0, 20), original.substr(0, 20));
  EXPECT_EQ(written.substr(written.size() - (original.size() - 20)), original.substr(20));

  const std::string b = dir.File("b.jpg", original);
  const std::string target = dir.Path("copy.jpg");
  tagger.Load(b);
  tagger.Apply();
  tagger.SaveCopy(b, target);
  EXPECT_EQ(ReadFile(b), original);
  EXPECT_EQ(ReadFile(target), written);

  const std::string notJpeg = dir.File("c.jpg", "GIF89a");
  EXPECT_THROW(tagger.Load(notJpeg), zelk::EInvalidJPEGHeader);
}

// Writes handed to the writer threads come back in the order given, each
// with its own failure, and the files hold what a write in the caller's
// thread would have written.
TEST(ImageWriter, ResultsInOrderWithTheirFailures) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("aus"));
  TFieldSet f;
  f.City = "K\xC3\xB6ln";
  TImageTagger tagger(f);
  TImageWriter writer(3, 4);
  std::vector<int> order;
  std::vector<std::string> errors;
  const auto take = [&] {
    for (const auto& r : writer.Take(std::chrono::milliseconds(50))) {
      order.push_back(r.Index);
      try {
        if (r.Error) std::rethrow_exception(r.Error);
      } catch (const zelk::EFCreateError& e) {
        errors.push_back(std::to_string(r.Index) + ": " + e.what());
      }
    }
  };
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(dir.File("bild" + std::to_string(i) + ".jpg", MinimalJpeg()));
    tagger.Load(files.back());
    tagger.Apply();
    // Every third a copy; the copy of image 4 goes into a missing folder.
    const std::string target =
        i % 3 != 1 ? "" : dir.Path(i == 4 ? "fehlt/b.jpg" : "aus/b" + std::to_string(i) + ".jpg");
    while (writer.Full()) take();
    EXPECT_FALSE(writer.Involves(files.back()));
    writer.Submit(i, tagger.TakeData(), files.back(), target);
    EXPECT_TRUE(writer.Involves(files.back()));
    EXPECT_TRUE(target.empty() || writer.Involves(target));
  }
  while (writer.InHand() > 0) take();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("4: ", 0), 0u) << errors[0];
  EXPECT_FALSE(writer.Involves(files[0]));

  TIPTCData written;
  written.LoadFromJPEG(files[0]);
  EXPECT_EQ(Describe(written), "1:90=\x1B%G " + V("2:90=K\xC3\xB6ln"));
  EXPECT_EQ(ReadFile(dir.Path("aus/b7.jpg")), ReadFile(files[0]));
  EXPECT_EQ(ReadFile(files[7]), MinimalJpeg());  // a copy leaves its source
}

// A job that finishes last still comes back first; results queued without
// a job keep their place between the jobs; each key counts while its job is
// in hand.
TEST(OrderedWork, ResultsInTheOrderHandedOver) {
  TOrderedWork<int> work(3, 8);
  std::atomic<bool> release{false};
  work.Submit([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }, {"a"});
  work.Finished(1);
  work.Submit([] { return 2; }, {"b", "c"});
  work.Submit([] { return 3; }, {});
  EXPECT_TRUE(work.Involves("a") && work.Involves("c"));
  EXPECT_FALSE(work.Involves("d"));
  EXPECT_TRUE(work.Take(std::chrono::milliseconds(20)).empty());  // the first is not done
  EXPECT_EQ(work.InHand(), 4u);
  release = true;
  std::vector<int> results;
  while (work.InHand() > 0)
    for (const int r : work.Take(std::chrono::milliseconds(50))) results.push_back(r);
  EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(work.Involves("a"));
}

// Another spelling of a file in hand counts as the same file, and the
// writer finishes what it was given before it goes.
TEST(ImageWriter, SpellingsOfOneFileAndTheEnd) {
  TempDir dir;
  const std::string a = dir.File("a.jpg", MinimalJpeg());
  std::filesystem::create_symlink(a, dir.Path("link.jpg"));
  TFieldSet f;
  f.Headline = "Neu";
  TImageTagger tagger(f);
  {
    TImageWriter writer(2, 8);
    tagger.Load(a);
    tagger.Apply();
    writer.Submit(0, tagger.TakeData(), a);
    EXPECT_TRUE(writer.Involves(dir.Path("x/../a.jpg")));
    EXPECT_TRUE(writer.Involves(dir.Path("link.jpg")));
    EXPECT_FALSE(writer.Involves(dir.Path("b.jpg")));
    EXPECT_FALSE(writer.Full());
  }
  TIPTCData written;
  written.LoadFromJPEG(a);
  EXPECT_EQ(Describe(written), V("2:105=Neu"));
}

namespace {

// A front end that records what the run tells it and answers its questions.
class TRecordingHost : public ITagRunHost {
public:
  bool MayStart(int position) override { return StopAt < 0 || position < StopAt; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string& target) override {
    Log.push_back("ask " + std::filesystem::path(target).filename().string());
    return Overwrite;
  }
  void ImageDone(const TImageResult& r) override {
    static const char* const kNames[] = {"written", "unchanged", "declined", "failed"};
    Log.push_back(std::to_string(r.Index) + " " + kNames[static_cast<int>(r.Outcome)]);
  }
  std::vector<std::string> Log;
  bool Overwrite = true;
  int StopAt = -1;  // MayStart says no to this position
};

}  // namespace

// The run reports every image in list order, whatever order its writers
// finish in: a read failure in its place (or, when it ends the run, after
// the writes in hand and as the error raised), existing targets declined
// unread or asked about after everything before them was reported.
TEST(TagRun, OrderQuestionsAndFailures) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("aus"));
  std::vector<TTagRunEntry> entries;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "bild" + std::to_string(i) + ".jpg";
    entries.push_back({10 + i, dir.File(name, i == 2 ? std::string("kein JPEG") : MinimalJpeg())});
  }
  dir.File("aus/bild4.jpg", "da");
  TFieldSet f;
  f.City = "Ulm";
  const auto run = [&](TTagRunOptions options, TRecordingHost& host) {
    return TTagRun(f, options).Run(entries, host);
  };

  TRecordingHost goesOn;
  TTagRunOptions copies;
  copies.OutputFolder = dir.Path("aus");
  copies.Writers = 3;
  TTagRunSummary summary = run(copies, goesOn);
  EXPECT_EQ(goesOn.Log, (std::vector<std::string>{"10 written", "11 written", "12 failed", "13 written", "ask bild4.jpg",
                                                  "14 written", "15 written"}));
  EXPECT_EQ(summary.Counter, 6);
  EXPECT_NE(ReadFile(dir.Path("aus/bild4.jpg")), "da");
  EXPECT_EQ(ClosingText(summary, 6), "Es wurden 6 Dateien bearbeitet: 5 geschrieben, 1 fehlgeschlagen.");

  TRecordingHost skips;
  copies.SkipExistingTargets = true;
  run(copies, skips);  // every target exists now
  EXPECT_EQ(skips.Log, (std::vector<std::string>{"10 declined", "11 declined", "12 failed", "13 declined", "14 declined",
                                                 "15 declined"}));

  TRecordingHost ends;
  TTagRunOptions inPlace;
  inPlace.ReadFailureEndsRun = true;
  try {
    run(inPlace, ends);
    ADD_FAILURE() << "no error";
  } catch (const EImageFailure& e) {
    // The engine's message, then the file on a line of its own.
    EXPECT_EQ(std::string(e.what()), "JPEG header is not valid\n" + entries[2].Path);
  }
  EXPECT_EQ(ends.Log, (std::vector<std::string>{"10 written", "11 written"}));
  EXPECT_EQ(ReadFile(entries[3].Path), MinimalJpeg());  // nothing after the failure is touched

  // Files that already hold what the run writes are left as they are.
  TRecordingHost again;
  inPlace.ReadFailureEndsRun = false;
  summary = run(inPlace, again);
  EXPECT_EQ(again.Log, (std::vector<std::string>{"10 unchanged", "11 unchanged", "12 failed", "13 written",
                                                 "14 written", "15 written"}));
  EXPECT_EQ(BreakdownText(summary),
            "Es wurden 6 Dateien bearbeitet: 3 geschrieben, 2 unverändert, 0 übersprungen, 1 fehlgeschlagen.");

  // Stopped before the third image: the first two are written and reported,
  // the rest not touched.
  TRecordingHost stops;
  stops.StopAt = 2;
  for (const TTagRunEntry& entry : entries)
    if (entry.Path != entries[2].Path) dir.File(std::filesystem::path(entry.Path).filename().string(), MinimalJpeg());
  summary = run(inPlace, stops);
  EXPECT_TRUE(summary.Stopped);
  EXPECT_EQ(stops.Log, (std::vector<std::string>{"10 written", "11 written"}));
  EXPECT_EQ(summary.Counter, 2);
  EXPECT_EQ(ReadFile(entries[3].Path), MinimalJpeg());
  EXPECT_EQ(ClosingText(summary, 6),
            zelk::Format("Abgebrochen: Es wurden %d von 6 Dateien bearbeitet.", summary.Counter));
}

// The closing lines, one and several alike; a run in which images failed or
// were skipped says what became of them, also in the window.
TEST(TagRun, ClosingTexts) {
  const auto summaryOf = [](int counter, int written, int unchanged, int declined, int failed, bool stopped = false) {
    TTagRunSummary s;
    s.Counter = counter, s.Written = written, s.Unchanged = unchanged, s.Declined = declined, s.Failed = failed;
    s.Stopped = stopped;
    return s;
  };
  const struct {
    TTagRunSummary Summary;
    int Total;
    const char* Window;
    const char* Line;
  } cases[] = {
      {summaryOf(16, 0, 0, 0, 16), 16, "Es wurden 16 Dateien bearbeitet: 0 geschrieben, 16 fehlgeschlagen.",
       "Es wurden 16 Dateien bearbeitet: 0 geschrieben, 0 unverändert, 0 übersprungen, 16 fehlgeschlagen."},
      {summaryOf(1, 1, 0, 0, 0), 1, "Es wurde 1 Datei bearbeitet.",
       "Es wurde 1 Datei bearbeitet: 1 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen."},
      {summaryOf(5, 3, 2, 0, 0), 5, "Es wurden 5 Dateien bearbeitet.",
       "Es wurden 5 Dateien bearbeitet: 3 geschrieben, 2 unverändert, 0 übersprungen, 0 fehlgeschlagen."},
      {summaryOf(6, 3, 1, 1, 1), 6, "Es wurden 6 Dateien bearbeitet: 3 geschrieben, 1 unverändert, 1 übersprungen, 1 fehlgeschlagen.",
       "Es wurden 6 Dateien bearbeitet: 3 geschrieben, 1 unverändert, 1 übersprungen, 1 fehlgeschlagen."},
      {summaryOf(1, 0, 0, 1, 0), 1, "Es wurde 1 Datei bearbeitet: 0 geschrieben, 1 übersprungen.",
       "Es wurde 1 Datei bearbeitet: 0 geschrieben, 0 unverändert, 1 übersprungen, 0 fehlgeschlagen."},
      {summaryOf(1, 1, 0, 0, 0, true), 5, "Abgebrochen: Es wurde 1 von 5 Dateien bearbeitet.",
       "Es wurde 1 Datei bearbeitet: 1 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen."},
      {summaryOf(0, 0, 0, 0, 0, true), 1, "Abgebrochen: Es wurden 0 von 1 Datei bearbeitet.",
       "Es wurden 0 Dateien bearbeitet: 0 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen."},
      {summaryOf(3, 1, 0, 0, 2, true), 9, "Abgebrochen: Es wurden 3 von 9 Dateien bearbeitet: 1 geschrieben, 2 fehlgeschlagen.",
       "Es wurden 3 Dateien bearbeitet: 1 geschrieben, 0 unverändert, 0 übersprungen, 2 fehlgeschlagen."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClosingText(c.Summary, c.Total), c.Window);
    EXPECT_EQ(BreakdownText(c.Summary), c.Line);
  }
}
