// Reads the input as a run's undo journal. Its first byte chooses what is
// done with it (bit 0: each record's checksum is made to fit its bytes, so
// that damage reaches past the checksums; bit 1: the recovery of cut-off
// in-place writes runs first; bit 2: undo is tried twice; bit 3: run 1 is
// asked for by its number); the rest is the journal, in which the stand-in
// kFolderToken names the process's folder. A checksum that holds over the
// journal with the stand-in holds after it is replaced.
//
// The folder holds pictures that a tagging run made when the process
// started (a.jpg and b.jpg written whole, c.jpg and d.jpg changed where they
// lie, e.jpg never touched), put back before every input, and the journal as
// run 1. Listing the journals and finding one change nothing. Undo is
// refused with a message (EJournalError) or reports what it did, and then:
//  - no file appeared (undo replaces or removes what a run wrote; it never
//    makes one), and no temporary file was left;
//  - every picture that changed or went is one the journal names: undo of
//    a damaged journal writes no file its run did not write;
//  - the journal folder holds the journal, as run 1 or retired, and nothing
//    else.
//
// The seeds are the journals of those runs, whole, cut off and damaged.
// With KELVANE_JOURNAL_SEEDS=FOLDER the target writes them there when it
// starts (fuzz/seeds/fuzz_journal/ was made so).

#include <sys/stat.h>
#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "FuzzSupport.h"
#include "core/Journal.h"
#include "core/TagRun.h"

using namespace kelvane_fuzz;
namespace fs = std::filesystem;

namespace {

// A small JPEG without metadata, tagged by the runs.
const unsigned char kPicture[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xff, 0xe1, 0x00, 0x12, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
    0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff, 0xc0, 0x00, 0x0b, 0x08,
    0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x13, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xdd, 0x00, 0x04, 0x00, 0x04, 0xff, 0xda, 0x00,
    0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0xd1, 0x78, 0xff, 0xd9,
};

constexpr std::size_t kJournalStart = 16 + 4;  // identifying text and version
constexpr std::size_t kRecordHead = 16, kRecordTail = 8;

std::uint32_t U32At(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

void Replace(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Whether each record that lies whole in the journal holds its checksum.
std::vector<bool> Sealed(std::string_view journal) {
  std::vector<bool> sealed;
  for (std::size_t at = kJournalStart; at < journal.size() && journal.size() - at >= kRecordHead + kRecordTail;) {
    const std::uint32_t length = U32At(journal, at + 4);
    if (length > journal.size() - at - kRecordHead - kRecordTail) break;
    std::uint64_t sum = XXH3_64bits(journal.data() + at, kRecordHead + length), stored = 0;
    for (int i = 7; i >= 0; --i)
      stored =
          stored << 8 | static_cast<unsigned char>(journal[at + kRecordHead + length + static_cast<std::size_t>(i)]);
    sealed.push_back(sum == stored);
    at += kRecordHead + length + kRecordTail;
  }
  return sealed;
}

// Each record that lies whole in the journal (of those only chooses, all
// without it) gets the checksum of its head and payload, as the journal
// writes it.
void Reseal(std::string& journal, const std::vector<bool>* only) {
  std::size_t index = 0;
  for (std::size_t at = kJournalStart; at < journal.size() && journal.size() - at >= kRecordHead + kRecordTail;
       ++index) {
    const std::uint32_t length = U32At(journal, at + 4);
    if (length > journal.size() - at - kRecordHead - kRecordTail) break;
    if (!only || (index < only->size() && (*only)[index])) {
      std::uint64_t sum = XXH3_64bits(journal.data() + at, kRecordHead + length);
      for (std::size_t i = 0; i < 8; ++i, sum >>= 8)
        journal[at + kRecordHead + length + i] = static_cast<char>(sum & 0xFF);
    }
    at += kRecordHead + length + kRecordTail;
  }
}

// The journal with the folder's name replaced by another of the same
// length; the checksums that held hold again.
std::string Renamed(std::string journal, std::string_view from, std::string_view to, bool resealAll) {
  const std::vector<bool> sealed = Sealed(journal);
  Replace(journal, from, to);
  Reseal(journal, resealAll ? nullptr : &sealed);
  return journal;
}

// The offsets at which the journal's records start.
std::vector<std::size_t> RecordStarts(std::string_view journal) {
  std::vector<std::size_t> starts;
  for (std::size_t at = kJournalStart; at + kRecordHead + kRecordTail <= journal.size();) {
    starts.push_back(at);
    at += kRecordHead + U32At(journal, at + 4) + kRecordTail;
  }
  return starts;
}

std::string Pictures() { return InFuzzFolder("bilder"); }
std::string Journals() { return InFuzzFolder("journal"); }

class TQuietHost : public kelvane::ITagRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return false; }
  void ImageDone(const kelvane::TImageResult&) override {}
};

// A run over the pictures named, with its journal in folder; the journal's bytes.
std::string Tag(const std::vector<std::string>& names, const std::string& city, const std::string& folder) {
  std::vector<kelvane::TTagRunEntry> entries;
  for (const std::string& name : names) entries.push_back({static_cast<int>(entries.size()), Pictures() + "/" + name});
  kelvane::TFieldSet fields;
  fields.City = city;
  fields.Keywords = std::vector<std::string>{"Hafen", city};
  kelvane::TTagRunOptions options;
  options.Writers = 1;
  std::unique_ptr<kelvane::TRunJournal> journal = kelvane::TRunJournal::Create(folder, std::nullopt);
  options.Journal = journal.get();
  const std::string fileName = journal->FileName();
  TQuietHost host;
  kelvane::TTagRun(fields, options).Run(entries, host);
  journal.reset();
  return ReadWholeFile(fileName);
}

struct TWorld {
  std::map<std::string, std::string> Files;                // picture name -> bytes, as every input starts
  std::vector<std::pair<std::string, std::string>> Seeds;  // name, journal
};

// The pictures and the runs that made the seeds' journals.
const TWorld& World() {
  static const TWorld world = [] {
    TWorld w;
    fs::create_directories(Pictures());
    const std::string picture(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
      WriteWholeFile(Pictures() + "/" + name, picture);
    const std::string wholeRun = Tag({"a.jpg", "b.jpg"}, "Köln", InFuzzFolder("seed-journals-1"));
    Tag({"c.jpg", "d.jpg"}, "Bonn", InFuzzFolder("seed-journals-2"));  // leaves room for the next
    const std::string patchedRun = Tag({"c.jpg", "d.jpg"}, "Ulm", InFuzzFolder("seed-journals-3"));
    for (const auto& entry : fs::directory_iterator(Pictures()))
      w.Files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    for (const char* folder : {"seed-journals-1", "seed-journals-2", "seed-journals-3"})
      fs::remove_all(InFuzzFolder(folder));

    const auto seed = [&](const std::string& name, const std::string& journal, char flags) {
      w.Seeds.emplace_back(name, flags + journal);
    };
    const std::string whole = Renamed(wholeRun, FuzzFolder(), kFolderToken, false);
    const std::string patched = Renamed(patchedRun, FuzzFolder(), kFolderToken, false);
    seed("whole.bin", whole, 4);
    seed("patched.bin", patched, 0);
    const std::vector<std::size_t> wholeRecords = RecordStarts(whole), patchRecords = RecordStarts(patched);
    // Killed while it wrote its last record, and after the record of an
    // in-place write before the write ended.
    seed("whole-cut.bin", whole.substr(0, wholeRecords.back() + 9), 8);
    for (std::size_t i = 0; i + 1 < patchRecords.size(); ++i)
      if (U32At(patched, patchRecords[i]) == 6) {
        seed("patch-open.bin", patched.substr(0, patchRecords[i + 1]), 2);
        break;
      }
    std::string flipped = whole;
    flipped[wholeRecords[1] + kRecordHead + 3] ^= 0x20;
    seed("whole-flipped.bin", flipped, 0);
    seed("whole-flipped-resealed.bin", flipped, 1);
    std::string v1 = whole.substr(0, kJournalStart);
    v1[16] = 1;
    seed("version-1.bin", v1, 0);

    if (const char* out = std::getenv("KELVANE_JOURNAL_SEEDS"))
      for (const auto& [name, bytes] : w.Seeds) WriteWholeFile(std::string(out) + "/" + name, bytes);
    return w;
  }();
  return world;
}

// Every file below the folder, by its path, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    files[it->path().string()] = it->is_regular_file() ? ReadWholeFile(it->path().string()) : std::string("<folder>");
  return files;
}

void Reset(const std::string& journal) {
  fs::remove_all(Pictures());
  fs::remove_all(Journals());
  fs::create_directories(Pictures());
  fs::create_directories(Journals());
  for (const auto& [name, bytes] : World().Files) WriteWholeFile(Pictures() + "/" + name, bytes);
  WriteWholeFile(Journals() + "/run-000001.kvj", journal);
  ::chmod((Journals() + "/run-000001.kvj").c_str(), 0600);
}

void Undo(int number) {
  try {
    kelvane::TUndoReport report = kelvane::UndoRun(Journals() + "/", number);
    (void)kelvane::UndoKeptText(report);
  } catch (const zelk::Exception& e) {
    FUZZ_REQUIRE(*e.what() != '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  World();
  if (size == 0) return 0;
  const std::uint8_t flags = bytes[0];
  const std::string journal =
      Renamed(std::string(reinterpret_cast<const char*>(bytes) + 1, size - 1), kFolderToken, FuzzFolder(), flags & 1);
  Reset(journal);
  const std::string folder = Journals() + "/";

  // Reading the list changes nothing.
  const auto pictures = Snapshot(Pictures());
  const auto journals = Snapshot(Journals());
  const std::vector<kelvane::TJournalInfo> list = kelvane::ListJournals(folder);
  FUZZ_REQUIRE(list.size() <= 1);
  const std::optional<kelvane::TJournalInfo> found = kelvane::FindJournal(folder, 0);
  FUZZ_REQUIRE(found.has_value() == !list.empty());
  if (found) {
    FUZZ_REQUIRE(found->Number == 1 && list[0].Number == 1 && found->Files == list[0].Files);
    FUZZ_REQUIRE(!kelvane::UndoQuestion(*found).empty());
  }
  FUZZ_REQUIRE(Snapshot(Pictures()) == pictures && Snapshot(Journals()) == journals);

  if (flags & 2)
    for (const std::string& line : kelvane::RecoverRuns(folder).Lines()) FUZZ_REQUIRE(!line.empty());
  Undo(flags & 8 ? 1 : 0);
  if (flags & 4) Undo(0);

  const auto after = Snapshot(Pictures());
  for (const auto& [path, content] : after) FUZZ_REQUIRE(pictures.contains(path));
  for (const auto& [path, content] : pictures) {
    const auto now = after.find(path);
    if (now != after.end() && now->second == content) continue;
    // Named whole, or by another way to it ("bilder/../bilder/a.jpg").
    FUZZ_REQUIRE(journal.find(path) != std::string::npos ||
                 journal.find("/" + fs::path(path).filename().string()) != std::string::npos);
  }
  for (const auto& [path, content] : Snapshot(Journals()))
    FUZZ_REQUIRE(path == folder + "run-000001.kvj" || path == folder + "run-000001.undone");
  return 0;
}
