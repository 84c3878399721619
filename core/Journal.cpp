#include "core/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>

#include "exif/Streams.h"

namespace kelvane {

namespace {

// A journal: this text, a version, then records. Each record is its kind, the
// length of its payload, the payload and a checksum over the three.
constexpr std::string_view kMagic{"KELVANE-JOURNAL\0", 16};
constexpr std::uint32_t kVersion = 1;
// The header; per file: its temporary file is made (start), it is about to
// be replaced (before), it was replaced (after).
enum : std::uint32_t { rkHeader = 0, rkBefore = 1, rkAfter = 2, rkStart = 3 };

std::string SystemReason(int err) { return zelk::SystemErrorText(err); }

std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;  // FNV-1a
  return hash;
}

// Little-endian fields into a payload.
class TWriter {
public:
  void U8(std::uint8_t v) { FOut += static_cast<char>(v); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) FOut += static_cast<char>(v >> (8 * i));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) FOut += static_cast<char>(v >> (8 * i));
  }
  void Bytes(std::string_view v) {
    U64(v.size());
    FOut.append(v);
  }
  void Identity(const zelk::TFileIdentity& id) {
    U64(id.Device);
    U64(id.Inode);
    U64(static_cast<std::uint64_t>(id.Size));
    U64(static_cast<std::uint64_t>(id.ModifiedSeconds));
    U64(static_cast<std::uint64_t>(id.ModifiedNanoseconds));
  }
  std::string& Text() { return FOut; }

private:
  std::string FOut;
};

// The same fields out of a payload; a field reaching beyond it means a
// damaged journal.
class TReader {
public:
  TReader(std::string_view in, const std::string& fileName) : FIn(in), FFileName(fileName) {}
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32() {
    const std::string_view b = Take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
  }
  std::uint64_t U64() {
    const std::string_view b = Take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
  }
  std::string Bytes() {
    const std::uint64_t n = U64();
    if (n > FIn.size()) Damaged();
    return std::string(Take(static_cast<std::size_t>(n)));
  }
  zelk::TFileIdentity Identity() {
    zelk::TFileIdentity id;
    id.Device = static_cast<dev_t>(U64());
    id.Inode = static_cast<ino_t>(U64());
    id.Size = static_cast<off_t>(U64());
    id.ModifiedSeconds = static_cast<std::int64_t>(U64());
    id.ModifiedNanoseconds = static_cast<long>(U64());
    return id;
  }
  std::string_view Take(std::size_t n) {
    if (n > FIn.size()) Damaged();
    const std::string_view out = FIn.substr(0, n);
    FIn.remove_prefix(n);
    return out;
  }
  bool AtEnd() const { return FIn.empty(); }
  std::size_t Left() const { return FIn.size(); }
  [[noreturn]] void Damaged() const {
    throw EJournalError(zelk::Format("Das Journal %s ist beschädigt und wird nicht verwendet.", FFileName.c_str()));
  }

private:
  std::string_view FIn;
  const std::string& FFileName;
};

std::string JournalName(const std::string& folder, int number) {
  return folder + zelk::Format("run-%06d.kvj", number);
}

// An undone run's journal keeps its number taken, so that a number once
// shown never names another run.
std::string UndoneName(const std::string& folder, int number) {
  return folder + zelk::Format("run-%06d.undone", number);
}

struct TJournalNumbers {
  std::vector<int> Open;    // journals that can be undone, ascending
  std::vector<int> Undone;  // ascending
  int Highest() const {
    return std::max(Open.empty() ? 0 : Open.back(), Undone.empty() ? 0 : Undone.back());
  }
};

TJournalNumbers JournalNumbers(const std::string& folder) {
  TJournalNumbers numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    int number = 0;
    if (std::sscanf(entry->d_name, "run-%d.", &number) != 1 || number <= 0) continue;
    if (JournalName("", number) == entry->d_name) numbers.Open.push_back(number);
    else if (UndoneName("", number) == entry->d_name) numbers.Undone.push_back(number);
  }
  ::closedir(dir);
  std::sort(numbers.Open.begin(), numbers.Open.end());
  std::sort(numbers.Undone.begin(), numbers.Undone.end());
  return numbers;
}

void WriteAll(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = zelk::RetryInterrupted([&] { return ::write(handle, bytes.data(), bytes.size()); });
    if (n <= 0) throw zelk::EWriteError();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What a before record says about one replaced file.
struct TBefore {
  std::string Target;
  bool InPlace = false;
  std::optional<zelk::TFileIdentity> Replaced;  // the file that was there
  std::uint64_t NewSize = 0;
  struct TRange {
    std::uint64_t Source, New, Length;
  };
  std::vector<TRange> Ranges;                             // unchanged bytes: old offset, new offset, length
  std::vector<std::pair<std::uint64_t, std::string>> Gaps;  // old bytes the new file does not hold, at their old offset
  std::vector<std::pair<std::uint64_t, std::string>> Own;   // the new file's own bytes, at their new offset
  std::optional<std::string> OldTarget;                    // a copy's target the run replaced, whole
};

struct TParsed {
  std::int64_t Created = 0;
  std::optional<std::string> OutputFolder;
  struct TEntry {
    TBefore Before;
    std::optional<zelk::TFileIdentity> After;
  };
  std::vector<TEntry> Entries;
  std::vector<std::string> Started;  // files whose temporary file the run made
};

// Reads a whole journal. A record cut short at the end is one a killed run
// did not finish: its file was not replaced, and it is left out.
TParsed ParseJournal(const std::string& fileName) {
  std::string text;
  {
    zelk::TMemoryStream stream;
    try {
      stream.LoadFromFile(fileName);
    } catch (const zelk::EStreamError&) {
      throw EJournalError(zelk::Format("Das Journal %s kann nicht gelesen werden.", fileName.c_str()));
    }
    const auto bytes = stream.Bytes();
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  TReader in(text, fileName);
  if (text.size() < kMagic.size() + 4 || std::string_view(text).substr(0, kMagic.size()) != kMagic) in.Damaged();
  in.Take(kMagic.size());
  if (in.U32() != kVersion)
    throw EJournalError(zelk::Format("Das Journal %s stammt von einer anderen Version und wird nicht verwendet.",
                                     fileName.c_str()));
  TParsed parsed;
  bool header = false;
  std::map<std::string, std::size_t> open;  // target -> entry waiting for its after record
  while (!in.AtEnd()) {
    if (in.Left() < 8) break;  // cut short
    const std::string_view head = in.Take(8);
    TReader fields(head, fileName);
    const std::uint32_t kind = fields.U32();
    const std::uint32_t length = fields.U32();
    if (in.Left() < static_cast<std::uint64_t>(length) + 8) break;  // cut short
    const std::string_view payload = in.Take(length);
    if (in.U64() != Checksum(payload, Checksum(head))) {
      // The last record of a run cut off by a crash may hold what never
      // reached the disk; its file was not replaced.
      if (in.AtEnd()) break;
      in.Damaged();
    }
    TReader p(payload, fileName);
    if (kind == rkHeader) {
      parsed.Created = static_cast<std::int64_t>(p.U64());
      if (p.U8() != 0) parsed.OutputFolder = p.Bytes();
      header = true;
    } else if (kind == rkBefore && header) {
      TBefore b;
      b.Target = p.Bytes();
      b.InPlace = p.U8() != 0;
      if (p.U8() != 0) b.Replaced = p.Identity();
      b.NewSize = p.U64();
      for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
        const std::uint64_t source = p.U64(), at = p.U64(), length = p.U64();
        b.Ranges.push_back({source, at, length});
      }
      for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
        const std::uint64_t at = p.U64();
        b.Gaps.emplace_back(at, p.Bytes());
      }
      for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
        const std::uint64_t at = p.U64();
        b.Own.emplace_back(at, p.Bytes());
      }
      if (p.U8() != 0) b.OldTarget = p.Bytes();
      open[b.Target] = parsed.Entries.size();
      parsed.Entries.push_back({std::move(b), std::nullopt});
    } else if (kind == rkStart && header) {
      parsed.Started.push_back(p.Bytes());
    } else if (kind == rkAfter && header) {
      const std::string target = p.Bytes();
      const zelk::TFileIdentity id = p.Identity();
      const auto it = open.find(target);
      if (it == open.end()) in.Damaged();
      parsed.Entries[it->second].After = id;
      open.erase(it);
    } else {
      in.Damaged();
    }
    if (!p.AtEnd()) in.Damaged();
  }
  if (!header) in.Damaged();
  return parsed;
}

std::optional<zelk::TFileIdentity> IdentityNow(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return zelk::IdentityOf(st);
}

// Whether the file is as the run left it: its identity, when the run
// recorded it; else, or when the file was written anew since (an undo of a
// later run puts back these very bytes), its size and the bytes the run
// wrote of its own. All other bytes of the file come from the file as it is
// when it is put back, so no change made since is lost.
bool AsTheRunLeftIt(zelk::TSourceFile& file, const TParsed::TEntry& entry,
                    const std::optional<zelk::TFileIdentity>& expected) {
  if (expected && file.Identity() == *expected) return true;
  if (static_cast<std::uint64_t>(file.GetSize()) != entry.Before.NewSize) return false;
  for (const auto& [at, bytes] : entry.Before.Own) {
    if (!file.Holds(static_cast<std::int64_t>(at), std::as_bytes(std::span(bytes.data(), bytes.size()))))
      return false;
  }
  return true;
}

// The file as it was before the run, put together from its bytes now and the
// bytes the journal kept, replacing it safely. Returns the new identity.
zelk::TFileIdentity RestoreInPlace(zelk::TSourceFile& current, const TBefore& before) {
  // In the old file's order: kept bytes where the run took them out, the
  // unchanged ranges from where the run put them.
  struct TPiece {
    std::uint64_t Source;
    const std::string* Gap;
    const TBefore::TRange* Range;
  };
  std::vector<TPiece> pieces;
  for (const auto& [at, bytes] : before.Gaps) pieces.push_back({at, &bytes, nullptr});
  for (const auto& range : before.Ranges) pieces.push_back({range.Source, nullptr, &range});
  std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.Source < b.Source; });
  zelk::TGatherStream output(current);
  for (const TPiece& piece : pieces) {
    if (piece.Gap) {
      output.WriteBuffer(piece.Gap->data(), static_cast<std::int64_t>(piece.Gap->size()));
    } else {
      current.SetPosition(static_cast<std::int64_t>(piece.Range->New));
      output.CopyFrom(current, static_cast<std::int64_t>(piece.Range->Length));
    }
  }
  zelk::TSafeFile file(before.Target);
  file.SetAttributes(current.Attributes());
  file.SetExtendedAttributesFrom(current.Handle());
  file.SetReplaced(current.Identity());
  file.Write(output);
  file.Commit();
  return IdentityNow(before.Target).value_or(zelk::TFileIdentity{});
}

}  // namespace

std::string JournalFolder(const std::string& dataFolder) { return dataFolder + "journal/"; }

// ------------------------------------------------------------- TRunJournal

TRunJournal::TRunJournal(int number, std::string fileName, int handle)
    : FNumber(number), FFileName(std::move(fileName)), FHandle(handle) {}

TRunJournal::~TRunJournal() {
  if (FHandle < 0) return;
  if (FAnyFile) {
    // The whole run's journal on the disk once the run is over.
    (void)zelk::RetryInterrupted([&] { return ::fdatasync(FHandle); });
  } else {
    // A run that replaced no file leaves nothing to undo: "the last run"
    // stays the one that changed something.
    ::unlink(FFileName.c_str());
  }
  ::close(FHandle);
}

std::unique_ptr<TRunJournal> TRunJournal::Create(const std::string& folder,
                                                 const std::optional<std::string>& outputFolder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw zelk::EFCreateError(folder, SystemReason(errno));
  const TJournalNumbers numbers = JournalNumbers(folder);
  int number = numbers.Highest() + 1;
  int handle = -1;
  std::string fileName;
  for (int attempt = 0; handle < 0; ++attempt, ++number) {
    fileName = JournalName(folder, number);
    handle = zelk::RetryInterrupted(
        [&] { return ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600); });
    if (handle < 0 && (errno != EEXIST || attempt > 100)) throw zelk::EFCreateError(fileName, SystemReason(errno));
  }
  --number;
  std::unique_ptr<TRunJournal> journal(new TRunJournal(number, fileName, handle));
  std::string start(kMagic);
  TWriter version;
  version.U32(kVersion);
  start += version.Text();
  WriteAll(handle, start);
  TWriter header;
  header.U64(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  header.U8(outputFolder ? 1 : 0);
  if (outputFolder) header.Bytes(*outputFolder);
  journal->Append(rkHeader, header.Text(), TFlush::Now);
  // The newest journals stay; the ones before them go. Of the undone runs
  // only the newest is needed, for the numbering.
  for (const int old : numbers.Open)
    if (old <= number - kKept) ::unlink(JournalName(folder, old).c_str());
  for (const int old : numbers.Undone)
    if (old != numbers.Undone.back()) ::unlink(UndoneName(folder, old).c_str());
  return journal;
}

void TRunJournal::Append(std::uint32_t kind, const std::string& payload, TFlush flush) {
  TWriter head;
  head.U32(kind);
  head.U32(static_cast<std::uint32_t>(payload.size()));
  TWriter sum;
  sum.U64(Checksum(payload, Checksum(head.Text())));
  const std::string record = head.Text() + payload + sum.Text();
  bool due = flush == TFlush::Now;
  {
    const std::lock_guard lock(FMutex);
    WriteAll(FHandle, record);
    if (flush == TFlush::WhenDue) {
      // The record of the first file the run replaces always reaches the
      // disk before that file is touched.
      const auto now = std::chrono::steady_clock::now();
      due = !FAnyFile || now - FLastFlush >= FlushInterval;
      if (due) {
        FAnyFile = true;
        FLastFlush = now;
      }
    }
  }
  // Outside the lock, so that the writers' flushes overlap: one flush
  // carries every record written before it.
  if (due) Flush();
}

void TRunJournal::Flush() {
  if (zelk::RetryInterrupted([&] { return ::fdatasync(FHandle); }) != 0) throw zelk::EWriteError();
}

void TRunJournal::BeforeReplace(const zelk::TGatherStream& content, zelk::TSourceFile& source,
                                const std::string& target, const std::optional<zelk::TFileIdentity>& replaced) {
  const bool inPlace = zelk::ResolveFileName(source.FileName()) == target;
  TWriter out;
  out.Bytes(target);
  out.U8(inPlace ? 1 : 0);
  out.U8(replaced ? 1 : 0);
  if (replaced) out.Identity(*replaced);
  out.U64(static_cast<std::uint64_t>(content.Size()));

  // Where each part of the new file comes from.
  std::vector<TBefore::TRange> ranges;
  std::vector<std::pair<std::uint64_t, std::span<const std::byte>>> own;
  std::uint64_t at = 0;
  for (const zelk::TGatherStream::TPart& part : content.Parts()) {
    if (part.InSource())
      ranges.push_back({static_cast<std::uint64_t>(part.SourceOffset), at, static_cast<std::uint64_t>(part.Size)});
    else
      own.emplace_back(at, part.Bytes);
    at += static_cast<std::uint64_t>(part.Size);
  }
  out.U32(static_cast<std::uint32_t>(ranges.size()));
  for (const auto& r : ranges) {
    out.U64(r.Source);
    out.U64(r.New);
    out.U64(r.Length);
  }
  // In place, the old bytes no range carries over: the Photoshop data the
  // run replaced.
  std::vector<std::pair<std::uint64_t, std::string>> gaps;
  if (inPlace) {
    std::vector<TBefore::TRange> bySource = ranges;
    std::sort(bySource.begin(), bySource.end(), [](const auto& a, const auto& b) { return a.Source < b.Source; });
    std::uint64_t cursor = 0;
    const auto keep = [&](std::uint64_t from, std::uint64_t to) {
      if (to <= from) return;
      std::string bytes(static_cast<std::size_t>(to - from), '\0');
      source.SetPosition(static_cast<std::int64_t>(from));
      source.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      gaps.emplace_back(from, std::move(bytes));
    };
    for (const auto& r : bySource) {
      keep(cursor, r.Source);
      cursor = std::max(cursor, r.Source + r.Length);
    }
    keep(cursor, static_cast<std::uint64_t>(source.GetSize()));
  }
  out.U32(static_cast<std::uint32_t>(gaps.size()));
  for (const auto& [from, bytes] : gaps) {
    out.U64(from);
    out.Bytes(bytes);
  }
  out.U32(static_cast<std::uint32_t>(own.size()));
  for (const auto& [from, bytes] : own) {
    out.U64(from);
    out.Bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // A copy over a file that was there: that file, whole, the one case where
  // the journal needs more than a few bytes.
  if (!inPlace && replaced) {
    zelk::TMemoryStream old;
    old.LoadFromFile(target);
    const auto bytes = old.Bytes();
    out.U8(1);
    out.Bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
    out.U8(0);
  }
  // Written before the file it describes is replaced.
  Append(rkBefore, out.Text(), TFlush::WhenDue);
}

void TRunJournal::BeforeWrite(const std::string& target) {
  TWriter out;
  out.Bytes(target);
  // Only so that undo can take away what a run killed while writing this
  // file left; a crash that loses it leaves that to the file's next rewrite.
  Append(rkStart, out.Text(), TFlush::Never);
}

void TRunJournal::AfterReplace(const std::string& target, const zelk::TFileIdentity& written) {
  TWriter out;
  out.Bytes(target);
  out.Identity(written);
  // Not flushed: when a crash loses it, undo knows the file by its size and
  // the bytes the run wrote instead.
  Append(rkAfter, out.Text(), TFlush::Never);
}

// ------------------------------------------------------------------- reading

std::vector<TJournalInfo> ListJournals(const std::string& folder) {
  std::vector<TJournalInfo> out;
  const std::vector<int> numbers = JournalNumbers(folder).Open;
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
    TJournalInfo info;
    info.Number = *it;
    info.FileName = JournalName(folder, *it);
    try {
      const TParsed parsed = ParseJournal(info.FileName);
      info.Created = parsed.Created;
      info.OutputFolder = parsed.OutputFolder;
      info.Files = static_cast<int>(parsed.Entries.size());
    } catch (const EJournalError&) {
      continue;
    }
    out.push_back(std::move(info));
  }
  return out;
}

int NewestRun(const std::string& folder) {
  const std::vector<int> numbers = JournalNumbers(folder).Open;
  return numbers.empty() ? 0 : numbers.back();
}

TUndoReport UndoRun(const std::string& folder, int number) {
  if (number == 0) {
    const std::vector<int> numbers = JournalNumbers(folder).Open;
    if (numbers.empty()) throw EJournalError(kNothingToUndo);
    number = numbers.back();
  }
  const std::string fileName = JournalName(folder, number);
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0)
    throw EJournalError(zelk::Format("Es gibt kein Journal für den Lauf %d.", number));
  // The journal is read whole, and checked, before any file is touched.
  const TParsed parsed = ParseJournal(fileName);

  TUndoReport report;
  report.Number = number;
  // A run killed while it wrote a file left that file's temporary file.
  for (const std::string& target : parsed.Started) {
    try {
      zelk::RemoveStaleTempFile(target);
    } catch (const std::exception&) {
      // Left to the file's next rewrite, which removes it as well.
    }
  }
  // Latest first: a file the run wrote twice goes back one write at a time.
  std::map<std::string, zelk::TFileIdentity> restoredTo;
  for (auto it = parsed.Entries.rbegin(); it != parsed.Entries.rend(); ++it) {
    const TParsed::TEntry& entry = *it;
    const std::string& target = entry.Before.Target;
    std::optional<zelk::TFileIdentity> expected = entry.After;
    if (const auto r = restoredTo.find(target); r != restoredTo.end()) expected = r->second;
    try {
      const std::optional<zelk::TFileIdentity> now = IdentityNow(target);
      if (!now) {
        // A copy the run never finished, or a file deleted since.
        if (entry.After) report.ChangedSince.push_back(target);
        continue;
      }
      if (!entry.After && entry.Before.Replaced && *now == *entry.Before.Replaced) continue;  // never replaced
      zelk::TSourceFile current(target);
      if (!AsTheRunLeftIt(current, entry, expected)) {
        report.ChangedSince.push_back(target);
        continue;
      }
      if (entry.Before.InPlace) {
        restoredTo[target] = RestoreInPlace(current, entry.Before);
        report.Restored.push_back(target);
      } else if (entry.Before.OldTarget) {
        zelk::TSafeFile file(target);
        file.SetReplaced(current.Identity());
        file.Write(std::as_bytes(std::span(entry.Before.OldTarget->data(), entry.Before.OldTarget->size())));
        file.Commit();
        restoredTo[target] = IdentityNow(target).value_or(zelk::TFileIdentity{});
        report.Restored.push_back(target);
      } else {
        if (::unlink(target.c_str()) != 0) throw zelk::EFCreateError(target, SystemReason(errno));
        report.Removed.push_back(target);
      }
    } catch (const std::exception& e) {
      report.Failed.emplace_back(target, e.what());
    }
  }
  std::reverse(report.Restored.begin(), report.Restored.end());
  std::reverse(report.Removed.begin(), report.Removed.end());
  std::reverse(report.ChangedSince.begin(), report.ChangedSince.end());
  if (report.Failed.empty()) ::rename(fileName.c_str(), UndoneName(folder, number).c_str());
  return report;
}

}  // namespace kelvane
