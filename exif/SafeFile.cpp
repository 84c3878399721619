#include "exif/SafeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "exif/Errors.h"

namespace zelk {

namespace {

std::string SystemReason(int err) { return std::strerror(err); }

// The process's umask, for the attributes of a new file. umask can only be
// read by setting it, so it is set back at once; the engine runs on one thread.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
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

}  // namespace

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
    if (FPieces.empty() || !FPieces.back().Referenced.empty()) FPieces.push_back({});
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

std::vector<std::span<const std::byte>> TGatherStream::Pieces() const {
  std::vector<std::span<const std::byte>> out;
  out.reserve(FPieces.size());
  for (const TPiece& piece : FPieces) out.push_back(piece.Bytes());
  return out;
}

bool TGatherStream::Equals(std::span<const std::byte> current) const {
  if (static_cast<std::int64_t>(current.size()) != FSize) return false;
  std::size_t offset = 0;
  for (const TPiece& piece : FPieces) {
    const std::span<const std::byte> bytes = piece.Bytes();
    const std::byte* there = current.data() + offset;
    if (!(bytes.data() == there && !piece.Referenced.empty()) && std::memcmp(bytes.data(), there, bytes.size()) != 0)
      return false;
    offset += bytes.size();
  }
  return true;
}

// ------------------------------------------------------------------ helpers

std::string ResolveFileName(const std::string& fileName) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : fileName;
}

std::string SafeTempFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".kelvane-tmp";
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
  struct stat st {};
  if (::stat(FTargetName.c_str(), &st) == 0) {
    FAttributes = {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  } else {
    FAttributes = {static_cast<mode_t>(0666 & ~CurrentUmask()), std::nullopt, std::nullopt};
  }
  // A temporary file of a killed earlier run goes first. Creating exclusively
  // then never opens anything that was put in its place, a link included.
  ::unlink(FTempName.c_str());
  do {
    FHandle = ::open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) throw EFCreateError(FDisplayName, SystemReason(errno));
}

TSafeFile::~TSafeFile() {
  if (!FCommitted) Discard();
}

void TSafeFile::Discard() noexcept {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  ::unlink(FTempName.c_str());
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
    const ssize_t n = ::writev(FHandle, vectors.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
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

void TSafeFile::Commit() {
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
  int rc;
  do {
    rc = ::fsync(FHandle);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EWriteError();
  rc = ::close(FHandle);
  FHandle = -1;
  if (rc != 0) throw EWriteError();
  if (::rename(FTempName.c_str(), FTargetName.c_str()) != 0) throw EFCreateError(FDisplayName, SystemReason(errno));
  FCommitted = true;
  SyncFolder(FolderOf(FTargetName));
}

}  // namespace zelk
