#pragma once
// Replacing a file without ever losing it, and collecting the bytes of a new
// file cheaply before it is written.
//
// TSafeFile writes the new content into a temporary file in the target's own
// folder, flushes it to the disk and renames it over the target: at every
// moment the target holds either its old content or the complete new one.
// TGatherStream is an output stream that records what is written to it as
// pieces, referring to the caller's memory where a copy came from there, so
// that a rewritten file costs one read, one gathered write and no copy of its
// unchanged parts.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exif/Streams.h"

namespace zelk {

// Write-only stream that keeps what is written as a list of pieces. A write
// whose bytes lie inside the referenced block given at construction (typically
// the memory of the input stream a rewrite copies from) is kept as a reference
// to them; any other write is copied into an owned piece. Adjacent writes of
// the same kind are merged. The referenced block must outlive the stream.
//
// Only appends are possible: the position is always the end, and a seek or
// size change elsewhere raises EStreamError.
class TGatherStream : public TStream {
public:
  explicit TGatherStream(std::span<const std::byte> referenced = {}) : FReferenced(referenced) {}

  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t newSize) override;

  // The pieces in output order; none is empty.
  std::vector<std::span<const std::byte>> Pieces() const;
  std::int64_t Size() const { return FSize; }
  // True when the gathered bytes equal current exactly. Owned pieces are
  // compared; a referenced piece that refers to the same bytes of current at
  // its own offset is equal without a look.
  bool Equals(std::span<const std::byte> current) const;

private:
  struct TPiece {
    std::span<const std::byte> Referenced;  // empty for an owned piece
    std::vector<std::byte> Owned;
    std::span<const std::byte> Bytes() const { return Referenced.empty() ? std::span<const std::byte>(Owned) : Referenced; }
  };
  bool IsReferenced(const std::byte* data, std::int64_t count) const;

  std::span<const std::byte> FReferenced;
  std::vector<TPiece> FPieces;
  std::int64_t FSize = 0;
};

// The file a name stands for once symbolic links are followed, so that
// replacing it leaves a link in place; the name itself when it cannot be
// resolved (no such file yet, or a dangling link).
std::string ResolveFileName(const std::string& fileName);

// The temporary file that replaces path: ".NAME.kelvane-tmp" in the same
// folder. The name is the same for every run, so a run finding one left by a
// killed earlier run replaces it.
std::string SafeTempFileName(const std::string& path);

// Raises EFCreateError (naming displayName) when path exists and the process
// may not write it, as creating it anew would fail.
void CheckWritable(const std::string& path, const std::string& displayName);

// Permission bits and owner a replaced or new file gets.
struct TFileAttributes {
  mode_t Mode = 0644;  // permission bits (07777 mask)
  std::optional<uid_t> Owner;  // set when allowed; no change when empty
  std::optional<gid_t> Group;
};

// The attributes of an open file (fstat); EFOpenError naming displayName when
// they cannot be read.
TFileAttributes FileAttributesOf(int handle, const std::string& displayName);

// One replacement of a file. The constructor creates the temporary file
// (mode 0600) beside the target; Write adds to it; Commit gives it its final
// attributes, flushes it to the disk and renames it over the target. An
// object destroyed without a successful Commit closes and removes its
// temporary file: the target stays as it was.
//
// Errors name displayName, the name the user knows: EFCreateError when the
// temporary file cannot be created or put in place, EWriteError
// ("Stream-Schreibfehler") when a write or the flush to the disk fails.
class TSafeFile {
public:
  // fileName is resolved with ResolveFileName. The attributes default to
  // those of the existing target, or 0666 less the umask for a new file.
  TSafeFile(const std::string& fileName, const std::string& displayName);
  explicit TSafeFile(const std::string& fileName) : TSafeFile(fileName, fileName) {}
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  void SetAttributes(const TFileAttributes& attributes) { FAttributes = attributes; }
  // Appends the pieces in order with as few system calls as the system allows.
  void Write(std::span<const std::span<const std::byte>> pieces);
  void Write(std::span<const std::byte> bytes) { Write(std::span(&bytes, 1)); }
  void Commit();

  // The resolved target and the temporary file.
  const std::string& TargetName() const { return FTargetName; }
  const std::string& TempName() const { return FTempName; }

private:
  void Discard() noexcept;

  std::string FTargetName;
  std::string FTempName;
  std::string FDisplayName;
  TFileAttributes FAttributes;
  int FHandle = -1;
  bool FCommitted = false;
};

}  // namespace zelk
