#pragma once
// What a tagging run would do, before it does it: for every image, each field
// whose value the run changes, old and new, with removals and replacements of
// values the image holds marked. The preview takes the run's own per-image
// steps on a copy of each image's IPTC data, so what it shows is what the run
// writes; nothing is written. No Qt here.

#include <optional>
#include <string>
#include <vector>

#include "core/FieldSet.h"
#include "core/TagRun.h"

namespace kelvane {

enum class TChangeKind {
  ckAdded,     // the image held nothing there
  ckReplaced,  // the image's value gives way to another
  ckRemoved,   // the image's value goes
};

struct TFieldChange {
  const char* Field;  // German name, as the window labels it: "Aufnahmeort"
  // Where the value changes: "2:90" (IPTC), "photoshop:City" (XMP), "Artist" (Exif).
  const char* Dataset;
  std::vector<std::string> Old, New;  // the values as texts, in order
  TChangeKind Kind;
  TChangeTarget Target = TChangeTarget::ctIptc;
};
// "IPTC", "XMP", "Exif".
const char* ChangeTargetText(TChangeTarget target);

// What the run does with a copy's target that exists.
enum class TTargetPlan {
  tpNone,      // in place, or no file at the target
  tpReplaced,  // replaced (the command line's --overwrite)
  tpAsked,     // the window asks whether to replace it
  tpSkipped,   // left as it is: the image is not written
};

struct TImagePreview {
  int Index = 0;      // the entry's own number
  std::string Path;
  std::string Target;  // the copy, or empty in place
  TTargetPlan TargetPlan = TTargetPlan::tpNone;
  std::vector<TFieldChange> Changes;  // empty when the image failed
  // The run writes the file (also without a change of field: a copy, or
  // IPTC data it moves into place).
  bool Writes = false;
  // What of the image's XMP or Exif stays as it was although the field set
  // has a counterpart there, and why; empty when nothing.
  std::string Note;
  std::string Error;  // why the run would fail the image; empty otherwise
  bool ReadError = false;  // the image could not be read (else the write is refused)
  // Whether the run would take a value of the image away (remove or replace).
  bool TakesValues() const;
};

struct TRunPreview {
  std::vector<TImagePreview> Images;  // images that would be written, skipped or fail, in order
  int Unchanged = 0;                  // images the run would leave as they are
  int Total = 0;
  // Images whose existing values would be removed or replaced.
  int TakingValues() const;
};

// The options of the run to preview: the run's own output folder and rule
// for existing targets; OverwriteAsked: the window asks about each existing
// target (the command line replaces it with --overwrite).
struct TPreviewOptions {
  std::optional<std::string> OutputFolder;
  bool SkipExistingTargets = false;
  bool OverwriteAsked = false;
  unsigned Threads = TImageWriter::kDefaultThreads;
  TSidecarNaming Naming = TSidecarNaming::snReplaceExtension;  // of a raw file's sidecar
};

// The preview of a run of fields over the entries, read on options.Threads
// threads. It takes the run's steps up to the write, and the write's own
// checks without writing, so that what it lists is what the run does.
TRunPreview PreviewRun(const TFieldSet& fields, const std::vector<TTagRunEntry>& entries,
                       const TPreviewOptions& options = {});
// Images the run would skip, and images it would fail.
int SkippedImages(const TRunPreview& preview);
int FailingImages(const TRunPreview& preview);

// "neu", "ersetzt", "entfernt".
const char* ChangeKindText(TChangeKind kind);

}  // namespace kelvane
