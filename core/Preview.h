#pragma once
// What a tagging run would do, before it does it: for every image, each field
// whose value the run changes, old and new, with removals and replacements of
// values the image holds marked. The preview takes the run's own per-image
// steps on a copy of each image's IPTC data, so what it shows is what the run
// writes; nothing is written. No Qt here.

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
  const char* Dataset;  // "2:90"
  std::vector<std::string> Old, New;  // the values as texts, in order
  TChangeKind Kind;
};

struct TImagePreview {
  int Index = 0;      // the entry's own number
  std::string Path;
  std::vector<TFieldChange> Changes;  // empty when the image failed
  std::string Error;  // why the image could not be read; empty otherwise
  // Whether the run would take a value of the image away (remove or replace).
  bool TakesValues() const;
};

struct TRunPreview {
  std::vector<TImagePreview> Images;  // images that would change or fail, in order
  int Unchanged = 0;                  // images the run would leave as they are
  int Total = 0;
  // Images whose existing values would be removed or replaced.
  int TakingValues() const;
};

// The preview of a run of fields over the entries, read on threads threads.
TRunPreview PreviewRun(const TFieldSet& fields, const std::vector<TTagRunEntry>& entries,
                       unsigned threads = TImageWriter::kDefaultThreads);

// "neu", "ersetzt", "entfernt".
const char* ChangeKindText(TChangeKind kind);

}  // namespace kelvane
