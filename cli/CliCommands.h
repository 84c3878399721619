#pragma once
// The commands of kelvane-cli, apart from their argument parsing so that
// tests and benchmarks can call them directly.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/TagRun.h"

namespace kelvane::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct TShowOptions {
  bool Json = false;
  bool JpegOnly = false;           // folders: JPEG files alone
  std::vector<std::string> Files;  // files and folders
};

// Prints the IPTC datasets of each file ("2:90 City: Köln"; folders are
// searched for *.jpg as tag searches them); 1 when a file could not be read.
int RunShow(const TShowOptions& options, std::FILE* out, std::FILE* err);

struct TTagOptions {
  TFieldSet Fields;
  std::optional<std::string> OutputDir;  // copies instead of in place
  bool Overwrite = false;
  bool Progress = false;    // progress bar on err
  unsigned Workers = 0;     // files in parallel; 0: two per processor core, at least four
  std::vector<std::string> Inputs;  // files and folders
  bool DryRun = false;      // only show what would change (Json: as JSON)
  bool Json = false;
  // Where the run's journal goes (the per-user data folder); empty: none.
  std::string DataFolder;
  bool JpegOnly = false;                                       // folders: JPEG files alone, no raw files
  TSidecarNaming Naming = TSidecarNaming::snReplaceExtension;  // a raw file's new sidecar
  // Every file replaced whole, none changed where it lies.
  bool WholeFiles = false;
};

// The tagging command's per-image steps for every file; folders are searched
// for *.jpg. Files run in parallel, but messages come in file order and the
// result is that of a run in file order; a journal of the run is kept for
// undo. 0 when every file was written (or skipped in the output folder), 1
// when any failed. With DryRun, what the run would change, and nothing
// written.
int RunTag(const TTagOptions& options, std::FILE* out, std::FILE* err);

struct TSidecarOptions {
  std::optional<std::string> OutputDir;  // sidecars there instead of beside the images
  bool Progress = false;                 // progress bar on err
  unsigned Workers = 0;                  // files in parallel; 0: two per processor core, at least four
  std::vector<std::string> Inputs;       // files and folders
  bool JpegOnly = false;                 // folders: JPEG files alone
  TSidecarNaming Naming = TSidecarNaming::snReplaceExtension;
};

// An XMP sidecar file for every file (folders are searched for *.jpg as tag
// searches them): the image's XMP packet brought up to date with its Exif
// values, "NAME.xmp" beside the image or in OutputDir; a sidecar that holds
// those bytes already is left as it is. Messages come in file order. 0 when
// every sidecar was made, 1 when any failed.
int RunSidecar(const TSidecarOptions& options, std::FILE* out, std::FILE* err);

struct TUndoOptions {
  bool List = false;
  int Run = 0;  // 0: the newest
  std::string DataFolder;
};

// Undoes a tagging run from its journal, or lists the journals; 1 when a
// file could not be undone or the journal cannot be used.
int RunUndo(const TUndoOptions& options, std::FILE* out, std::FILE* err);

// Puts back the old header bytes of every in-place write that a run in the
// data folder's journals began and did not end, one line on err per file.
// Every command does it first (quiet when there is nothing); the recover
// command on its own says so too (out). 1 when a file held neither form and
// was left alone.
int RunRecover(const std::string& dataFolder, bool onDemand, std::FILE* out, std::FILE* err);

// Every picture file named by the inputs, in order: files as given, folders
// searched recursively for JPEG and raw files (jpegOnly: JPEG files alone)
// as "Ordner hinzufügen" does.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, bool jpegOnly = false);
// The entries of a run over these files, numbered in order.
std::vector<TTagRunEntry> RunEntries(const std::vector<std::string>& files);

// What a run writes on the error output: a line for each image that needs
// one, in file order, and on a terminal the progress bar
// "\r[####------] done/total" below them.
class TProgressReport {
public:
  TProgressReport(bool bar, std::size_t total, std::FILE* err) : FBar(bar), FTotal(total), FErr(err) {}
  // A line of its own above the bar.
  void Line(const std::string& text);
  // One more image done.
  void Step();
  // Clears the bar before the closing lines.
  void End();

private:
  bool FBar;
  std::size_t FTotal, FDone = 0;
  std::FILE* FErr;
};

// The message of a failure handed over as an exception.
std::string ErrorText(const std::exception_ptr& error);
// Files in parallel when -j is not given: the files wait for the disk more
// than for the processor, so two per core, at least four.
unsigned DefaultWorkers();

// The text on one line: line breaks, tabs and other control bytes escaped
// ("\n", "\x00"), for the one-line-per-item listings of show and exif.
std::string PlainText(const std::string& text);

}  // namespace kelvane::cli
