#pragma once
// Replacing a file without ever losing it, and collecting the bytes of a new
// file cheaply before it is written.
//
// TSafeFile writes the new content into a temporary file in the target's own
// folder, flushes it to the disk and renames it over the target: at every
// moment the target holds either its old content or the complete new one.
// TGatherStream is an output stream that records what is written to it as
// pieces, referring to the caller's memory or to ranges of the file being
// rewritten (TSourceFile) where a copy came from there, so that a rewritten
// file costs one read of its headers, one gathered write and a copy of its
// unchanged rest that the system makes from file to file.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/base/Streams.h"

namespace zelk {

// Permission bits and owner a replaced or new file gets.
struct TFileAttributes {
  mode_t Mode = 0644;  // permission bits (07777 mask)
  std::optional<uid_t> Owner;  // set when allowed; no change when empty
  std::optional<gid_t> Group;
};

// What tells a file apart from another one put in its place, or from
// itself after a write: checked before a rewrite replaces it.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  long ModifiedNanoseconds = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The identity of the file a stat describes.
TFileIdentity IdentityOf(const struct stat& st);

// A 128-bit hash (XXH3) of a file's whole content: what tells the bytes a
// rewrite wrote from any others, whatever the file's size or date says.
struct TContentHash {
  std::uint64_t Low = 0, High = 0;
  bool operator==(const TContentHash&) const = default;
};

// The hash of bytes, and of the whole content of an open file (read from
// its start in chunks, whatever its position). EReadError when the file
// cannot be read.
TContentHash HashBytes(std::span<const std::byte> bytes);
TContentHash HashFileContent(int handle);

// The attributes of an open file (fstat); EFOpenError naming displayName when
// they cannot be read.
TFileAttributes FileAttributesOf(int handle, const std::string& displayName);

// A file opened for a rewrite, read as a stream. What a reader asks for is
// read from the front of the file into memory once and kept, so that walking
// the headers a second time reads nothing; bytes beyond are only read when
// asked for. The size is the one at opening: a file that shrinks afterwards
// reads short, which the readers raise as EReadError. Read only.
class TSourceFile : public TStream {
public:
  // EFOpenError when the file cannot be opened or is a folder. Without
  // followLink, a symbolic link is not followed: ESymbolicLinkTarget.
  explicit TSourceFile(const std::string& fileName, bool followLink = true);
  ~TSourceFile() override;
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t newSize) override;  // EStreamError: read only

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }
  // Permission bits, owner and group at opening.
  const TFileAttributes& Attributes() const { return FAttributes; }
  // The file as it was at opening.
  const TFileIdentity& Identity() const { return FIdentity; }
  // The bytes at offset when they have been read into memory already, else
  // an empty span.
  std::span<const std::byte> LoadedBytes(std::int64_t offset, std::int64_t count) const;
  // True when the file holds exactly bytes at offset.
  bool Holds(std::int64_t offset, std::span<const std::byte> bytes);
  // The rest of the file is about to be copied in order: the system may read
  // ahead further. A header walk alone does not need that.
  void WillReadThrough();

private:
  // Makes [0, end) available in memory as far as the file reaches.
  void LoadUpTo(std::int64_t end);

  std::string FFileName;
  int FHandle = -1;
  TFileAttributes FAttributes;
  TFileIdentity FIdentity;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
  std::unique_ptr<std::byte[]> FFront;
  std::int64_t FLoaded = 0;
  std::int64_t FCapacity = 0;
  bool FReadThrough = false;
};

// Write-only stream that keeps what is written as a list of pieces. A write
// whose bytes lie inside the referenced block given at construction (typically
// the memory of the input stream a rewrite copies from) is kept as a reference
// to them; a CopyFrom out of the source file given at construction is kept as
// that range of the file, unread; any other write is copied into an owned
// piece. Adjacent pieces of the same kind are merged. The referenced block or
// source file must outlive the stream.
//
// Only appends are possible: the position is always the end, and a seek or
// size change elsewhere raises EStreamError.
class TGatherStream : public TStream {
public:
  explicit TGatherStream(std::span<const std::byte> referenced = {}) : FReferenced(referenced) {}
  explicit TGatherStream(TSourceFile& source) : FSource(&source) {}

  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t newSize) override;
  // From the source file: the range is recorded, not read (EReadError when it
  // reaches beyond the file's end). From anything else: copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count) override;

  // One piece: bytes in memory, or a range of the source file.
  struct TPart {
    std::span<const std::byte> Bytes;  // empty for a range of the source file
    std::int64_t SourceOffset = -1;    // the range's start in the source file, else -1
    std::int64_t Size = 0;
    bool InSource() const { return SourceOffset >= 0; }
  };
  // The pieces in output order; none is empty.
  std::vector<TPart> Parts() const;
  // The same for a stream without source file: the pieces' bytes.
  std::vector<std::span<const std::byte>> Pieces() const;
  TSourceFile* Source() const { return FSource; }
  std::int64_t Size() const { return FSize; }
  // True when the gathered bytes equal current exactly. Owned pieces are
  // compared; a referenced piece that refers to the same bytes of current at
  // its own offset is equal without a look.
  bool Equals(std::span<const std::byte> current) const;
  // The same against a file: pieces in memory are compared with the file's
  // bytes at their offsets, ranges of the source file with what the file
  // holds there, except that a range lying at its own offset in the source
  // file itself is equal without a look. Pieces in memory go first, so that
  // the usual difference, the new IPTC data, is found before anything large
  // is read.
  bool Equals(TSourceFile& current) const;

private:
  struct TPiece {
    std::span<const std::byte> Referenced;  // empty for an owned piece or a source range
    std::vector<std::byte> Owned;
    std::int64_t SourceOffset = -1;  // a range of the source file when >= 0
    std::int64_t SourceSize = 0;
    std::span<const std::byte> Bytes() const { return Referenced.empty() ? std::span<const std::byte>(Owned) : Referenced; }
  };
  bool IsReferenced(const std::byte* data, std::int64_t count) const;

  std::span<const std::byte> FReferenced;
  TSourceFile* FSource = nullptr;
  std::vector<TPiece> FPieces;
  std::int64_t FSize = 0;
};

// The name with its folders resolved (symbolic links among them followed,
// "." and ".." taken out), its last component as it is: a link there stays
// the link it is, which a write refuses (RefuseNonRegularTarget). The name
// itself when its folder cannot be resolved.
std::string ResolveFileName(const std::string& fileName);

// Raises ESymbolicLinkTarget (naming displayName) when path itself, its last
// component, is a symbolic link, and EFCreateError when it is a folder or
// anything else but a regular file. Every file the program writes is
// checked: the link and the file it points to stay untouched. Folders above
// may be links.
void RefuseNonRegularTarget(const std::string& path, const std::string& displayName);

// The temporary file that replaces path: ".NAME.kelvane-tmp" in the same
// folder (for a name too long for that, its start and a hash of it in place
// of NAME). The name is the same for every run, so a run finding one left by a
// killed earlier run replaces it. A rewrite holds a lock on its temporary
// file while it exists, which tells a leftover from the file of a rewrite in
// progress.
std::string SafeTempFileName(const std::string& path);

// Removes the temporary file a killed earlier run may have left beside the
// file fileName stands for (links followed, as TSafeFile does); one that a
// rewrite in progress holds stays. Quietly does nothing when there is none or
// it cannot be removed: the next TSafeFile tries again and reports what keeps
// it from creating its own.
void RemoveStaleTempFile(const std::string& fileName);

// Raises EFCreateError (naming displayName) when path exists and the process
// may not write it, as creating it anew would fail.
void CheckWritable(const std::string& path, const std::string& displayName);

// One change of a file made where it lies: the bytes at Offset, which were
// Old, become New (as many bytes).
struct TFilePatch {
  std::int64_t Offset = 0;
  std::vector<std::byte> Old;
  std::vector<std::byte> New;
};

// Told about each file a rewrite replaces, so that a journal can undo it.
class IRewriteObserver {
public:
  virtual ~IRewriteObserver() = default;
  // Whether a file whose new content differs from the old only in bytes that
  // keep their places may be changed where it lies (BeforePatch records
  // the old bytes first). Otherwise every file is replaced whole.
  virtual bool RecordsPatches() const { return false; }
  // The patches are about to be written into target, which is file: on the
  // disk once this returns, so that the old bytes can be put back whatever
  // happens next. An exception leaves target as it is.
  virtual void BeforePatch(const std::string& target, const TFileIdentity& file, std::span<const TFilePatch> patches) {
    (void)target, (void)file, (void)patches;
  }
  // The patches recorded last for target are on the disk (written, with the
  // file's new identity), or were not written (written empty): target holds
  // its old bytes.
  virtual void AfterPatch(const std::string& target, const std::optional<TFileIdentity>& written) noexcept {
    (void)target, (void)written;
  }
  // Target's temporary file (named by SafeTempFileName) is about to be made.
  virtual void BeforeWrite(const std::string& target) { (void)target; }
  // The new content of target is complete in its temporary file (on the
  // disk) and about to replace target: content's pieces say where each part
  // came from (a range of source, or bytes of its own), hash is the hash of
  // the whole new content; replaced is target's identity, none when it does
  // not exist. The rename follows once this returns, after target was found
  // unchanged since; an exception here leaves target as it is.
  virtual void BeforeReplace(const TGatherStream& content, TSourceFile& source, const std::string& target,
                             const std::optional<TFileIdentity>& replaced, const TContentHash& hash) = 0;
  // Target now holds the new content, with this identity. The file is
  // written whatever the observer makes of it, so it raises nothing.
  virtual void AfterReplace(const std::string& target, const TFileIdentity& written) noexcept = 0;
};

// The stream rewrite of a JPEG file: reads the JPEG at input's position 0 and
// writes the new file to output.
using TJPEGRewrite = std::function<void(TStream& input, TGatherStream& output)>;

// Rewrites a JPEG file through rewrite, in place (target empty) or into the
// copy target, safely: the file is read once, as far as the rewrite reads
// it (its headers; the image data is copied from file to file by the
// system), the new content goes to a temporary file beside the target and
// replaces it only when complete. In place, a file another program changed
// since it was opened is kept, and one deleted meanwhile is not brought back
// (EFOpenError); permission bits, owner, group, extended attributes and ACL
// are kept. A copy gets the source's permission bits and belongs to its
// writer. Nothing is written when the target already holds the new bytes:
// the result is true when the file was written, false when it was left as
// it was. Raises what rewrite raises, EFCreateError when the target may not be
// written (checked before anything else) or no temporary file can be made,
// and EWriteError.
//
// In place, with an observer that records patches, a new content that
// differs from the old only in bytes that keep their places (metadata
// segments that kept their sizes: no byte of the image moves) is written
// where it lies instead: the old bytes are recorded first, then the new
// ones written and flushed (PatchFileInPlace). kind, when given, tells how
// the file was written.
enum class TWriteKind : std::uint8_t { wkNone, wkWhole, wkInPlace };
bool RewriteJPEGFile(TSourceFile& source, const std::string& target, const TJPEGRewrite& rewrite,
                     IRewriteObserver* observer = nullptr, TWriteKind* kind = nullptr);

// The bytes in which content differs from source when it is as long and
// every range of source sits at its own offset in it; none otherwise (then
// the file can only be replaced whole). Old bytes are read from source.
std::optional<std::vector<TFilePatch>> PatchesOf(const TGatherStream& content, TSourceFile& source);

// Writes patches into source's own file where it lies, recorded by observer
// before the first byte is written, then flushed to the disk. False, with
// nothing recorded or written, where that is not safe and the file is to be
// replaced whole instead: it has more than one name (hard links), another
// process has it open (a lease cannot be had) or holds a lock on it, or its
// file system is not one known to keep an in-place write once flushed.
// EFCreateError when the file was changed or replaced since source was
// opened, the write errors when a write fails (the old bytes are put back
// then where possible, else the record leads the next recovery to them).
bool PatchFileInPlace(TSourceFile& source, std::span<const TFilePatch> patches, IRewriteObserver& observer);

// For fault tests: called between the steps of PatchFileInPlace (1: the
// record is on the disk, nothing written; 2: written, not flushed).
using TPatchProbe = void (*)(int step);
void SetPatchProbe(TPatchProbe probe);

// The same rewrite without writing: every check RewriteJPEGFile makes
// before it writes (the target may be written, is no symbolic link, its
// folder takes a new file, the file is still there, the rewrite succeeds)
// raises what the write would raise; true when the write would write, false
// when the target holds the new bytes already. What a preview relies on to
// tell what the run does.
bool RewriteJPEGFileWouldWrite(TSourceFile& source, const std::string& target, const TJPEGRewrite& rewrite);

// Replaces fileName by content as TSafeFile does (EFCreateError when it may
// not be written, EWriteError when a write fails). For the program's small
// files: settings, lists.
void SaveFileSafely(const std::string& fileName, std::string_view content);

class THasher;

// One replacement of a file. The constructor refuses a target the process
// may not write (EFCreateError), then creates the temporary file (mode 0600)
// beside it; Write adds to it; Commit gives it its final
// attributes, flushes it to the disk and renames it over the target. An
// object destroyed without a successful Commit closes and removes its
// temporary file: the target stays as it was.
//
// The temporary file is locked from creation to rename or removal. Another
// rewrite of the same target at the same time (in this process or another)
// finds it locked and is refused with EFCreateError; an unlocked one is a
// killed run's leftover and is replaced.
//
// Errors name displayName, the name the user knows: EFCreateError when the
// temporary file cannot be created or put in place, EWriteError
// ("Stream-Schreibfehler") when a write or the flush to the disk fails.
class TSafeFile {
public:
  // fileName is resolved with ResolveFileName; a target that is a symbolic
  // link is refused (ESymbolicLinkTarget). The attributes default to
  // those of the existing target, or 0666 less the umask for a new file.
  TSafeFile(const std::string& fileName, const std::string& displayName);
  explicit TSafeFile(const std::string& fileName) : TSafeFile(fileName, fileName) {}
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  void SetAttributes(const TFileAttributes& attributes) { FAttributes = attributes; }
  // The target as the content was read from it. Commit then replaces it
  // only while it is still that file, unchanged: one another program put in
  // its place or wrote meanwhile is kept, and the rewrite is refused
  // (EFCreateError), or EFOpenError when the target is gone.
  void SetReplaced(const TFileIdentity& identity) { FReplaced = identity; }
  // Commit gives the new file the extended attributes of the file open as
  // handle (which must stay open until then), as cp -a does: user
  // attributes, security labels and the POSIX ACL. One that the file system
  // or the process may not set is left out.
  void SetExtendedAttributesFrom(int handle) { FAttributeSource = handle; }
  // Appends the pieces in order with as few system calls as the system allows.
  void Write(std::span<const std::span<const std::byte>> pieces);
  void Write(std::span<const std::byte> bytes) { Write(std::span(&bytes, 1)); }
  // Writes what the stream gathered into the still empty file. A large file
  // goes past the page cache: it is flushed to the disk at Commit anyway, so
  // its bytes are put together in an aligned buffer (ranges of the source
  // file read into it) and written directly, which saves copying them into
  // the cache and keeps a batch of large files from filling it. Where the
  // file system refuses that, and for small files: the bytes in memory (and
  // ranges of the source file that are in memory already) in gathered
  // writes, the other ranges copied by the system from file to file. A
  // source file that ends before a range does raises EReadError.
  void Write(const TGatherStream& content);
  // Write(content) also hashes the content it writes, where its bytes pass
  // through memory anyway; ranges the system copies from file to file are
  // read back from the page cache for it. ContentHash then holds the hash.
  void HashContent() { FHashing = true; }
  const std::optional<TContentHash>& ContentHash() const { return FHash; }
  // observer, when given, hears of the replacement right before the rename
  // and with the new file's identity after it; a target that another
  // program put in place or changed while the observer was told is kept
  // (EFCreateError). A target that has become a symbolic link is refused.
  void Commit(IRewriteObserver* observer = nullptr, const TGatherStream* content = nullptr,
              TSourceFile* source = nullptr);

  // The resolved target and the temporary file.
  const std::string& TargetName() const { return FTargetName; }
  const std::string& TempName() const { return FTempName; }

private:
  void Discard() noexcept;
  // Renames the temporary file over the target, only while the target is
  // still current (none: while there is none).
  void PutInPlace(const std::optional<TFileIdentity>& current);
  bool WriteDirect(const TGatherStream& content, THasher* hasher);
  void CopyFromFile(int source, std::int64_t offset, std::int64_t count);

  std::string FTargetName;
  std::string FTempName;
  std::string FDisplayName;
  TFileAttributes FAttributes;
  std::optional<TFileIdentity> FReplaced;
  int FAttributeSource = -1;
  int FHandle = -1;
  bool FCommitted = false;
  bool FHashing = false;
  std::optional<TContentHash> FHash;
};

}  // namespace zelk
