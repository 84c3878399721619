#pragma once
// The journal of a tagging run, which lets the run be undone. A run changes
// nothing but the Photoshop APP13 data of each image, so for every file it
// replaces the journal keeps the few bytes the new file does not hold any
// more, where the rest of it went, and the hash of the whole new content;
// undo puts the bytes back and the file is byte for byte what it was. A copy
// made into an output folder is recorded by name; a file there that it
// replaced is kept beside the journal (a hard link or a clone of it where the
// file system allows, else a copy), not in it.
//
// The journal is a write-ahead log: every record reaches the disk before the
// file it describes is replaced. The writers of a run append their records
// under a lock and wait for a flush that covers them; one of them flushes for
// all that wait, so the cost of the flushes is shared as the file system
// shares its commits. A record that cannot be written stops the run: no file
// is replaced without its record. No Qt here.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/writer/SafeFile.h"

namespace kelvane {

// A journal that cannot be read: "Das Journal ... ist beschädigt" or of
// another version. Nothing has been changed then.
class EJournalError : public zelk::Exception {
public:
  using zelk::Exception::Exception;
};

// The run's journal could not be written (a full disk, say): the run stops
// at the file whose record failed, which is not replaced. Its message names
// the journal and says so.
class EJournalFailure : public zelk::Exception {
public:
  using zelk::Exception::Exception;
};

// The journals live in this folder of the per-user data folder.
std::string JournalFolder(const std::string& dataFolder);

class TRunJournal : public zelk::IRewriteObserver {
public:
  // The newest runs whose journals are kept.
  static constexpr int kKept = 10;

  // Starts the journal of a new run in folder (made when missing): the next
  // number, the user's own file (mode 0600), its header and its name in the
  // folder on the disk before this returns. Older journals beyond the newest
  // kKept go. Raises EFCreateError or EWriteError.
  static std::unique_ptr<TRunJournal> Create(const std::string& folder, const std::optional<std::string>& outputFolder);
  // Ends the journal with its closing record, on the disk; a run that
  // replaced no file leaves no journal.
  ~TRunJournal() override;
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  int Number() const { return FNumber; }
  const std::string& FileName() const { return FFileName; }
  // Why the journal stopped taking records ("Das Journal ... konnte nicht
  // geschrieben werden ..."), none while it works. Once failed, every
  // further record is refused with EJournalFailure.
  std::optional<std::string> Failure() const;

  // Called by the writer threads for every file the run replaces. A record
  // that cannot be written raises EJournalFailure (the file stays as it
  // is); the after record, which undo does not need, only marks the journal
  // failed.
  void BeforeWrite(const std::string& target) override;
  void BeforeReplace(const zelk::TGatherStream& content, zelk::TSourceFile& source, const std::string& target,
                     const std::optional<zelk::TFileIdentity>& replaced, const zelk::TContentHash& hash) override;
  void AfterReplace(const std::string& target, const zelk::TFileIdentity& written) noexcept override;

  // Whether files may be changed where they lie, their old bytes recorded
  // first (off unless allowed).
  void AllowPatches(bool allow) { FPatches = allow; }
  bool RecordsPatches() const override { return FPatches; }
  // The old and new bytes of an in-place write, on the disk before it
  // starts; a record without its after record is what RecoverRuns looks for.
  void BeforePatch(const std::string& target, const zelk::TFileIdentity& file,
                   std::span<const zelk::TFilePatch> patches) override;
  void AfterPatch(const std::string& target, const std::optional<zelk::TFileIdentity>& written) noexcept override;

private:
  TRunJournal(int number, std::string folder, std::string fileName, int handle);
  // Adds one record; durable: returns once it is on the disk. A write that
  // fails is cut off again, so the journal ends with its last whole record.
  // afterFailure: written even when an earlier record failed.
  void Append(std::uint32_t kind, const std::string& payload, bool durable, bool afterFailure = false);
  [[noreturn]] void Fail(const std::string& reason);  // under FMutex
  // The old target of a copy, kept beside the journal; its name there.
  std::string KeepOldTarget(const std::string& target);

  int FNumber;
  std::string FFolder;
  std::string FFileName;
  int FHandle;
  mutable std::mutex FMutex;
  std::condition_variable FFlushed;
  std::uint64_t FSequence = 0;      // under FMutex: the last record's
  off_t FEnd = 0;                   // under FMutex: the end of the last whole record
  off_t FDurable = 0;               // under FMutex: how far the file is on the disk
  bool FFlushing = false;           // under FMutex: a writer flushes for all
  std::optional<std::string> FFailure;  // under FMutex
  bool FAnyFile = false;            // under FMutex: a file was recorded
  bool FPatches = false;
  int FOpenPatches = 0;             // under FMutex: in-place writes begun and not ended
  std::once_flag FKeptFolderMade;
  std::atomic<int> FKeptCount{0};
};

// What a recovery did with the in-place writes that runs began and did not
// end (a power cut, a kill): the files whose old bytes it put back, and the
// ones holding neither the old nor the new bytes, which it left alone.
struct TRecoveryReport {
  std::vector<std::pair<int, std::string>> Restored;   // run number, file
  std::vector<std::pair<int, std::string>> LeftAlone;  // run number, file
  bool Empty() const { return Restored.empty() && LeftAlone.empty(); }
  // One German line per file.
  std::vector<std::string> Lines() const;
};

// Puts back the old bytes of every in-place write that a run in folder
// began and did not end, before anything else touches the files; runs still
// going on (their journal locked by their process) are passed over. What
// the window and every command do first.
TRecoveryReport RecoverRuns(const std::string& folder);

// One journal as undo --list shows it.
struct TJournalInfo {
  int Number = 0;
  std::int64_t Created = 0;  // seconds since 1970
  std::optional<std::string> OutputFolder;  // a run that made copies
  int Files = 0;  // files the run replaced or made
  std::string Folder;  // the output folder, or the folder common to the run's files
  std::string FileName;
};
// The journals in the folder, newest first, read from their record headers
// alone; one that cannot be read is left out.
std::vector<TJournalInfo> ListJournals(const std::string& folder);
// The number of the newest run that can be undone, 0 when there is none.
int NewestRun(const std::string& folder);
// The journal of run number (0: the newest), none when there is none.
std::optional<TJournalInfo> FindJournal(const std::string& folder, int number = 0);

inline constexpr const char* kNothingToUndo = "Es gibt keinen Lauf, der rückgängig gemacht werden kann.";

// "Lauf 12 vom 17.12.2026 14:03: 16 Bilder in /home/anna/Shooting
// rückgängig machen?"
std::string UndoQuestion(const TJournalInfo& run);

// What an undo did, file by file.
struct TUndoReport {
  int Number = 0;                              // the run undone
  std::vector<std::string> Restored;           // byte for byte as before the run (also by an earlier undo)
  std::vector<std::string> Removed;            // copies the run had made
  std::vector<std::string> ChangedSince;       // left alone: not what the run wrote
  std::vector<std::pair<std::string, std::string>> Failed;  // file, reason
  bool Retired = false;                        // the run is undone and no longer listed
  bool Complete() const { return ChangedSince.empty() && Failed.empty() && Retired; }
};

// Why a run stays listed after its undo ("" when it was retired).
std::string UndoKeptText(const TUndoReport& report);

// Undoes run number (0: the newest): every file whose whole content is still
// what the run wrote gets back what it held before; a copy the run made is
// removed. Files already put back by an earlier, interrupted undo of the
// same run count as restored. When something was undone and nothing failed,
// the run is retired (no longer listed, its number not given again);
// otherwise it stays, so the undo can be tried again. Raises EJournalError
// (nothing changed) for a journal that is damaged, of another version, or
// missing.
TUndoReport UndoRun(const std::string& folder, int number = 0);

}  // namespace kelvane
