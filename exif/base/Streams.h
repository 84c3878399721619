#pragma once
// Seekable byte streams with 64-bit positions: the abstract TStream with its
// exact reads and writes, the growable TMemoryStream, the read-only view
// TCustomMemoryStream/TUserMemoryStream (see StreamHelper.h) and the
// read-only TFileStream.

#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct stat;

namespace zelk {

// Calls a system call until it fails otherwise than by being interrupted by
// a signal (EINTR), and returns its last result.
template <typename TCall>
auto RetryInterrupted(TCall&& call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// Opens a file with open(2) flags, never waiting (a pipe named like a file
// is refused, not waited on), and checks that it is a regular file. Raises
// EFCreateError when the flags create the file, else EFOpenError, with the
// system's reason ("Is a directory", "Not a regular file" and the like);
// fills *status when given.
int OpenFileHandle(const std::string& fileName, int flags, unsigned permissions = 0, struct ::stat* status = nullptr);

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes up to count bytes; returns how many were accepted.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position; returns the new position. Positions beyond the end
  // are allowed (reads there return 0 bytes).
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t newSize) = 0;

  std::int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Reads exactly count bytes or raises EReadError ("Stream-Lesefehler").
  void ReadBuffer(void* buffer, std::int64_t count);
  // Writes exactly count bytes or raises EWriteError ("Stream-Schreibfehler").
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position; count 0 copies the whole
  // source from position 0. Returns the number of bytes copied. A stream that
  // can take the bytes without reading them (TGatherStream on its source
  // file) overrides it.
  virtual std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// An object that can write its content to a stream and read it back.
class IStreamPersist {
public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
};

// A stream whose whole content lies in one directly addressable block.
class TCustomMemoryStream : public TStream {
public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return FSize; }

  const std::byte* Memory() const { return FMemory; }
  std::span<const std::byte> Bytes() const { return {FMemory, static_cast<std::size_t>(FSize)}; }
  // The bytes from the current position to the end (empty past the end).
  std::span<const std::byte> Remaining() const;

protected:
  void SetPointer(const std::byte* memory, std::int64_t size) {
    FMemory = memory;
    FSize = size;
  }
  const std::byte* FMemory = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
};

// Growable memory stream owning its bytes. Bytes added by SetSize are zero.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  void SetSize(std::int64_t newSize) override;

  std::byte* Memory() { return FBuffer.get(); }
  const std::byte* Memory() const { return FBuffer.get(); }
  void Clear();

  // Replaces the content by what is left of source from its position.
  void LoadFromStream(TStream& source);
  // Replaces the content by the whole file, read with one open and a single
  // pass (EFOpenError when it cannot be opened, EReadError when it shrinks).
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& target) const;

private:
  void Grow(std::int64_t needed);
  std::unique_ptr<std::byte[]> FBuffer;
  std::int64_t FCapacity = 0;
};

// Read-only file stream on a POSIX descriptor with an internal buffer, so
// that the byte-wise reads of the parsers cost no system call each. Files are
// written through TSafeFile (SafeFile.h), which replaces them only whole.
class TFileStream : public TStream {
public:
  // Opens an existing regular file; EFOpenError when it cannot.
  explicit TFileStream(const std::string& fileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Read only: nothing is written (WriteBuffer raises EWriteError), and
  // SetSize raises EStreamError.
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  void SetSize(std::int64_t newSize) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override;

private:
  int FHandle = -1;
  std::int64_t FPosition = 0;  // logical position
  // Bytes read from [FBufStart, FBufStart + FBufLen).
  std::unique_ptr<std::byte[]> FBuf;
  std::int64_t FBufStart = 0;
  std::int64_t FBufLen = 0;
};

}  // namespace zelk
