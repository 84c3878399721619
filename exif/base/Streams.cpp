/*
 * Implements the seekable streams over memory and files, and the opening of regular files. TStream
 * builds exact transfers, size and copying from the virtual Read, Write and Seek. The memory
 * streams share FMemory, FSize and FPosition; TMemoryStream owns the block behind them and calls
 * SetPointer after replacing it, so that the inherited reads follow. TFileStream keeps its own
 * logical position and reads with pread, so the descriptor's offset plays no part.
 */
#include "exif/base/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "exif/base/Errors.h"

namespace zelk {

namespace {

constexpr std::int64_t kFileBufferSize = 64 * 1024;
constexpr std::int64_t kCopyChunk = 1024 * 1024;

// Adds without wrapping. A sum can overflow only when both numbers have the same sign, so the sign
// of b tells which limit was passed: the maximum plus 1 stays the maximum.
std::int64_t AddClamped(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::string SystemReason(int err) { return zelk::SystemErrorText(err); }

// The reason given for a pipe, device or socket where a file was expected.
constexpr const char* kNotARegularFile = "Not a regular file";

}  // namespace

// The caller owns the returned descriptor and must close it. On a refusal it is closed here and
// *status is left untouched.
int OpenFileHandle(const std::string& fileName, int flags, unsigned permissions, struct ::stat* status) {
  // Without blocking: opening a pipe (or a device) under a picture's name
  // would wait for a writer forever. What was opened is then checked through
  // the same handle, so nothing can be swapped in between.
  int handle = RetryInterrupted([&] { return ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, permissions); });
  // ELOOP points to a link as the target only when O_NOFOLLOW was asked for. Otherwise it means
  // too many links on the way and takes the ordinary error path.
  if (handle < 0 && errno == ELOOP && (flags & O_NOFOLLOW)) throw ESymbolicLinkTarget(fileName);
  // The text is fetched at once, since later calls may overwrite errno. From here on an empty
  // reason means success.
  std::string reason = handle < 0 ? SystemReason(errno) : std::string();
  if (handle >= 0) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) reason = SystemReason(errno);
    else if (S_ISDIR(st.st_mode)) reason = SystemReason(EISDIR);
    else if (!S_ISREG(st.st_mode)) reason = kNotARegularFile;
    // The status flags are the ones asked for: the creation flags and the
    // access mode are no status flags and stay as they are.
    else if (::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) reason = SystemReason(errno);
    if (!reason.empty()) {
      ::close(handle);
      // Sends a refused file into the same throw as a failed open.
      handle = -1;
    } else if (status) {
      *status = st;
    }
  }
  if (handle < 0) {
    if (flags & O_CREAT) throw EFCreateError(fileName, reason);
    throw EFOpenError(fileName, reason);
  }
  return handle;
}

// ---------------------------------------------------------------- TStream

std::int64_t TStream::GetSize() {
  // Seeks to the end and back, so the position survives. A class whose Seek needs GetSize for
  // soEnd, as TFileStream does, must override this, or the two would call each other without end.
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count <= 0) return;
  // Read is called once, so a stream that returns fewer bytes before its end fails here too.
  if (Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count <= 0) return;
  if (Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // A computed length of 0 would copy the whole source, so callers skip the call in that case, as
  // RewriteJPEG does by testing position > mark.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count <= 0) return 0;
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(&source)) {
    // Straight from the source's memory: no intermediate copy.
    const auto rest = mem->Remaining();
    // Tested before writing, so a short memory source leaves the target untouched. The chunked
    // path below may have written earlier chunks when it fails.
    if (static_cast<std::int64_t>(rest.size()) < count) throw EReadError();
    WriteBuffer(rest.data(), count);
    // The bytes were taken through the span and not by Read, so the source's position has to be
    // moved here.
    mem->Seek(count, TSeekOrigin::soCurrent);
    return count;
  }
  std::vector<std::byte> chunk(static_cast<std::size_t>(std::min(count, kCopyChunk)));
  std::int64_t left = count;
  while (left > 0) {
    // The last chunk may be smaller: 2.5 MiB go as 1, 1 and 0.5 MiB.
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------- TCustomMemoryStream

std::int64_t TCustomMemoryStream::Read(void* buffer, std::int64_t count) {
  // Seek accepts positions before the start and past the end, so this test keeps the pointer
  // arithmetic below inside the block.
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  const std::int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition = AddClamped(FPosition, offset); break;
    case TSeekOrigin::soEnd: FPosition = AddClamped(FSize, offset); break;
  }
  return FPosition;
}

std::span<const std::byte> TCustomMemoryStream::Remaining() const {
  if (FPosition < 0 || FPosition >= FSize) return {};
  return {FMemory + FPosition, static_cast<std::size_t>(FSize - FPosition)};
}

// ---------------------------------------------------------- TMemoryStream

void TMemoryStream::Grow(std::int64_t needed) {
  if (needed <= FCapacity) return;
  // Doubling keeps repeated small writes from copying the content each time. From capacity 256, a
  // need of 257 gives 512 and a need of 2000 gives 2000. The bound on FCapacity keeps the doubling
  // from overflowing.
  std::int64_t capacity = std::max<std::int64_t>(needed, FCapacity < (1LL << 61) ? FCapacity * 2 : needed);
  capacity = std::max<std::int64_t>(capacity, 256);
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(capacity));
  // The new block is uninitialized beyond FSize, so callers must fill or zero what they add.
  if (FSize > 0) std::memcpy(buffer.get(), FBuffer.get(), static_cast<std::size_t>(FSize));
  FBuffer = std::move(buffer);
  FCapacity = capacity;
  // The old block is already freed, so FMemory must move to the new one. Pointers and spans
  // obtained earlier are invalid after this.
  SetPointer(FBuffer.get(), FSize);
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) newSize = 0;
  Grow(newSize);
  // Needed even when the capacity sufficed, because a shrink leaves old bytes behind: going from
  // size 10 to 4 and back to 10 zeroes bytes 4 to 9.
  if (newSize > FSize) std::memset(FBuffer.get() + FSize, 0, static_cast<std::size_t>(newSize - FSize));
  SetPointer(FBuffer.get(), newSize);
  if (FPosition > newSize) FPosition = newSize;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  const std::int64_t end = AddClamped(FPosition, count);
  if (end > FSize) {
    // The gap is measured from the old end. With size 4, position 10 and count 2, end is 12, bytes
    // 4 to 9 are zeroed and 10 and 11 are written.
    const std::int64_t oldSize = FSize;
    Grow(end);
    // A write behind the end leaves no undefined gap.
    if (FPosition > oldSize) std::memset(FBuffer.get() + oldSize, 0, static_cast<std::size_t>(FPosition - oldSize));
    SetPointer(FBuffer.get(), end);
  }
  std::memcpy(FBuffer.get() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  // Gives the memory back, whereas SetSize(0) keeps the capacity for reuse.
  FBuffer.reset();
  FCapacity = 0;
  SetPointer(nullptr, 0);
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  const std::int64_t count = std::max<std::int64_t>(0, source.GetSize() - source.GetPosition());
  // With size 0, Grow does not copy the old content, and a failed read below leaves an empty
  // stream.
  FSize = 0;
  FPosition = 0;
  Grow(count);
  source.ReadBuffer(FBuffer.get(), count);
  SetPointer(FBuffer.get(), count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) const {
  // Writes the whole content, whatever the current position.
  target.WriteBuffer(FBuffer.get(), FSize);
}

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& fileName) : FHandle(OpenFileHandle(fileName, O_RDONLY)) {
  FBuf = std::make_unique_for_overwrite<std::byte[]>(kFileBufferSize);
}

TFileStream::~TFileStream() { ::close(FHandle); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  auto* out = static_cast<std::byte*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // FBufLen starts at 0, so the first read misses and goes on to the file.
    if (FPosition >= FBufStart && FPosition < FBufStart + FBufLen) {
      const std::int64_t n = std::min(count - done, FBufStart + FBufLen - FPosition);
      std::memcpy(out + done, FBuf.get() + (FPosition - FBufStart), static_cast<std::size_t>(n));
      done += n;
      FPosition += n;
      continue;
    }
    if (count - done >= kFileBufferSize) {
      // Large reads go straight into the caller's memory.
      const ssize_t n = RetryInterrupted([&] { return ::pread(FHandle, out + done, static_cast<std::size_t>(count - done), FPosition); });
      // End of file and a read error both end the loop, and the bytes gathered so far are
      // returned. ReadBuffer turns the shortfall into EReadError.
      if (n <= 0) break;
      done += n;
      FPosition += n;
      continue;
    }
    const ssize_t n = RetryInterrupted([&] { return ::pread(FHandle, FBuf.get(), kFileBufferSize, FPosition); });
    if (n <= 0) break;
    // The window now begins at FPosition, so the next pass serves the request from it.
    FBufStart = FPosition;
    FBufLen = n;
  }
  return done;
}

// Moves only the logical position. The buffer stays valid, so going back inside its window costs
// no new read.
std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition = AddClamped(FPosition, offset); break;
    case TSeekOrigin::soEnd: FPosition = AddClamped(GetSize(), offset); break;
  }
  return FPosition;
}

void TFileStream::SetSize(std::int64_t) { throw EStreamError("TFileStream is read only"); }

std::int64_t TFileStream::GetSize() {
  // Asked anew at each call, so a change in the file's length is seen. A failure counts as size 0.
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

}  // namespace zelk
