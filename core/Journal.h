#pragma once
// The journal of a tagging run, which lets the run be undone. A run changes
// nothing but the Photoshop APP13 data of each image, so for every file it
// replaces the journal keeps the few bytes the new file does not hold any
// more and where the rest of it went; undo puts them back and the file is
// byte for byte what it was. A copy made into an output folder is recorded
// by name (and, when it replaced a file there, with that file whole).
//
// The journal is written before the first image is touched and each record
// reaches the disk before its image is replaced, so a run that was killed
// can be undone for the images it did. No Qt here.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exif/Errors.h"
#include "exif/SafeFile.h"

namespace kelvane {

// A journal that cannot be read: "Das Journal ... ist beschädigt" or of
// another version. Nothing has been changed then.
class EJournalError : public zelk::Exception {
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
  // number, the user's own file (mode 0600), its header on the disk before
  // this returns. Older journals beyond the newest kKept go. Raises
  // EFCreateError or EWriteError.
  static std::unique_ptr<TRunJournal> Create(const std::string& folder, const std::optional<std::string>& outputFolder);
  ~TRunJournal() override;
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  int Number() const { return FNumber; }
  const std::string& FileName() const { return FFileName; }

  // Called by the writer threads for every file the run replaces.
  void BeforeWrite(const std::string& target) override;
  void BeforeReplace(const zelk::TGatherStream& content, zelk::TSourceFile& source, const std::string& target,
                     const std::optional<zelk::TFileIdentity>& replaced) override;
  void AfterReplace(const std::string& target, const zelk::TFileIdentity& written) override;

private:
  TRunJournal(int number, std::string fileName, int handle);
  enum class TFlush { Now, WhenDue, Never };
  // Adds one record. Now: returns once the journal is on the disk; WhenDue:
  // the same when the last flush lies FlushInterval back or more.
  void Append(std::uint32_t kind, const std::string& payload, TFlush flush);
  void Flush();

  // How long records of the files replaced may wait for the disk. Every
  // record is written before its file is replaced, so a killed run can be
  // undone for every file it did; only a power cut may lose the records of
  // this last stretch. One flush per file would cost a run several percent.
  static constexpr std::chrono::milliseconds FlushInterval{250};

  int FNumber;
  std::string FFileName;
  int FHandle;
  std::mutex FMutex;
  std::chrono::steady_clock::time_point FLastFlush;  // under FMutex
  bool FAnyFile = false;  // under FMutex: a file was recorded (and its record flushed)
};

// One journal as undo --list shows it.
struct TJournalInfo {
  int Number = 0;
  std::int64_t Created = 0;  // seconds since 1970
  std::optional<std::string> OutputFolder;  // a run that made copies
  int Files = 0;  // files the run replaced or made
  std::string FileName;
};
// The journals in the folder, newest first; one that cannot be read is left out.
std::vector<TJournalInfo> ListJournals(const std::string& folder);
// The number of the newest run that can be undone, 0 when there is none.
int NewestRun(const std::string& folder);

inline constexpr const char* kNothingToUndo = "Es gibt keinen Lauf, der rückgängig gemacht werden kann.";

// What an undo did, file by file.
struct TUndoReport {
  int Number = 0;                              // the run undone
  std::vector<std::string> Restored;           // byte for byte as before the run
  std::vector<std::string> Removed;            // copies the run had made
  std::vector<std::string> ChangedSince;       // left alone: changed after the run
  std::vector<std::pair<std::string, std::string>> Failed;  // file, reason
};

// Undoes run number (0: the newest): every file still exactly as the run
// left it gets back what it held before; a copy the run made is removed.
// When every file was handled (undone, or changed since) the run counts as
// undone and is no longer listed (its number is not given again); when
// some failed, it stays, so the undo can be tried again. Raises
// EJournalError (nothing changed) for a journal that is damaged, of another
// version, or missing.
TUndoReport UndoRun(const std::string& folder, int number = 0);

}  // namespace kelvane
