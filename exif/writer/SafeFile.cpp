#include "exif/writer/SafeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <xxhash.h>

#include "exif/base/Errors.h"

namespace zelk {

namespace {

std::string SystemReason(int err) { return zelk::SystemErrorText(err); }

// The process's umask, for the attributes of a new file. The system tells it
// in /proc/self/status; elsewhere it can only be read by setting it and
// setting it back, which a lock keeps rewrites on other threads from
// interleaving with (two of them could leave the mask at 0 for good).
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  static std::mutex lock;
  const std::lock_guard guard(lock);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

constexpr std::int64_t kFrontChunk = 16 * 1024;
// The longest file name (one path component) the usual file systems take.
constexpr std::size_t kMaxNameLength = 255;
// Files from this size on are written past the page cache (see WriteDirect),
// in chunks of an aligned buffer.
constexpr std::int64_t kDirectMinimum = 1024 * 1024;
constexpr std::size_t kDirectChunk = 1024 * 1024;
constexpr std::size_t kDirectAlign = 4096;
constexpr std::size_t kCompareChunk = 64 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;

// Reads exactly count bytes at offset; false when the file ends first or the
// read fails.
bool PreadExactly(int handle, std::byte* buffer, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = RetryInterrupted([&] { return ::pread(handle, buffer + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done)); });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True when two files hold the same count bytes at the two offsets.
bool SameFileBytes(int a, std::int64_t offsetA, int b, std::int64_t offsetB, std::int64_t count) {
  std::vector<std::byte> bufferA(std::min<std::size_t>(kCompareChunk, static_cast<std::size_t>(count)));
  std::vector<std::byte> bufferB(bufferA.size());
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bufferA.size())));
    if (!PreadExactly(a, bufferA.data(), n, offsetA) || !PreadExactly(b, bufferB.data(), n, offsetB)) return false;
    if (std::memcmp(bufferA.data(), bufferB.data(), n) != 0) return false;
    offsetA += static_cast<std::int64_t>(n);
    offsetB += static_cast<std::int64_t>(n);
    count -= static_cast<std::int64_t>(n);
  }
  return true;
}

// Every extended attribute of one open file set on another; among them the
// POSIX ACL, which the system keeps as system.posix_acl_access. Attributes
// the target's file system or the process may not set are skipped, as cp -a
// skips them.
void CopyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  ssize_t size;
  do {
    size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;  // none, or a file system without them
    names.resize(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
  } while (size < 0 && errno == ERANGE);  // grew in between
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
  }
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename in the folder durable; a failure here cannot undo the rename
// and leaves the file complete either way, so it is not reported.
void SyncFolder(const std::string& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
}

// A rewrite holds an exclusive lock on its temporary file from creating it
// until it is renamed or removed; the lock goes with the process, so a
// temporary file nobody holds is the leftover of a killed run. The name is
// the same for every rewrite of a file, so two rewrites of it at the same
// time (two programs, or two threads) meet there: the second is refused
// instead of removing the first one's file, which the first would otherwise
// rename over the target half-written.
const char* const kTempFileBusy = "Die Datei wird gerade von einem anderen Vorgang geschrieben.";
const char* const kChangedMeanwhile = "Die Datei wurde inzwischen von einem anderen Programm geändert.";


// Takes the lock of a temporary file; false when another holds it. A file
// system that keeps no locks (some network and user-space ones) is taken
// as it is: there the name alone protects, as it did before locks.
bool TryLock(int handle) {
  const int rc = RetryInterrupted([&] { return ::flock(handle, LOCK_EX | LOCK_NB); });
  return rc == 0 || errno != EWOULDBLOCK;
}

// True when path names the file open as handle.
bool NamesOpenFile(const std::string& path, int handle) {
  struct stat named {}, open {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(handle, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Removes what lies at a temporary file's name unless a rewrite holds it.
// Something other than a file (a link put there, say) is never opened, only
// removed. A file that cannot be opened to test its lock (another user's)
// counts as held: it may be a rewrite in progress. Returns why the name is
// not free, or an empty text when it is.
std::string RemoveUnheldTempFile(const std::string& temp) {
  const int handle = RetryInterrupted([&] { return ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (handle < 0) {
    if (errno == ENOENT) return {};
    if (errno != ELOOP) return SystemReason(errno);
    ::unlink(temp.c_str());
    return {};
  }
  std::string reason = kTempFileBusy;
  if (TryLock(handle)) {
    // Holding the lock, the name cannot change hands any more: another
    // rewrite removes a leftover only under its lock, and creates its own
    // file only where none is.
    if (NamesOpenFile(temp, handle)) ::unlink(temp.c_str());
    reason.clear();
  }
  ::close(handle);
  return reason;
}

// Creates the temporary file exclusively (never through anything put at the
// name) and locks it, after removing a killed run's leftover. Another
// rewrite's file at the name refuses the rewrite.
int CreateTempFile(const std::string& temp, const std::string& displayName) {
  std::string reason;
  for (int attempt = 0; attempt < 4; ++attempt) {
    reason = RemoveUnheldTempFile(temp);
    if (!reason.empty()) throw EFCreateError(displayName, reason);
    const int handle = RetryInterrupted([&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (handle < 0) {
      // Another rewrite came first, or something that is no file lies there
      // (a folder): the next round looks at it.
      if (errno == EEXIST) {
        reason = SystemReason(errno);
        continue;
      }
      throw EFCreateError(displayName, SystemReason(errno));
    }
    // Between creating and locking, another rewrite may have taken the new
    // file for a leftover and removed it: then it is not ours any more.
    if (TryLock(handle) && NamesOpenFile(temp, handle)) return handle;
    ::close(handle);
    reason = kTempFileBusy;
  }
  throw EFCreateError(displayName, reason);
}

}  // namespace

TFileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// ------------------------------------------------------------- content hash

namespace {

TContentHash HashOf(const XXH128_hash_t& h) { return {h.low64, h.high64}; }

}  // namespace

// A streaming hash of content written piece by piece.
class THasher {
public:
  THasher() : FState(XXH3_createState()) {
    if (!FState) throw std::bad_alloc();
    Reset();
  }
  ~THasher() { XXH3_freeState(FState); }
  THasher(const THasher&) = delete;
  THasher& operator=(const THasher&) = delete;
  void Reset() { XXH3_128bits_reset(FState); }
  void Add(const std::byte* data, std::size_t size) { XXH3_128bits_update(FState, data, size); }
  void Add(std::span<const std::byte> bytes) { Add(bytes.data(), bytes.size()); }
  // count bytes of a file from offset, read through the page cache.
  void AddFileRange(int handle, std::int64_t offset, std::int64_t count) {
    thread_local std::vector<std::byte> buffer(kCompareChunk);
    while (count > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
      if (!PreadExactly(handle, buffer.data(), n, offset)) throw EReadError();
      Add(buffer.data(), n);
      offset += static_cast<std::int64_t>(n);
      count -= static_cast<std::int64_t>(n);
    }
  }
  TContentHash Digest() const { return HashOf(XXH3_128bits_digest(FState)); }

private:
  XXH3_state_t* FState;
};

TContentHash HashBytes(std::span<const std::byte> bytes) { return HashOf(XXH3_128bits(bytes.data(), bytes.size())); }

TContentHash HashFileContent(int handle) {
  THasher hasher;
  std::vector<std::byte> buffer(kCopyChunk);
  for (std::int64_t offset = 0;;) {
    const ssize_t n = RetryInterrupted([&] { return ::pread(handle, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
    if (n < 0) throw EReadError();
    if (n == 0) break;
    hasher.Add(buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  return hasher.Digest();
}

// -------------------------------------------------------------- TSourceFile

TSourceFile::TSourceFile(const std::string& fileName, bool followLink) : FFileName(fileName) {
  struct stat st {};
  FHandle = OpenFileHandle(fileName, followLink ? O_RDONLY : O_RDONLY | O_NOFOLLOW, 0, &st);
  FAttributes = {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  FIdentity = IdentityOf(st);
  FSize = st.st_size;
}

void TSourceFile::WillReadThrough() {
  if (FReadThrough) return;
  FReadThrough = true;
  ::posix_fadvise(FHandle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

// The front buffer of the last file closed on this thread, for the next one
// to open: a run over many files then allocates it once per thread, not
// once per file (freeing a large block makes the allocator tidy up every
// time). Buffers beyond kSpareLimit are not kept.
constexpr std::int64_t kSpareLimit = 1024 * 1024;
struct TSpareFront {
  std::unique_ptr<std::byte[]> Buffer;
  std::int64_t Capacity = 0;
};
thread_local TSpareFront SpareFront;

}  // namespace

TSourceFile::~TSourceFile() {
  if (FHandle >= 0) ::close(FHandle);
  if (FFront && FCapacity <= kSpareLimit && FCapacity > SpareFront.Capacity) {
    SpareFront.Buffer = std::move(FFront);
    SpareFront.Capacity = FCapacity;
  }
}

void TSourceFile::LoadUpTo(std::int64_t end) {
  end = std::min(end, FSize);
  if (end <= FLoaded) return;
  // In steps that at least double what is loaded, so that a header walk
  // costs a few reads however its segments lie.
  const std::int64_t target = std::min(FSize, std::max({end, FLoaded * 2, kFrontChunk}));
  if (target > FCapacity) {
    std::unique_ptr<std::byte[]> front;
    std::int64_t capacity = target;
    if (SpareFront.Buffer && SpareFront.Capacity >= target) {
      front = std::move(SpareFront.Buffer);
      capacity = std::exchange(SpareFront.Capacity, 0);
    } else {
      front = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(target));
    }
    if (FLoaded > 0) std::memcpy(front.get(), FFront.get(), static_cast<std::size_t>(FLoaded));
    FFront = std::move(front);
    FCapacity = capacity;
  }
  while (FLoaded < target) {
    const ssize_t n = RetryInterrupted([&] { return ::pread(FHandle, FFront.get() + FLoaded, static_cast<std::size_t>(target - FLoaded), FLoaded); });
    if (n <= 0) {
      // Shorter than at opening: what is there is all there is.
      FSize = FLoaded;
      return;
    }
    FLoaded += n;
  }
}

std::int64_t TSourceFile::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  count = std::min(count, FSize - FPosition);
  LoadUpTo(FPosition + count);
  count = std::min(count, FLoaded - FPosition);
  if (count <= 0) return 0;
  std::memcpy(buffer, FFront.get() + FPosition, static_cast<std::size_t>(count));
  FPosition += count;
  return count;
}

std::int64_t TSourceFile::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPosition; break;
    case TSeekOrigin::soEnd: base = FSize; break;
  }
  std::int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset > 0 ? INT64_MAX : INT64_MIN;
  FPosition = target;
  return FPosition;
}

void TSourceFile::SetSize(std::int64_t) { throw EStreamError("TSourceFile is read only"); }

std::span<const std::byte> TSourceFile::LoadedBytes(std::int64_t offset, std::int64_t count) const {
  if (offset < 0 || count < 0 || offset > FLoaded || count > FLoaded - offset) return {};
  return {FFront.get() + offset, static_cast<std::size_t>(count)};
}

bool TSourceFile::Holds(std::int64_t offset, std::span<const std::byte> bytes) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (offset < 0 || offset > FSize || count > FSize - offset) return false;
  const std::span<const std::byte> loaded = LoadedBytes(offset, count);
  if (loaded.size() == bytes.size()) return std::memcmp(loaded.data(), bytes.data(), bytes.size()) == 0;
  std::vector<std::byte> here(std::min(bytes.size(), kCompareChunk));
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(here.size(), bytes.size() - done);
    if (!PreadExactly(FHandle, here.data(), n, offset + static_cast<std::int64_t>(done))) return false;
    if (std::memcmp(here.data(), bytes.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

// ------------------------------------------------------------ TGatherStream

bool TGatherStream::IsReferenced(const std::byte* data, std::int64_t count) const {
  if (FReferenced.empty()) return false;
  // Compared as addresses: data may point anywhere.
  const auto begin = reinterpret_cast<std::uintptr_t>(FReferenced.data());
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const auto size = static_cast<std::uintptr_t>(FReferenced.size());
  return at >= begin && static_cast<std::uintptr_t>(count) <= size && at - begin <= size - static_cast<std::uintptr_t>(count);
}

std::int64_t TGatherStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* data = static_cast<const std::byte*>(buffer);
  const auto n = static_cast<std::size_t>(count);
  if (IsReferenced(data, count)) {
    if (!FPieces.empty() && !FPieces.back().Referenced.empty() &&
        FPieces.back().Referenced.data() + FPieces.back().Referenced.size() == data) {
      const std::span<const std::byte> last = FPieces.back().Referenced;
      FPieces.back().Referenced = {last.data(), last.size() + n};
    } else {
      FPieces.push_back({{data, n}, {}});
    }
  } else {
    if (FPieces.empty() || !FPieces.back().Referenced.empty() || FPieces.back().SourceOffset >= 0) FPieces.push_back({});
    std::vector<std::byte>& owned = FPieces.back().Owned;
    owned.insert(owned.end(), data, data + n);
  }
  FSize += count;
  return count;
}

std::int64_t TGatherStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t target = origin == TSeekOrigin::soBeginning ? offset : FSize + offset;
  if (target != FSize) throw EStreamError("TGatherStream can only append");
  return FSize;
}

void TGatherStream::SetSize(std::int64_t newSize) {
  if (newSize != FSize) throw EStreamError("TGatherStream can only append");
}

std::int64_t TGatherStream::CopyFrom(TStream& source, std::int64_t count) {
  if (FSource == nullptr || &source != FSource) return TStream::CopyFrom(source, count);
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count <= 0) return 0;
  const std::int64_t from = source.GetPosition();
  const std::int64_t size = source.GetSize();
  if (from < 0 || from > size || count > size - from) throw EReadError();
  if (!FPieces.empty() && FPieces.back().SourceOffset >= 0 &&
      FPieces.back().SourceOffset + FPieces.back().SourceSize == from) {
    FPieces.back().SourceSize += count;
  } else {
    TPiece piece;
    piece.SourceOffset = from;
    piece.SourceSize = count;
    FPieces.push_back(std::move(piece));
  }
  FSize += count;
  source.Seek(count, TSeekOrigin::soCurrent);
  return count;
}

std::vector<TGatherStream::TPart> TGatherStream::Parts() const {
  std::vector<TPart> out;
  out.reserve(FPieces.size());
  for (const TPiece& piece : FPieces) {
    if (piece.SourceOffset >= 0) {
      out.push_back({{}, piece.SourceOffset, piece.SourceSize});
    } else {
      const auto bytes = piece.Bytes();
      out.push_back({bytes, -1, static_cast<std::int64_t>(bytes.size())});
    }
  }
  return out;
}

std::vector<std::span<const std::byte>> TGatherStream::Pieces() const {
  std::vector<std::span<const std::byte>> out;
  out.reserve(FPieces.size());
  for (const TPiece& piece : FPieces) {
    assert(piece.SourceOffset < 0);
    out.push_back(piece.Bytes());
  }
  return out;
}

bool TGatherStream::Equals(std::span<const std::byte> current) const {
  if (static_cast<std::int64_t>(current.size()) != FSize) return false;
  std::size_t offset = 0;
  for (const TPiece& piece : FPieces) {
    if (piece.SourceOffset >= 0) {
      const auto n = static_cast<std::size_t>(piece.SourceSize);
      if (!FSource->Holds(piece.SourceOffset, current.subspan(offset, n))) return false;
      offset += n;
      continue;
    }
    const std::span<const std::byte> bytes = piece.Bytes();
    const std::byte* there = current.data() + offset;
    if (!(bytes.data() == there && !piece.Referenced.empty()) && std::memcmp(bytes.data(), there, bytes.size()) != 0)
      return false;
    offset += bytes.size();
  }
  return true;
}

bool TGatherStream::Equals(TSourceFile& current) const {
  if (current.GetSize() != FSize) return false;
  const std::vector<TPart> parts = Parts();
  std::int64_t offset = 0;
  for (const TPart& part : parts) {
    if (!part.InSource() && !current.Holds(offset, part.Bytes)) return false;
    offset += part.Size;
  }
  offset = 0;
  for (const TPart& part : parts) {
    if (part.InSource() && !(&current == FSource && part.SourceOffset == offset) &&
        !SameFileBytes(FSource->Handle(), part.SourceOffset, current.Handle(), offset, part.Size))
      return false;
    offset += part.Size;
  }
  return true;
}

// ------------------------------------------------------------------ helpers

std::string ResolveFileName(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fileName;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return fileName;
  const std::string base(resolved.get());
  return base == "/" ? "/" + name : base + "/" + name;
}

void RefuseNonRegularTarget(const std::string& path, const std::string& displayName) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;  // a new file
  if (S_ISLNK(st.st_mode)) throw ESymbolicLinkTarget(displayName);
  // A folder, pipe or device where the file would go is no file to replace;
  // the rename would fail late or, for a pipe, replace it with a file.
  if (S_ISDIR(st.st_mode)) throw EFCreateError(displayName, SystemErrorText(EISDIR));
  if (!S_ISREG(st.st_mode)) throw EFCreateError(displayName, "Keine gewöhnliche Datei");
}

std::string SafeTempFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(path).substr(nameStart);
  constexpr std::string_view kSuffix = ".kelvane-tmp";
  const std::string folder = path.substr(0, nameStart);
  if (1 + name.size() + kSuffix.size() <= kMaxNameLength) return folder + "." + std::string(name) + std::string(kSuffix);
  // A name too long for the additions keeps its start, cut where no UTF-8
  // character is split, and a hash of the whole name, which keeps the
  // temporary name the same for every run and apart from that of a file
  // whose name only starts alike.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::size_t keep = kMaxNameLength - 1 - 1 - 16 - kSuffix.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return folder + "." + std::string(name.substr(0, keep)) + "~" + hex + std::string(kSuffix);
}

void RemoveStaleTempFile(const std::string& fileName) {
  RemoveUnheldTempFile(SafeTempFileName(ResolveFileName(fileName)));
}

void CheckWritable(const std::string& path, const std::string& displayName) {
  // AT_EACCESS: the effective user is the one who would open the file.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    throw EFCreateError(displayName, SystemReason(errno));
}

TFileAttributes FileAttributesOf(int handle, const std::string& displayName) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) throw EFOpenError(displayName, SystemReason(errno));
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// ---------------------------------------------------------------- TSafeFile

TSafeFile::TSafeFile(const std::string& fileName, const std::string& displayName)
    : FTargetName(ResolveFileName(fileName)), FTempName(SafeTempFileName(FTargetName)), FDisplayName(displayName) {
  RefuseNonRegularTarget(FTargetName, FDisplayName);
  CheckWritable(FTargetName, FDisplayName);
  struct stat st {};
  if (::lstat(FTargetName.c_str(), &st) == 0) {
    FAttributes = {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  } else {
    FAttributes = {static_cast<mode_t>(0666 & ~CurrentUmask()), std::nullopt, std::nullopt};
  }
  FHandle = CreateTempFile(FTempName, FDisplayName);
}

TSafeFile::~TSafeFile() {
  if (!FCommitted) Discard();
}

void TSafeFile::Discard() noexcept {
  if (FHandle < 0) return;
  // Still under the lock: the name is ours.
  ::unlink(FTempName.c_str());
  ::close(FHandle);
  FHandle = -1;
}

void TSafeFile::Write(std::span<const std::span<const std::byte>> pieces) {
  if (FHandle < 0) throw EWriteError();
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const auto& piece : pieces) {
    if (!piece.empty()) vectors.push_back({const_cast<std::byte*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < vectors.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
    const ssize_t n = RetryInterrupted([&] { return ::writev(FHandle, vectors.data() + first, count); });
    if (n <= 0) throw EWriteError();  // among them a full disk (ENOSPC)
    // Skip what was written; a short write resumes inside a piece.
    auto left = static_cast<std::size_t>(n);
    while (first < vectors.size() && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<std::byte*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
}

void TSafeFile::Write(const TGatherStream& content) {
  if (content.Source()) content.Source()->WillReadThrough();
  std::optional<THasher> hasher;
  if (FHashing) hasher.emplace();
  if (content.Size() >= kDirectMinimum && WriteDirect(content, hasher ? &*hasher : nullptr)) {
    if (hasher) FHash = hasher->Digest();
    return;
  }
  if (hasher) hasher->Reset();  // a direct write the file system refused may have begun it
  // Runs of bytes in memory go out in one gathered write each; a range of the
  // source file is copied by the system unless it is in memory already.
  std::vector<std::span<const std::byte>> run;
  for (const TGatherStream::TPart& part : content.Parts()) {
    if (!part.InSource()) {
      run.push_back(part.Bytes);
      if (hasher) hasher->Add(part.Bytes);
      continue;
    }
    const std::span<const std::byte> loaded = content.Source()->LoadedBytes(part.SourceOffset, part.Size);
    if (static_cast<std::int64_t>(loaded.size()) == part.Size) {
      run.push_back(loaded);
      if (hasher) hasher->Add(loaded);
      continue;
    }
    if (!run.empty()) Write(run);
    run.clear();
    CopyFromFile(content.Source()->Handle(), part.SourceOffset, part.Size);
    // The range has just passed through the page cache.
    if (hasher) hasher->AddFileRange(content.Source()->Handle(), part.SourceOffset, part.Size);
  }
  if (!run.empty()) Write(run);
  if (hasher) FHash = hasher->Digest();
}

bool TSafeFile::WriteDirect(const TGatherStream& content, THasher* hasher) {
  if (FHandle < 0) throw EWriteError();
  const int flags = ::fcntl(FHandle, F_GETFL);
  if (flags < 0 || ::fcntl(FHandle, F_SETFL, flags | O_DIRECT) != 0) return false;
  struct TRestore {
    int Handle, Flags;
    ~TRestore() { ::fcntl(Handle, F_SETFL, Flags); }
  } restore{FHandle, flags};

  // One aligned buffer per thread for all the files it writes.
  struct TFree {
    void operator()(std::byte* p) const { std::free(p); }
  };
  thread_local std::unique_ptr<std::byte, TFree> buffer(static_cast<std::byte*>(std::aligned_alloc(kDirectAlign, kDirectChunk)));
  if (!buffer) return false;

  std::int64_t filled = 0, written = 0;
  // Writes the buffer's first count bytes (a multiple of the alignment). The
  // first write may find that the file system takes no direct writes after
  // all: nothing has been written then, and the caller writes the usual way.
  const auto flush = [&](std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = RetryInterrupted([&] { return ::pwrite(FHandle, buffer.get() + done, count - done, static_cast<off_t>(written + done)); });
      if (n < 0 && errno == EINVAL && written == 0 && done == 0) return false;
      if (n <= 0) throw EWriteError();  // among them a full disk (ENOSPC) or the file size limit (EFBIG)
      done += static_cast<std::size_t>(n);
    }
    written += static_cast<std::int64_t>(count);
    filled = 0;
    return true;
  };
  const auto fill = [&](auto&& take, std::int64_t size) {
    while (size > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(kDirectChunk) - filled));
      take(buffer.get() + filled, n);
      if (hasher) hasher->Add(buffer.get() + filled, n);
      filled += static_cast<std::int64_t>(n);
      size -= static_cast<std::int64_t>(n);
      if (filled == static_cast<std::int64_t>(kDirectChunk) && !flush(kDirectChunk)) return false;
    }
    return true;
  };

  for (const TGatherStream::TPart& part : content.Parts()) {
    bool ok;
    if (part.InSource()) {
      std::int64_t from = part.SourceOffset;
      const int source = content.Source()->Handle();
      ok = fill(
          [&](std::byte* to, std::size_t n) {
            if (!PreadExactly(source, to, n, from)) throw EReadError();  // the source shrank since it was opened
            from += static_cast<std::int64_t>(n);
          },
          part.Size);
    } else {
      const std::byte* from = part.Bytes.data();
      ok = fill(
          [&](std::byte* to, std::size_t n) {
            std::memcpy(to, from, n);
            from += n;
          },
          part.Size);
    }
    if (!ok) return false;
  }
  if (filled > 0) {
    // The last block is written whole and the file cut back to its size.
    const auto padded = (static_cast<std::size_t>(filled) + kDirectAlign - 1) / kDirectAlign * kDirectAlign;
    std::memset(buffer.get() + filled, 0, padded - static_cast<std::size_t>(filled));
    const std::int64_t size = written + filled;
    if (!flush(padded)) return false;
    if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0) throw EWriteError();
  }
  return true;
}

void TSafeFile::CopyFromFile(int source, std::int64_t offset, std::int64_t count) {
  if (FHandle < 0) throw EWriteError();
  // In the kernel from page cache to page cache, as cp does; where the two
  // files do not allow that (other file systems, old kernels), through a
  // buffer.
  auto from = static_cast<off_t>(offset);
  while (count > 0) {
    const ssize_t n = RetryInterrupted([&] { return ::copy_file_range(source, &from, FHandle, nullptr, static_cast<std::size_t>(count), 0); });
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ETXTBSY))
      break;
    if (n < 0) throw EWriteError();  // among them a full disk (ENOSPC) or the file size limit (EFBIG)
    if (n == 0) throw EReadError();  // the source is shorter than when it was opened
    count -= n;
  }
  if (count <= 0) return;
  std::vector<std::byte> buffer(std::min<std::size_t>(kCopyChunk, static_cast<std::size_t>(count)));
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    if (!PreadExactly(source, buffer.data(), n, from)) throw EReadError();
    Write(std::span<const std::byte>(buffer.data(), n));
    from += static_cast<off_t>(n);
    count -= static_cast<std::int64_t>(n);
  }
}

void TSafeFile::PutInPlace(const std::optional<TFileIdentity>& current) {
  // A plain rename would replace whatever another program put at the target
  // since the last look, and bring back a file deleted meanwhile. So a new
  // file goes where there is none (RENAME_NOREPLACE), and an existing one is
  // exchanged with the new file in one step (RENAME_EXCHANGE): the file taken
  // out must be the one looked at, else it goes back and the rewrite is
  // refused. The old file, now under the temporary name, is removed after.
  // File systems without these flags (EINVAL) get the plain rename.
  const auto rename2 = [&](unsigned flags) {
    return ::renameat2(AT_FDCWD, FTempName.c_str(), AT_FDCWD, FTargetName.c_str(), flags);
  };
  int rc = rename2(current ? RENAME_EXCHANGE : RENAME_NOREPLACE);
  if (rc == 0 && current) {
    struct stat st {};
    if (::lstat(FTempName.c_str(), &st) != 0 || IdentityOf(st) != *current) {
      // Another program's file: back in its place, untouched. Should even
      // that fail, it stays under the temporary name rather than be lost
      // (the name is not removed then).
      if (rename2(RENAME_EXCHANGE) != 0) {
        ::close(FHandle);
        FHandle = -1;
      }
      throw EFCreateError(FDisplayName, kChangedMeanwhile);
    }
    (void)::unlink(FTempName.c_str());
    return;
  }
  if (rc != 0 && errno == EINVAL) rc = ::rename(FTempName.c_str(), FTargetName.c_str());
  if (rc == 0) return;
  const int error = errno;
  if (error == EEXIST) throw EFCreateError(FDisplayName, kChangedMeanwhile);
  if (current && error == ENOENT) throw EFOpenError(FDisplayName, SystemReason(ENOENT));  // deleted meanwhile
  throw EFCreateError(FDisplayName, SystemReason(error));
}

void TSafeFile::Commit(IRewriteObserver* observer, const TGatherStream* content, TSourceFile* source) {
  if (FHandle < 0 || FCommitted) throw EWriteError();
  // Owner first: a change of owner clears set-user-ID bits, which the mode
  // then restores. Another user's file stays with its owner only for root;
  // otherwise the new file belongs to whoever rewrote it.
  if (FAttributes.Owner || FAttributes.Group) {
    const uid_t owner = FAttributes.Owner.value_or(static_cast<uid_t>(-1));
    const gid_t group = FAttributes.Group.value_or(static_cast<gid_t>(-1));
    if (::fchown(FHandle, owner, group) != 0 && FAttributes.Group) {
      // Keeping the group alone may still be allowed.
      (void)!::fchown(FHandle, static_cast<uid_t>(-1), *FAttributes.Group);
    }
  }
  if (::fchmod(FHandle, FAttributes.Mode & 07777) != 0) throw EFCreateError(FDisplayName, SystemReason(errno));
  // After the mode: an ACL sets the group bits to its mask, as they were.
  if (FAttributeSource >= 0) CopyExtendedAttributes(FAttributeSource, FHandle);
  const int rc = RetryInterrupted([&] { return ::fsync(FHandle); });
  if (rc != 0) throw EWriteError();
  // What lies at the target now: a link is refused, and the file is
  // replaced only while it is still this one.
  const auto targetNow = [&]() -> std::optional<TFileIdentity> {
    struct stat st {};
    if (::lstat(FTargetName.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) throw ESymbolicLinkTarget(FDisplayName);
    return IdentityOf(st);
  };
  std::optional<TFileIdentity> current = targetNow();
  if (FReplaced && !current) throw EFOpenError(FDisplayName, SystemReason(ENOENT));
  if (FReplaced && *current != *FReplaced) throw EFCreateError(FDisplayName, kChangedMeanwhile);
  if (observer && content && source) {
    // The observer (the run's journal) may wait for the disk: the target is
    // looked at again right before the rename, so that nothing written in
    // between is replaced unrecorded.
    observer->BeforeReplace(*content, *source, FTargetName, current, FHash.value_or(TContentHash{}));
    if (targetNow() != current) throw EFCreateError(FDisplayName, kChangedMeanwhile);
  }
  // Renamed under the lock, then closed: the data are on the disk already,
  // so closing has nothing left to report.
  PutInPlace(current);
  FCommitted = true;
  struct stat written {};
  const bool known = observer && ::fstat(FHandle, &written) == 0;
  ::close(FHandle);
  FHandle = -1;
  SyncFolder(FolderOf(FTargetName));
  if (observer && known) observer->AfterReplace(FTargetName, IdentityOf(written));
}

// ------------------------------------------------------ writes in place

namespace {

std::atomic<TPatchProbe> PatchProbe{nullptr};

void Probe(int step) {
  if (const TPatchProbe probe = PatchProbe.load()) probe(step);
}

// Equal bytes shorter than this between two differences are written with
// them: one record and one write instead of many small ones.
constexpr std::size_t kPatchJoin = 64;

// File systems on which an overwrite that fdatasync returned from is on the
// disk and a crash leaves each block old or new: the local ones with a
// journal or copy on write, tmpfs (nothing outlives a crash there anyway),
// overlayfs (copies a file up whole before the first write, then writes the
// upper file system's), and NFS and SMB, whose flush waits for the server's
// commit. Others (FUSE, whose flush is the user-space server's to honour, FAT
// without a journal, ...) get whole files.
bool DurableInPlace(int handle) {
  struct statfs fs {};
  if (::fstatfs(handle, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case 0xF2F52010UL:  // F2FS
    case 0x2FC12FC1UL:  // ZFS
    case 0xFE534D42UL:  // SMB2
    case 0xFF534D42UL:  // CIFS
      return true;
    default: return false;
  }
}

// Whether another open file description of the file exists, in this process
// or another: a write lease is granted only on a file nobody else has open
// (fcntl(2)), and is given back at once. The signal of a lease break (when
// someone opens the file in that moment) is one the process ignores. None
// when the file system or the process's rights give no leases.
std::optional<bool> OpenElsewhere(int readOnlyHandle) {
  if (::fcntl(readOnlyHandle, F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(readOnlyHandle, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(readOnlyHandle, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN || errno == EBUSY) return true;
  return std::nullopt;
}

bool WriteAllAt(int handle, std::span<const std::byte> bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = RetryInterrupted(
        [&] { return ::pwrite(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done)); });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void SetPatchProbe(TPatchProbe probe) { PatchProbe.store(probe); }

std::optional<std::vector<TFilePatch>> PatchesOf(const TGatherStream& content, TSourceFile& source) {
  if (content.Size() != source.GetSize()) return std::nullopt;
  const std::vector<TGatherStream::TPart> parts = content.Parts();
  for (std::int64_t at = 0; const TGatherStream::TPart& part : parts) {
    if (part.InSource() && part.SourceOffset != at) return std::nullopt;
    at += part.Size;
  }
  std::vector<TFilePatch> patches;
  std::vector<std::byte> old;
  for (std::int64_t at = 0; const TGatherStream::TPart& part : parts) {
    const std::int64_t start = at;
    at += part.Size;
    if (part.InSource()) continue;
    std::span<const std::byte> here = source.LoadedBytes(start, part.Size);
    if (static_cast<std::int64_t>(here.size()) != part.Size) {
      old.resize(static_cast<std::size_t>(part.Size));
      if (!PreadExactly(source.Handle(), old.data(), old.size(), start)) throw EReadError();
      here = old;
    }
    // The runs of differing bytes, joined across short equal stretches.
    const std::span<const std::byte> now = part.Bytes;
    for (std::size_t i = 0; i < now.size();) {
      if (now[i] == here[i]) {
        ++i;
        continue;
      }
      std::size_t end = i + 1, equal = 0;
      for (std::size_t j = end; j < now.size() && equal < kPatchJoin; ++j) {
        if (now[j] == here[j]) {
          ++equal;
        } else {
          end = j + 1;
          equal = 0;
        }
      }
      TFilePatch& patch = patches.emplace_back();
      patch.Offset = start + static_cast<std::int64_t>(i);
      patch.Old.assign(here.begin() + static_cast<std::ptrdiff_t>(i), here.begin() + static_cast<std::ptrdiff_t>(end));
      patch.New.assign(now.begin() + static_cast<std::ptrdiff_t>(i), now.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  return patches;
}

bool PatchFileInPlace(TSourceFile& source, std::span<const TFilePatch> patches, IRewriteObserver& observer) {
  const std::string& name = source.FileName();
  struct stat st {};
  if (::fstat(source.Handle(), &st) != 0) throw EFOpenError(name, SystemReason(errno));
  // Changed since it was read: as for a whole rewrite, the other program's
  // write stands.
  if (IdentityOf(st) != source.Identity()) throw EFCreateError(name, kChangedMeanwhile);
  // A second name would see the change too, which a rename would not give it.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !DurableInPlace(source.Handle())) return false;
  const std::optional<bool> elsewhere = OpenElsewhere(source.Handle());
  if (elsewhere.value_or(false)) return false;

  const int handle = RetryInterrupted([&] { return ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (handle < 0) {
    if (errno == ELOOP) throw ESymbolicLinkTarget(name);
    throw EFCreateError(name, SystemReason(errno));
  }
  struct TClose {
    int H;
    ~TClose() { ::close(H); }
  } close{handle};
  struct stat opened {};
  if (::fstat(handle, &opened) != 0) throw EFOpenError(name, SystemReason(errno));
  if (IdentityOf(opened) != source.Identity()) throw EFCreateError(name, kChangedMeanwhile);
  // Another program's lock (an editor's, another Kelvane's) on any part of
  // the file; ours stays until the write is on the disk. Where no lease
  // could be had, this is the only test of another writer.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    if (!elsewhere) return false;  // neither test can be made
  }

  const std::string target = ResolveFileName(name);
  observer.BeforePatch(target, source.Identity(), patches);
  Probe(1);
  // Looked at again after the record: what another program wrote in the
  // meantime is not written over.
  const auto unchanged = [&] {
    struct stat now {}, named {};
    return ::fstat(handle, &now) == 0 && IdentityOf(now) == source.Identity() && ::lstat(name.c_str(), &named) == 0 &&
           named.st_dev == now.st_dev && named.st_ino == now.st_ino;
  };
  if (!unchanged()) {
    observer.AfterPatch(target, std::nullopt);
    throw EFCreateError(name, kChangedMeanwhile);
  }
  bool written = true;
  for (const TFilePatch& patch : patches) written = written && WriteAllAt(handle, patch.New, patch.Offset);
  if (written) Probe(2);
  if (!written || RetryInterrupted([&] { return ::fdatasync(handle); }) != 0) {
    const int error = errno;
    // The old bytes back where they can be; otherwise the record stays open
    // and the next recovery puts them back.
    bool restored = true;
    for (const TFilePatch& patch : patches) restored = restored && WriteAllAt(handle, patch.Old, patch.Offset);
    if (restored && RetryInterrupted([&] { return ::fdatasync(handle); }) == 0) observer.AfterPatch(target, std::nullopt);
    throw EWriteError(Format("%s: %s", name.c_str(), SystemReason(error).c_str()));
  }
  struct stat after {};
  if (::fstat(handle, &after) != 0) throw EFOpenError(name, SystemReason(errno));
  observer.AfterPatch(target, IdentityOf(after));
  return true;
}

// ------------------------------------------------------- whole-file rewrites

namespace {

// True when the file exists and holds exactly the gathered bytes. Any failure
// to read it just means that it has to be written.
bool FileHolds(const std::string& fileName, const TGatherStream& content) {
  try {
    TSourceFile file(fileName);
    return content.Equals(file);
  } catch (const EStreamError&) {
    return false;
  }
}

// The checks a rewrite makes before it writes, and the rewrite in memory
// into output: true when the target does not hold the new bytes yet.
// Whatever it comes to, the write and its preview raise the same.
bool PrepareRewrite(TSourceFile& source, const std::string& fileName, bool inPlace, const TJPEGRewrite& rewrite,
                    TGatherStream& output, bool removeStale) {
  // A file that may not be written, or that is a link, is refused before
  // anything else, as creating it anew would be.
  RefuseNonRegularTarget(fileName, fileName);
  CheckWritable(fileName, fileName);
  // The new file is made in the target's folder: one that is missing or
  // takes no new file fails here, as making the temporary file would.
  if (::faccessat(AT_FDCWD, FolderOf(ResolveFileName(fileName)).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw EFCreateError(fileName, SystemReason(errno));
  // Whatever this rewrite comes to, even nothing to write or a file that is
  // no JPEG, a temporary file a killed earlier run left goes.
  if (removeStale) RemoveStaleTempFile(fileName);
  if (inPlace) {
    // A file deleted or moved away since it was opened is not brought back
    // by the rename: the user's decision stands, the rewrite fails as opening
    // it now would.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) throw EFOpenError(fileName, SystemReason(errno));
  }
  source.SetPosition(0);
  rewrite(source, output);
  return !(inPlace ? output.Equals(source) : FileHolds(fileName, output));  // an unchanged file keeps its date too
}

}  // namespace

bool RewriteJPEGFileWouldWrite(TSourceFile& source, const std::string& target, const TJPEGRewrite& rewrite) {
  TGatherStream output(source);
  return PrepareRewrite(source, target.empty() ? source.FileName() : target, target.empty(), rewrite, output, false);
}

bool RewriteJPEGFile(TSourceFile& source, const std::string& target, const TJPEGRewrite& rewrite,
                     IRewriteObserver* observer, TWriteKind* kind) {
  const bool inPlace = target.empty();
  const std::string& fileName = inPlace ? source.FileName() : target;
  if (kind) *kind = TWriteKind::wkNone;
  TGatherStream output(source);
  if (!PrepareRewrite(source, fileName, inPlace, rewrite, output, true)) return false;
  if (inPlace && observer && observer->RecordsPatches()) {
    const std::optional<std::vector<TFilePatch>> patches = PatchesOf(output, source);
    if (patches && PatchFileInPlace(source, *patches, *observer)) {
      if (kind) *kind = TWriteKind::wkInPlace;
      return true;
    }
  }
  if (kind) *kind = TWriteKind::wkWhole;
  if (observer) observer->BeforeWrite(ResolveFileName(fileName));
  TSafeFile file(fileName);
  // The journal keeps the hash of what it replaced a file with.
  if (observer) file.HashContent();
  if (inPlace) {
    file.SetAttributes(source.Attributes());
    file.SetExtendedAttributesFrom(source.Handle());
    file.SetReplaced(source.Identity());
  } else {
    // The copy belongs to whoever makes it; only the permission bits follow the source.
    file.SetAttributes({source.Attributes().Mode, std::nullopt, std::nullopt});
  }
  file.Write(output);
  file.Commit(observer, &output, &source);
  return true;
}

void SaveFileSafely(const std::string& fileName, std::string_view content) {
  TSafeFile file(fileName);
  file.Write(std::as_bytes(std::span(content.data(), content.size())));
  file.Commit();
}

}  // namespace zelk
