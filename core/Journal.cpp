#include "core/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "core/Counts.h"
#include "exif/base/Streams.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

// A journal: this text, a version, then records. Each record is its kind,
// the length of its payload, its sequence number (1 for the header, one more
// for each record after it), the payload, and a checksum over all of them.
// Version 1 journals (of earlier releases) kept no content hashes, which undo
// now relies on; they are refused as of another version.
constexpr std::string_view kMagic{"KELVANE-JOURNAL\0", 16};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kRecordHead = 16;  // kind, length, sequence number
constexpr std::size_t kRecordTail = 8;   // checksum
// The header; per file: its temporary file is made (start), it is about to
// be replaced (before), it was replaced (after); the run ended (end); undo
// put a file back or removed it (undone); a file is about to be changed
// where it lies (patch: its old and new bytes), and that write ended
// (patched: written, or not written and the old bytes are there).
enum : std::uint32_t {
  rkHeader = 0, rkBefore = 1, rkAfter = 2, rkStart = 3, rkEnd = 4, rkUndone = 5, rkPatch = 6, rkPatched = 7,
  rkLast = rkPatched
};
// What undo did with a file: put it back, removed it, or began to put its
// old header bytes back where it lies (begun, until restored follows: an
// undo cut off in between leaves the file's header torn, which the next
// recovery mends as it mends a run's write cut off).
enum : std::uint8_t { uaRestored = 1, uaRemoved = 2, uaBegun = 3 };
enum : std::uint8_t { psOpen = 0, psWritten = 1, psNotWritten = 2 };

std::string SystemReason(int err) { return zelk::SystemErrorText(err); }

std::uint64_t Checksum(std::string_view head, std::string_view payload) {
  XXH3_state_t* state = XXH3_createState();
  if (!state) throw std::bad_alloc();
  XXH3_64bits_reset(state);
  XXH3_64bits_update(state, head.data(), head.size());
  XXH3_64bits_update(state, payload.data(), payload.size());
  const std::uint64_t sum = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return sum;
}

// What a journal reserves beyond a record of an in-place write: room for
// the records that end the writes in hand.
constexpr std::size_t kReserve = 4096;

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
  void Hash(const zelk::TContentHash& h) {
    U64(h.Low);
    U64(h.High);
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

[[noreturn]] void Damaged(const std::string& fileName) {
  throw EJournalError(zelk::Format("Das Journal %s ist beschädigt und wird nicht verwendet.", fileName.c_str()));
}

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
    if (n > FIn.size()) Damaged(FFileName);
    return std::string(Take(static_cast<std::size_t>(n)));
  }
  zelk::TContentHash Hash() {
    zelk::TContentHash h;
    h.Low = U64();
    h.High = U64();
    return h;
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
    if (n > FIn.size()) Damaged(FFileName);
    const std::string_view out = FIn.substr(0, n);
    FIn.remove_prefix(n);
    return out;
  }
  bool AtEnd() const { return FIn.empty(); }

private:
  std::string_view FIn;
  const std::string& FFileName;
};

std::string JournalName(const std::string& folder, int number) {
  return AddBackslash(folder) + zelk::Format("run-%06d.kvj", number);
}

// An undone run's journal keeps its number taken, so that a number once
// shown never names another run.
std::string UndoneName(const std::string& folder, int number) {
  return AddBackslash(folder) + zelk::Format("run-%06d.undone", number);
}

// The old targets a run of copies replaced.
std::string KeptFolder(const std::string& folder, int number) {
  return AddBackslash(folder) + zelk::Format("run-%06d.kept", number);
}

void RemoveKeptFolder(const std::string& folder, int number) {
  std::error_code ec;
  std::filesystem::remove_all(KeptFolder(folder, number), ec);  // links in it are removed, not followed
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

// Writes all of bytes; false (errno set) when the file takes fewer.
bool WriteAll(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = zelk::RetryInterrupted([&] { return ::write(handle, bytes.data(), bytes.size()); });
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) throw zelk::EFCreateError(folder, SystemReason(errno));
  const int rc = zelk::RetryInterrupted([&] { return ::fsync(handle); });
  const int error = errno;
  ::close(handle);
  if (rc != 0) throw zelk::EFCreateError(folder, SystemReason(error));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The record with its head and checksum.
std::string Record(std::uint32_t kind, std::uint64_t sequence, std::string_view payload) {
  TWriter head;
  head.U32(kind);
  head.U32(static_cast<std::uint32_t>(payload.size()));
  head.U64(sequence);
  TWriter sum;
  sum.U64(Checksum(head.Text(), payload));
  return head.Text() + std::string(payload) + sum.Text();
}

// ----------------------------------------------------------- reading records

// The name a reader of bytes with no journal behind them reports.
const std::string kNoFileName;

struct TRecordHead {
  std::uint32_t Kind, Length;
  std::uint64_t Sequence;
};

TRecordHead HeadAt(std::string_view bytes) {
  TReader in(bytes, kNoFileName);
  TRecordHead head{};
  head.Kind = in.U32();
  head.Length = in.U32();
  head.Sequence = in.U64();
  return head;
}

bool ChecksumHolds(std::string_view text, std::size_t at, const TRecordHead& head) {
  const std::string_view whole = text.substr(at, kRecordHead + head.Length + kRecordTail);
  TReader sum(whole.substr(kRecordHead + head.Length), kNoFileName);
  return sum.U64() == Checksum(whole.substr(0, kRecordHead), whole.substr(kRecordHead, head.Length));
}

// Whether a whole record with a sequence number after last starts anywhere
// from from on: then a record that seemed to run past the end was damaged in
// the middle of the journal, not cut off at its end.
bool RecordFollows(std::string_view text, std::size_t from, std::uint64_t last) {
  for (std::size_t at = from; at < text.size() && text.size() - at >= kRecordHead + kRecordTail; ++at) {
    const TRecordHead head = HeadAt(text.substr(at, kRecordHead));
    if (head.Kind > rkLast || head.Sequence <= last || head.Sequence - last > (1u << 24)) continue;
    if (head.Length > text.size() - at - kRecordHead - kRecordTail) continue;
    if (ChecksumHolds(text, at, head)) return true;
  }
  return false;
}

struct TRecordView {
  std::uint32_t Kind;
  std::uint64_t Sequence;
  std::string_view Payload;
};

// The records of a whole journal, checked: its identifying text and version,
// each record's checksum and sequence number. A record cut short at the end,
// or the last record when its checksum fails, is one a killed run did not
// finish: its file was not replaced, and it is left out (end tells where the
// whole records end). A journal cut off before its header was whole is that
// of a run killed before it touched any file: no records. Any other damage
// refuses the journal.
std::vector<TRecordView> Records(std::string_view text, const std::string& fileName, std::size_t& end) {
  end = 0;
  if (text.size() < kMagic.size() + 4) {
    if (kMagic.substr(0, std::min(text.size(), kMagic.size())) == text.substr(0, std::min(text.size(), kMagic.size())))
      return {};
    Damaged(fileName);
  }
  if (text.substr(0, kMagic.size()) != kMagic) Damaged(fileName);
  TReader version(text.substr(kMagic.size(), 4), fileName);
  if (version.U32() != kVersion)
    throw EJournalError(zelk::Format("Das Journal %s stammt von einer anderen Version und wird nicht verwendet.",
                                     fileName.c_str()));
  std::vector<TRecordView> records;
  std::size_t at = kMagic.size() + 4;
  std::uint64_t last = 0;
  while (at < text.size()) {
    if (text.size() - at < kRecordHead + kRecordTail) break;  // cut short
    const TRecordHead head = HeadAt(text.substr(at, kRecordHead));
    if (head.Length > text.size() - at - kRecordHead - kRecordTail) {
      if (RecordFollows(text, at + 1, last)) Damaged(fileName);
      break;  // cut short
    }
    const bool lastRecord = at + kRecordHead + head.Length + kRecordTail == text.size();
    if (!ChecksumHolds(text, at, head)) {
      // The last record of a run cut off by a crash may hold what never
      // reached the disk; its file was not replaced.
      if (lastRecord) break;
      Damaged(fileName);
    }
    if (head.Sequence != last + 1 || head.Kind > rkLast || (records.empty() != (head.Kind == rkHeader)))
      Damaged(fileName);
    records.push_back({head.Kind, head.Sequence, text.substr(at + kRecordHead, head.Length)});
    last = head.Sequence;
    at += kRecordHead + head.Length + kRecordTail;
  }
  end = records.empty() ? 0 : at;
  return records;
}

// What a before record says about one replaced file.
struct TBefore {
  std::uint64_t Sequence = 0;
  std::string Target;
  bool InPlace = false;
  std::optional<zelk::TFileIdentity> Replaced;  // the file that was there
  std::uint64_t NewSize = 0;
  zelk::TContentHash NewHash;  // of the whole new content
  struct TRange {
    std::uint64_t Source, New, Length;
  };
  std::vector<TRange> Ranges;                             // unchanged bytes: old offset, new offset, length
  std::vector<std::pair<std::uint64_t, std::string>> Gaps;  // old bytes the new file does not hold, at their old offset
  std::optional<std::string> Kept;                         // a copy's old target, kept under this name
  // Changed where it lay: the bytes written over (Gaps holds their old
  // bytes, Ranges the rest), and what the write ended as.
  bool Patch = false;
  std::vector<zelk::TFilePatch> Patches;
  std::uint8_t PatchState = psOpen;
};

struct TUndone {
  std::uint8_t Action = 0;
  zelk::TContentHash Hash;  // of what was put back
};

struct TParsed {
  bool Header = false;  // false: cut off before its header was whole
  std::int64_t Created = 0;
  std::optional<std::string> OutputFolder;
  struct TEntry {
    TBefore Before;
    std::optional<zelk::TFileIdentity> After;
  };
  std::vector<TEntry> Entries;
  std::vector<std::string> Started;  // files whose temporary file the run made
  std::map<std::uint64_t, TUndone> Undone;  // by the before record's sequence number
  std::uint64_t LastSequence = 0;
  std::size_t End = 0;  // where the whole records end
};

std::string ReadJournalFile(const std::string& fileName) {
  try {
    zelk::TSourceFile file(fileName, /*followLink=*/false);
    std::string text(static_cast<std::size_t>(file.GetSize()), '\0');
    file.ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    return text;
  } catch (const zelk::EStreamError&) {
    throw EJournalError(zelk::Format("Das Journal %s kann nicht gelesen werden.", fileName.c_str()));
  }
}

TParsed ParseJournal(const std::string& fileName) {
  const std::string text = ReadJournalFile(fileName);
  TParsed parsed;
  const std::vector<TRecordView> records = Records(text, fileName, parsed.End);
  std::map<std::string, std::size_t> open;  // target -> entry waiting for its after record
  for (const TRecordView& record : records) {
    TReader p(record.Payload, fileName);
    parsed.LastSequence = record.Sequence;
    switch (record.Kind) {
      case rkHeader:
        parsed.Header = true;
        parsed.Created = static_cast<std::int64_t>(p.U64());
        if (p.U8() != 0) parsed.OutputFolder = p.Bytes();
        break;
      case rkBefore: {
        TBefore b;
        b.Sequence = record.Sequence;
        b.Target = p.Bytes();
        b.InPlace = p.U8() != 0;
        if (p.U8() != 0) b.Replaced = p.Identity();
        b.NewSize = p.U64();
        b.NewHash = p.Hash();
        for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
          const std::uint64_t source = p.U64(), at = p.U64(), length = p.U64();
          b.Ranges.push_back({source, at, length});
        }
        for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
          const std::uint64_t at = p.U64();
          b.Gaps.emplace_back(at, p.Bytes());
        }
        if (p.U8() != 0) b.Kept = p.Bytes();
        open[b.Target] = parsed.Entries.size();
        parsed.Entries.push_back({std::move(b), std::nullopt});
        break;
      }
      case rkPatch: {
        TBefore b;
        b.Sequence = record.Sequence;
        b.Target = p.Bytes();
        b.InPlace = true;
        b.Patch = true;
        b.Replaced = p.Identity();
        b.NewSize = static_cast<std::uint64_t>(b.Replaced->Size);
        std::uint64_t cursor = 0;
        for (std::uint32_t i = 0, n = p.U32(); i < n; ++i) {
          zelk::TFilePatch& patch = b.Patches.emplace_back();
          const std::uint64_t at = p.U64();
          const std::string old = p.Bytes(), now = p.Bytes();
          // In order, apart, within the file.
          if (old.size() != now.size() || at < cursor || at > b.NewSize || old.size() > b.NewSize - at)
            Damaged(fileName);
          patch.Offset = static_cast<std::int64_t>(at);
          patch.Old.assign(reinterpret_cast<const std::byte*>(old.data()), reinterpret_cast<const std::byte*>(old.data()) + old.size());
          patch.New.assign(reinterpret_cast<const std::byte*>(now.data()), reinterpret_cast<const std::byte*>(now.data()) + now.size());
          if (at > cursor) b.Ranges.push_back({cursor, cursor, at - cursor});
          b.Gaps.emplace_back(at, old);
          cursor = at + old.size();
        }
        if (cursor < b.NewSize) b.Ranges.push_back({cursor, cursor, b.NewSize - cursor});
        open[b.Target] = parsed.Entries.size();
        parsed.Entries.push_back({std::move(b), std::nullopt});
        break;
      }
      case rkPatched: {
        const std::string target = p.Bytes();
        const std::uint8_t state = p.U8();
        const auto it = open.find(target);
        if (it == open.end() || !parsed.Entries[it->second].Before.Patch || (state != psWritten && state != psNotWritten))
          Damaged(fileName);
        TParsed::TEntry& entry = parsed.Entries[it->second];
        entry.Before.PatchState = state;
        if (state == psWritten) entry.After = p.Identity();
        open.erase(it);
        break;
      }
      case rkStart: parsed.Started.push_back(p.Bytes()); break;
      case rkAfter: {
        const std::string target = p.Bytes();
        const zelk::TFileIdentity id = p.Identity();
        const auto it = open.find(target);
        if (it == open.end()) Damaged(fileName);
        parsed.Entries[it->second].After = id;
        open.erase(it);
        break;
      }
      case rkEnd: break;
      case rkUndone: {
        const std::uint64_t sequence = p.U64();
        TUndone undone;
        undone.Action = p.U8();
        undone.Hash = p.Hash();
        parsed.Undone[sequence] = undone;
        break;
      }
      default: Damaged(fileName);
    }
    if (!p.AtEnd()) Damaged(fileName);
  }
  return parsed;
}

// The folder common to all the paths, "" for none.
std::string CommonFolder(const std::vector<std::string>& paths) {
  std::string common;
  bool first = true;
  for (const std::string& path : paths) {
    const std::string folder = FolderOf(path);
    if (first) {
      common = folder;
      first = false;
      continue;
    }
    // Cut back to the longest leading run of whole components both share.
    std::size_t n = 0;
    while (n < common.size() && n < folder.size() && common[n] == folder[n]) ++n;
    if (n == common.size() && (n == folder.size() || folder[n] == '/')) continue;
    if (n == folder.size() && common[n] == '/') {
      common = folder;
      continue;
    }
    const auto slash = common.rfind('/', n);
    common = slash == std::string::npos ? "" : slash == 0 ? "/" : common.substr(0, slash);
  }
  return common;
}

// A journal read from its record heads alone, for the list: the header's
// payload and the target at the front of each before record.
std::optional<TJournalInfo> ReadInfo(const std::string& folder, int number) {
  TJournalInfo info;
  info.Number = number;
  info.FileName = JournalName(folder, number);
  const int handle = ::open(info.FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  struct TClose {
    int H;
    ~TClose() { ::close(H); }
  } close{handle};
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto readAt = [&](std::uint64_t at, std::size_t n) -> std::optional<std::string> {
    if (at > size || n > size - at) return std::nullopt;
    std::string bytes(n, '\0');
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(handle, bytes.data() + done, n - done, static_cast<off_t>(at + done));
      if (r <= 0) return std::nullopt;
      done += static_cast<std::size_t>(r);
    }
    return bytes;
  };
  const auto start = readAt(0, kMagic.size() + 4);
  if (!start || std::string_view(*start).substr(0, kMagic.size()) != kMagic) return std::nullopt;
  try {
    if (TReader(std::string_view(*start).substr(kMagic.size()), info.FileName).U32() != kVersion) return std::nullopt;
    std::vector<std::string> targets;
    std::uint64_t at = kMagic.size() + 4;
    bool header = false;
    while (const auto bytes = readAt(at, kRecordHead)) {
      const TRecordHead head = HeadAt(*bytes);
      if (head.Length > size - at - kRecordHead || size - at - kRecordHead - head.Length < kRecordTail) break;
      if (head.Kind == rkHeader) {
        const auto payload = readAt(at + kRecordHead, head.Length);
        if (!payload) break;
        TReader p(*payload, info.FileName);
        info.Created = static_cast<std::int64_t>(p.U64());
        if (p.U8() != 0) info.OutputFolder = p.Bytes();
        header = true;
      } else if (head.Kind == rkBefore || head.Kind == rkPatch) {
        ++info.Files;
        if (!info.OutputFolder) {
          // The target's length, then the target: a few bytes of the payload.
          const auto length = readAt(at + kRecordHead, 8);
          if (!length) break;
          const std::uint64_t n = TReader(*length, info.FileName).U64();
          if (n > head.Length - 8) break;
          const auto target = readAt(at + kRecordHead + 8, static_cast<std::size_t>(n));
          if (!target) break;
          targets.push_back(*target);
        }
      }
      at += kRecordHead + head.Length + kRecordTail;
    }
    if (!header) return std::nullopt;
    info.Folder = info.OutputFolder ? *info.OutputFolder : CommonFolder(targets);
  } catch (const EJournalError&) {
    return std::nullopt;
  }
  return info;
}

// Undo's own records in the journal it undoes: for each file it puts back,
// the hash of what it put there, on the disk before the file is replaced,
// so that an undo tried again knows the files already back.
class TUndoLog {
public:
  TUndoLog(const std::string& fileName, const TParsed& parsed) : FFileName(fileName), FSequence(parsed.LastSequence) {
    FHandle = ::open(fileName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (FHandle < 0)
      throw EJournalError(zelk::Format("Das Journal %s kann nicht geschrieben werden: %s", fileName.c_str(),
                                       SystemReason(errno).c_str()));
    // What a killed run left of a record goes first: undo's records follow
    // the last whole one.
    if (::ftruncate(FHandle, static_cast<off_t>(parsed.End)) != 0 ||
        ::lseek(FHandle, static_cast<off_t>(parsed.End), SEEK_SET) < 0) {
      const int error = errno;
      ::close(FHandle);
      throw EJournalError(zelk::Format("Das Journal %s kann nicht geschrieben werden: %s", fileName.c_str(),
                                       SystemReason(error).c_str()));
    }
  }
  ~TUndoLog() { ::close(FHandle); }
  TUndoLog(const TUndoLog&) = delete;
  TUndoLog& operator=(const TUndoLog&) = delete;

  void Note(std::uint64_t before, std::uint8_t action, const zelk::TContentHash& hash) {
    TWriter out;
    out.U64(before);
    out.U8(action);
    out.Hash(hash);
    Append(rkUndone, out.Text());
  }
  // A record after the last one, on the disk when this returns.
  void Append(std::uint32_t kind, const std::string& payload) {
    const std::string record = Record(kind, FSequence + 1, payload);
    const off_t end = ::lseek(FHandle, 0, SEEK_CUR);
    if (!WriteAll(FHandle, record) || zelk::RetryInterrupted([&] { return ::fdatasync(FHandle); }) != 0) {
      const int error = errno;
      if (end >= 0) (void)!::ftruncate(FHandle, end);
      ::lseek(FHandle, end, SEEK_SET);
      throw zelk::EWriteError(zelk::Format("Das Journal %s kann nicht geschrieben werden: %s", FFileName.c_str(),
                                           SystemReason(error).c_str()));
    }
    ++FSequence;
  }

private:
  std::string FFileName;
  std::uint64_t FSequence;
  int FHandle;
};

// The file as it was before the run, put together from its bytes now and the
// bytes the journal kept, replacing it safely; the hash of what it now holds
// is noted before.
void RestoreInPlace(zelk::TSourceFile& current, const TBefore& before, TUndoLog& log) {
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
  file.HashContent();
  file.Write(output);
  log.Note(before.Sequence, uaRestored, *file.ContentHash());
  file.Commit();
  // The modification time it had before the run as well: an earlier run
  // that wrote the file where it lay knows it by that.
  if (before.Replaced) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(before.Replaced->ModifiedSeconds), before.Replaced->ModifiedNanoseconds}};
    (void)::utimensat(AT_FDCWD, before.Target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// A copy's old target streamed back from where the run kept it.
void RestoreKept(zelk::TSourceFile& current, const TBefore& before, const std::string& kept, TUndoLog& log) {
  zelk::TSourceFile old(kept, /*followLink=*/false);
  zelk::TGatherStream output(old);
  if (old.GetSize() > 0) output.CopyFrom(old, old.GetSize());
  zelk::TSafeFile file(before.Target);
  file.SetAttributes({old.Attributes().Mode, std::nullopt, std::nullopt});
  file.SetReplaced(current.Identity());
  file.HashContent();
  file.Write(output);
  log.Note(before.Sequence, uaRestored, *file.ContentHash());
  file.Commit();
}

// Whether a file changed where it lay still holds what the run wrote: the
// size and modification time the write left, with the new bytes in their
// places. The rest of the file the run never read; a write by another
// program there changes the modification time. Not the inode: undoing a
// later run that replaced the file whole gives it back its content and
// modification time in a new inode, and this run can then be undone too.
bool HoldsPatched(zelk::TSourceFile& current, const TParsed::TEntry& entry) {
  if (!entry.After) return false;
  const zelk::TFileIdentity& now = current.Identity();
  if (now.Device != entry.After->Device || now.Size != entry.After->Size ||
      now.ModifiedSeconds != entry.After->ModifiedSeconds || now.ModifiedNanoseconds != entry.After->ModifiedNanoseconds)
    return false;
  for (const zelk::TFilePatch& patch : entry.Before.Patches)
    if (!current.Holds(patch.Offset, patch.New)) return false;
  return true;
}

// Takes a journal's lock: held by the run writing it for as long as it
// runs, so that a recovery or undo started meanwhile leaves it alone.
bool TryLockJournal(int handle) {
  return zelk::RetryInterrupted([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) == 0;
}

// True when the journal ends with the closing record of a finished run:
// every in-place write of it ended, nothing to recover.
bool EndsFinished(int handle) {
  struct stat st {};
  constexpr std::size_t size = kRecordHead + kRecordTail;
  if (::fstat(handle, &st) != 0 || st.st_size < static_cast<off_t>(kMagic.size() + 4 + size)) return false;
  std::string tail(size, '\0');
  if (::pread(handle, tail.data(), size, st.st_size - static_cast<off_t>(size)) != static_cast<ssize_t>(size)) return false;
  const TRecordHead head = HeadAt(tail);
  return head.Kind == rkEnd && head.Length == 0 && ChecksumHolds(tail, 0, head);
}

// Puts back the old bytes of one in-place write that did not end. Each byte
// the write covers must be old or new (a write cut off leaves some of
// each); anything else means another program changed the file since, and
// it is left as it is (false), as is a file gone or a link in its place. A
// file that may not be written raises EFCreateError, one whose write fails
// EWriteError.
bool RestorePatched(const TBefore& before) {
  const int handle = zelk::RetryInterrupted([&] { return ::open(before.Target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
  // Gone, or a link in its place: not the file written. One that may not
  // be written (a read-only file or file system) is a failure to name.
  if (handle < 0 && errno != ENOENT && errno != ELOOP) throw zelk::EFCreateError(before.Target, SystemReason(errno));
  if (handle < 0) return false;
  struct TClose {
    int H;
    ~TClose() { ::close(H); }
  } close{handle};
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || !before.Replaced || st.st_size != before.Replaced->Size)
    return false;
  bool allOld = true;
  std::vector<std::byte> now;
  for (const zelk::TFilePatch& patch : before.Patches) {
    now.resize(patch.Old.size());
    std::size_t done = 0;
    while (done < now.size()) {
      const ssize_t n = zelk::RetryInterrupted([&] { return ::pread(handle, now.data() + done, now.size() - done, patch.Offset + static_cast<off_t>(done)); });
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != patch.Old[i] && now[i] != patch.New[i]) return false;
      allOld = allOld && now[i] == patch.Old[i];
    }
  }
  if (allOld) return true;
  for (const zelk::TFilePatch& patch : before.Patches) {
    std::size_t done = 0;
    while (done < patch.Old.size()) {
      const ssize_t n = zelk::RetryInterrupted([&] { return ::pwrite(handle, patch.Old.data() + done, patch.Old.size() - done, patch.Offset + static_cast<off_t>(done)); });
      if (n <= 0) throw zelk::EWriteError(zelk::Format("%s: %s", before.Target.c_str(), SystemReason(errno).c_str()));
      done += static_cast<std::size_t>(n);
    }
  }
  // The modification time it had, too: the file is as before the run.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(before.Replaced->ModifiedSeconds), before.Replaced->ModifiedNanoseconds}};
  (void)::futimens(handle, times);
  if (zelk::RetryInterrupted([&] { return ::fdatasync(handle); }) != 0)
    throw zelk::EWriteError(zelk::Format("%s: %s", before.Target.c_str(), SystemReason(errno).c_str()));
  return true;
}

// Recovers the in-place writes of one journal that did not end, noting each
// in it; a journal that is locked (its run goes on), finished, damaged or
// without header is left as it is.
void RecoverJournal(const std::string& fileName, int number, TRecoveryReport& report) {
  const int handle = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return;
  struct TClose {
    int H;
    ~TClose() { ::close(H); }
  } close{handle};
  if (!TryLockJournal(handle) || EndsFinished(handle)) return;
  TParsed parsed;
  try {
    parsed = ParseJournal(fileName);
  } catch (const EJournalError&) {
    return;  // undo says what is wrong with it
  }
  if (!parsed.Header) return;
  // In-place writes of the run that did not end, and in-place restores of an
  // undo that did not end.
  const auto undoBegun = [&](const TBefore& before) {
    const auto done = parsed.Undone.find(before.Sequence);
    return before.Patch && done != parsed.Undone.end() && done->second.Action == uaBegun;
  };
  const auto open = [&](const TBefore& before) {
    return (before.Patch && before.PatchState == psOpen) || undoBegun(before);
  };
  if (std::none_of(parsed.Entries.begin(), parsed.Entries.end(),
                   [&](const TParsed::TEntry& entry) { return open(entry.Before); }))
    return;
  TUndoLog log(fileName, parsed);
  for (const TParsed::TEntry& entry : parsed.Entries) {
    const TBefore& before = entry.Before;
    if (!open(before)) continue;
    bool restored = false;
    try {
      restored = RestorePatched(before);
    } catch (const std::exception&) {
      // Cannot be written now: left for the next start, named.
    }
    if (!restored) {
      report.LeftAlone.emplace_back(number, before.Target);
      continue;
    }
    if (undoBegun(before)) {
      log.Note(before.Sequence, uaRestored, {});
    } else {
      TWriter out;
      out.Bytes(before.Target);
      out.U8(psNotWritten);
      log.Append(rkPatched, out.Text());
    }
    report.Restored.emplace_back(number, before.Target);
  }
}

std::string WhenText(std::int64_t created, const char* format) {
  char when[32] = "";
  const auto time = static_cast<std::time_t>(created);
  if (std::tm local{}; ::localtime_r(&time, &local)) std::strftime(when, sizeof when, format, &local);
  return when;
}

}  // namespace

std::string JournalFolder(const std::string& dataFolder) { return dataFolder + "journal/"; }

// ------------------------------------------------------------- TRunJournal

TRunJournal::TRunJournal(int number, std::string folder, std::string fileName, int handle)
    : FNumber(number), FFolder(std::move(folder)), FFileName(std::move(fileName)), FHandle(handle) {}

TRunJournal::~TRunJournal() {
  if (FHandle < 0) return;
  bool anyFile, failed;
  {
    const std::lock_guard lock(FMutex);
    anyFile = FAnyFile;
    // An in-place write left open (its old bytes could not be put back)
    // keeps the closing record away, so that the next recovery looks.
    failed = FFailure.has_value() || FOpenPatches > 0;
  }
  if (!anyFile) {
    // A run that replaced no file leaves nothing to undo: "the last run"
    // stays the one that changed something.
    ::unlink(FFileName.c_str());
    RemoveKeptFolder(FFolder, FNumber);
  } else if (!failed) {
    // The closing record tells a finished run's journal from one cut off:
    // only a cut-off journal may end in a record that does not check.
    try {
      Append(rkEnd, {}, true);
    } catch (const std::exception&) {
      // The records before it are on the disk; undo reads the journal as
      // that of a run cut off.
    }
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
  // Held while the run goes on: a recovery started meanwhile passes it by.
  (void)zelk::RetryInterrupted([&] { return ::flock(handle, LOCK_EX); });
  std::unique_ptr<TRunJournal> journal(new TRunJournal(number, folder, fileName, handle));
  std::string start(kMagic);
  TWriter version;
  version.U32(kVersion);
  start += version.Text();
  if (!WriteAll(handle, start)) throw zelk::EWriteError();
  journal->FEnd = journal->FDurable = static_cast<off_t>(start.size());
  TWriter header;
  header.U64(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  header.U8(outputFolder ? 1 : 0);
  if (outputFolder) header.Bytes(*outputFolder);
  try {
    journal->Append(rkHeader, header.Text(), true);
  } catch (const EJournalFailure& e) {
    throw zelk::EWriteError(e.what());
  }
  // The journal's name in its folder is on the disk too, before any file
  // the journal is to undo is touched.
  SyncFolder(folder);
  // The newest journals stay; the ones before them go. Of the undone runs
  // only the newest is needed, for the numbering.
  for (const int old : numbers.Open)
    if (old <= number - kKept) {
      ::unlink(JournalName(folder, old).c_str());
      RemoveKeptFolder(folder, old);
    }
  for (const int old : numbers.Undone)
    if (old != numbers.Undone.back()) ::unlink(UndoneName(folder, old).c_str());
  return journal;
}

std::optional<std::string> TRunJournal::Failure() const {
  const std::lock_guard lock(FMutex);
  return FFailure;
}

void TRunJournal::Fail(const std::string& reason) {
  FFailure = zelk::Format("Das Journal %s konnte nicht geschrieben werden (%s). Der Lauf wurde angehalten: keine "
                          "Datei wird ohne ihren Eintrag im Journal ersetzt.",
                          FFileName.c_str(), reason.c_str());
  FFlushed.notify_all();
  throw EJournalFailure(*FFailure);
}

void TRunJournal::Append(std::uint32_t kind, const std::string& payload, bool durable, bool afterFailure) {
  std::unique_lock lock(FMutex);
  if (FFailure && !afterFailure) throw EJournalFailure(*FFailure);
  const std::string record = Record(kind, FSequence + 1, payload);
  if (!WriteAll(FHandle, record)) {
    // A full disk may have taken part of the record: cut back to the last
    // whole one, so that nothing after it looks like damage.
    const int error = errno;
    (void)!::ftruncate(FHandle, FEnd);
    Fail(SystemReason(error));
  }
  ++FSequence;
  FEnd += static_cast<off_t>(record.size());
  if (!durable) return;
  // Group commit: the first writer to find no flush under way flushes for
  // every record written so far; the others wait for a flush that covers
  // theirs.
  const off_t mine = FEnd;
  while (FDurable < mine) {
    if (FFailure) throw EJournalFailure(*FFailure);
    if (FFlushing) {
      FFlushed.wait(lock);
      continue;
    }
    FFlushing = true;
    const off_t covered = FEnd;
    lock.unlock();
    const int rc = zelk::RetryInterrupted([&] { return ::fdatasync(FHandle); });
    const int error = errno;
    lock.lock();
    FFlushing = false;
    if (rc != 0) {
      // Records after the last flush may not be on the disk: their files
      // wait for it and are not replaced. The journal ends where the disk
      // is known to hold it.
      (void)!::ftruncate(FHandle, FDurable);
      FEnd = FDurable;
      Fail(SystemReason(error));
    }
    FDurable = std::max(FDurable, covered);
    FFlushed.notify_all();
  }
}

std::string TRunJournal::KeepOldTarget(const std::string& target) {
  const std::string kept = KeptFolder(FFolder, FNumber);
  std::call_once(FKeptFolderMade, [&] {
    if (::mkdir(kept.c_str(), 0700) != 0 && errno != EEXIST) throw zelk::EFCreateError(kept, SystemReason(errno));
    SyncFolder(FFolder);
  });
  const std::string name = zelk::Format("%d.old", ++FKeptCount);
  const std::string path = kept + "/" + name;
  // A second name for the old file where the file system allows it: no byte
  // is copied, and the rename of the new copy leaves the old one to it.
  if (::link(target.c_str(), path.c_str()) != 0) {
    const int in = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) throw zelk::EFOpenError(target, SystemReason(errno));
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const int error = errno;
      ::close(in);
      throw zelk::EFCreateError(path, SystemReason(error));
    }
    struct TClose {
      int A, B;
      ~TClose() {
        ::close(A);
        ::close(B);
      }
    } close{in, out};
    // A clone sharing the old file's blocks (btrfs, XFS), else a copy in
    // chunks, never the whole file in memory.
    if (::ioctl(out, FICLONE, in) != 0) {
      std::vector<char> buffer(1024 * 1024);
      for (off_t at = 0;;) {
        const ssize_t n = zelk::RetryInterrupted([&] { return ::pread(in, buffer.data(), buffer.size(), at); });
        if (n < 0) throw zelk::EReadError();
        if (n == 0) break;
        if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
          throw zelk::EWriteError();
        at += n;
      }
    }
    if (zelk::RetryInterrupted([&] { return ::fsync(out); }) != 0) throw zelk::EWriteError();
  }
  SyncFolder(kept);
  return name;
}

void TRunJournal::BeforeReplace(const zelk::TGatherStream& content, zelk::TSourceFile& source,
                                const std::string& target, const std::optional<zelk::TFileIdentity>& replaced,
                                const zelk::TContentHash& hash) {
  const bool inPlace = zelk::ResolveFileName(source.FileName()) == target;
  TWriter out;
  out.Bytes(target);
  out.U8(inPlace ? 1 : 0);
  out.U8(replaced ? 1 : 0);
  if (replaced) out.Identity(*replaced);
  out.U64(static_cast<std::uint64_t>(content.Size()));
  out.Hash(hash);

  // Where each part of the new file comes from.
  std::vector<TBefore::TRange> ranges;
  std::uint64_t at = 0;
  for (const zelk::TGatherStream::TPart& part : content.Parts()) {
    if (part.InSource())
      ranges.push_back({static_cast<std::uint64_t>(part.SourceOffset), at, static_cast<std::uint64_t>(part.Size)});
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
  // A copy over a file that was there: that file, kept beside the journal.
  if (!inPlace && replaced) {
    std::string kept;
    try {
      kept = KeepOldTarget(target);
    } catch (const std::exception& e) {
      std::unique_lock lock(FMutex);
      if (FFailure) throw EJournalFailure(*FFailure);
      Fail(e.what());
    }
    out.U8(1);
    out.Bytes(kept);
  } else {
    out.U8(0);
  }
  // On the disk before the file it describes is replaced.
  Append(rkBefore, out.Text(), true);
  const std::lock_guard lock(FMutex);
  FAnyFile = true;
}

void TRunJournal::BeforePatch(const std::string& target, const zelk::TFileIdentity& file,
                              std::span<const zelk::TFilePatch> patches) {
  TWriter out;
  out.Bytes(target);
  out.Identity(file);
  out.U32(static_cast<std::uint32_t>(patches.size()));
  for (const zelk::TFilePatch& patch : patches) {
    out.U64(static_cast<std::uint64_t>(patch.Offset));
    out.Bytes(std::string_view(reinterpret_cast<const char*>(patch.Old.data()), patch.Old.size()));
    out.Bytes(std::string_view(reinterpret_cast<const char*>(patch.New.data()), patch.New.size()));
  }
  // Room for the record and the one that ends it taken first, as a database
  // takes room for its log: the end cannot fail for a full disk once the
  // file is written (where the file system can reserve it).
  {
    std::unique_lock lock(FMutex);
    if (FFailure) throw EJournalFailure(*FFailure);
    const int rc = ::fallocate(FHandle, FALLOC_FL_KEEP_SIZE, FEnd, static_cast<off_t>(out.Text().size() + kReserve));
    if (rc != 0 && errno == ENOSPC) Fail(SystemReason(errno));
  }
  // On the disk before the first byte of the file is written.
  Append(rkPatch, out.Text(), true);
  const std::lock_guard lock(FMutex);
  FAnyFile = true;
  ++FOpenPatches;
}

void TRunJournal::AfterPatch(const std::string& target, const std::optional<zelk::TFileIdentity>& written) noexcept {
  TWriter out;
  out.Bytes(target);
  out.U8(written ? psWritten : psNotWritten);
  if (written) out.Identity(*written);
  // Not waited for: a crash that loses it leaves the write open, and the
  // recovery then puts the old bytes back, which is one of the two forms.
  try {
    // Also once another record failed: the file was written, and its
    // record must not be left open (the room for it was taken before).
    Append(rkPatched, out.Text(), false, true);
    const std::lock_guard lock(FMutex);
    --FOpenPatches;
  } catch (...) {
  }
}

void TRunJournal::BeforeWrite(const std::string& target) {
  TWriter out;
  out.Bytes(target);
  // Only so that undo can take away what a run killed while writing this
  // file left; a crash that loses it leaves that to the file's next rewrite.
  Append(rkStart, out.Text(), false);
}

void TRunJournal::AfterReplace(const std::string& target, const zelk::TFileIdentity& written) noexcept {
  TWriter out;
  out.Bytes(target);
  out.Identity(written);
  // Not waited for: undo knows a replaced file by its content. A failure
  // here leaves the journal failed, which stops the run; the file counts as
  // written, which it is.
  try {
    Append(rkAfter, out.Text(), false);
  } catch (...) {
  }
}

// ------------------------------------------------------------------- reading

std::vector<TJournalInfo> ListJournals(const std::string& folder) {
  std::vector<TJournalInfo> out;
  const std::vector<int> numbers = JournalNumbers(folder).Open;
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
    if (std::optional<TJournalInfo> info = ReadInfo(folder, *it)) out.push_back(std::move(*info));
  return out;
}

int NewestRun(const std::string& folder) {
  const std::vector<int> numbers = JournalNumbers(folder).Open;
  return numbers.empty() ? 0 : numbers.back();
}

std::optional<TJournalInfo> FindJournal(const std::string& folder, int number) {
  if (number == 0) number = NewestRun(folder);
  if (number == 0) return std::nullopt;
  return ReadInfo(folder, number);
}

TRecoveryReport RecoverRuns(const std::string& folder) {
  TRecoveryReport report;
  for (const int number : JournalNumbers(folder).Open) RecoverJournal(JournalName(folder, number), number, report);
  return report;
}

std::vector<std::string> TRecoveryReport::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [number, file] : Restored)
    lines.push_back(zelk::Format("Lauf %d wurde beim Schreiben unterbrochen; der alte Dateikopf von %s ist "
                                 "wiederhergestellt.",
                                 number, file.c_str()));
  for (const auto& [number, file] : LeftAlone)
    lines.push_back(zelk::Format("Lauf %d wurde beim Schreiben unterbrochen; %s hält weder den alten noch den neuen "
                                 "Dateikopf und bleibt, wie sie ist.",
                                 number, file.c_str()));
  return lines;
}

std::string UndoQuestion(const TJournalInfo& run) {
  std::string text = zelk::Format("Lauf %d vom %s: %s", run.Number, WhenText(run.Created, "%d.%m.%Y %H:%M").c_str(),
                                  CountText(run.Files, "Bild", "Bilder").c_str());
  if (!run.Folder.empty()) text += " in " + run.Folder;
  return text + " rückgängig machen?";
}

std::string UndoKeptText(const TUndoReport& report) {
  if (report.Retired) return {};
  if (report.Restored.empty() && report.Removed.empty())
    return zelk::Format("Lauf %d bleibt in der Liste: keine Datei hält noch, was der Lauf geschrieben hat, es wurde "
                        "nichts zurückgenommen. Wird ein späterer Lauf zuerst rückgängig gemacht, kann dieser danach "
                        "folgen.",
                        report.Number);
  return zelk::Format("Lauf %d bleibt in der Liste, damit das Rückgängigmachen wiederholt werden kann.", report.Number);
}

TUndoReport UndoRun(const std::string& folder, int number) {
  const int asked = number;
  if (number == 0) {
    number = NewestRun(folder);
    if (number == 0) throw EJournalError(kNothingToUndo);
  }
  const std::string fileName = JournalName(folder, number);
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0)
    throw EJournalError(zelk::Format("Es gibt kein Journal für den Lauf %d.", number));
  // The journal is read whole, and checked, before any file is touched.
  const TParsed parsed = ParseJournal(fileName);
  if (!parsed.Header) {
    // A run killed before it had written its header touched no file: it is
    // set aside, and the newest run is the one before it.
    if (::rename(fileName.c_str(), UndoneName(folder, number).c_str()) != 0)
      throw EJournalError(zelk::Format("Das Journal %s kann nicht geschrieben werden: %s", fileName.c_str(),
                                       SystemReason(errno).c_str()));
    if (asked == 0) return UndoRun(folder, 0);
    TUndoReport report;
    report.Number = number;
    report.Retired = true;
    return report;
  }
  TUndoLog log(fileName, parsed);

  TUndoReport report;
  // In-place writes a killed run did not end go back first; what is left
  // open then was not the run's to undo.
  bool patchOpen = false;
  for (const TParsed::TEntry& entry : parsed.Entries)
    patchOpen = patchOpen || (entry.Before.Patch && entry.Before.PatchState == psOpen);
  if (patchOpen) {
    TRecoveryReport recovered;
    RecoverJournal(fileName, number, recovered);
    if (!recovered.Restored.empty()) return UndoRun(folder, asked);
  }
  report.Number = number;
  // A run killed while it wrote a file left that file's temporary file.
  for (const std::string& target : parsed.Started) {
    try {
      zelk::RemoveStaleTempFile(target);
    } catch (const std::exception&) {
      // Left to the file's next rewrite, which removes it as well.
    }
  }
  // Which entries an earlier undo took back already, and whether an earlier
  // entry of the same file was taken back too (the file has gone further
  // back then).
  std::vector<char> earlierUndone(parsed.Entries.size());
  {
    std::set<std::string> undone;
    for (std::size_t i = 0; i < parsed.Entries.size(); ++i) {
      const TBefore& before = parsed.Entries[i].Before;
      earlierUndone[i] = undone.contains(before.Target);
      if (parsed.Undone.contains(before.Sequence)) undone.insert(before.Target);
    }
  }
  // Latest first: a file the run wrote twice goes back one write at a time.
  for (std::size_t i = parsed.Entries.size(); i-- > 0;) {
    const TParsed::TEntry& entry = parsed.Entries[i];
    const TBefore& before = entry.Before;
    const std::string& target = before.Target;
    const auto done = parsed.Undone.find(before.Sequence);
    const bool undoneBefore = done != parsed.Undone.end();
    // An in-place write that was not made; one still open was neither old
    // nor new for the recovery.
    if (before.Patch && before.PatchState == psNotWritten) continue;
    if (before.Patch && before.PatchState == psOpen) {
      report.ChangedSince.push_back(target);
      continue;
    }
    try {
      std::optional<zelk::TSourceFile> current;
      try {
        current.emplace(target, /*followLink=*/false);
      } catch (const zelk::ESymbolicLinkTarget&) {
        // A link put in the file's place: the file it points to is not one
        // the run wrote.
        report.ChangedSince.push_back(target);
        continue;
      } catch (const zelk::EFOpenError&) {
        if (::lstat(target.c_str(), &st) == 0) throw;
        // Gone: a copy an earlier undo removed, a copy the run never
        // finished, or a file deleted since. A file that was there before
        // the run was deleted since, whether or not the run's note that it
        // was replaced reached the journal before a kill.
        if (undoneBefore && done->second.Action == uaRemoved) report.Removed.push_back(target);
        else if (entry.After || before.Replaced) report.ChangedSince.push_back(target);
        continue;
      }
      if (before.Patch) {
        // Changed where it lay: put back where it lies, with its old
        // modification time, so that the file is the one an earlier run
        // left, down to its identity, and that run can be undone in turn.
        // A retried undo finds each byte old or new and finishes.
        if (earlierUndone[i] && !undoneBefore) {
          report.Restored.push_back(target);
          continue;
        }
        if (!undoneBefore) {
          if (!HoldsPatched(*current, entry)) {
            report.ChangedSince.push_back(target);
            continue;
          }
          log.Note(before.Sequence, uaBegun, {});
        }
        current.reset();
        if (!RestorePatched(before)) {
          report.ChangedSince.push_back(target);
          continue;
        }
        if (!undoneBefore || done->second.Action == uaBegun) log.Note(before.Sequence, uaRestored, {});
        report.Restored.push_back(target);
        continue;
      }
      const zelk::TContentHash now = zelk::HashFileContent(current->Handle());
      if (undoneBefore) {
        // Put back by an earlier undo, or gone further back with an earlier
        // entry of the same file; unless the run's content is still there
        // (that undo was cut off before its rename), nothing is left to do.
        if ((done->second.Action == uaRestored && now == done->second.Hash) || earlierUndone[i]) {
          (before.Kept || before.InPlace ? report.Restored : report.Removed).push_back(target);
          continue;
        }
      }
      if (before.Patch ? !HoldsPatched(*current, entry) : now != before.NewHash) {
        // Never replaced: a run cut off before the rename.
        if (!undoneBefore && !entry.After && before.Replaced && current->Identity() == *before.Replaced) continue;
        report.ChangedSince.push_back(target);
        continue;
      }
      if (before.InPlace) {
        RestoreInPlace(*current, before, log);
        report.Restored.push_back(target);
      } else if (before.Kept) {
        RestoreKept(*current, before, KeptFolder(folder, number) + "/" + *before.Kept, log);
        report.Restored.push_back(target);
      } else {
        log.Note(before.Sequence, uaRemoved, now);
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
  std::reverse(report.Failed.begin(), report.Failed.end());
  // A run of which nothing came back stays: its files may come back once a
  // later run that changed them is undone.
  if (report.Failed.empty() && (!report.Restored.empty() || !report.Removed.empty()) &&
      ::rename(fileName.c_str(), UndoneName(folder, number).c_str()) == 0) {
    report.Retired = true;
    RemoveKeptFolder(folder, number);
  }
  return report;
}

}  // namespace kelvane
