/*
 * Runs the tag command and holds the helpers it shares with other commands: input expansion, run
 * entries, the worker count, error texts and the progress bar. RunTag expands and numbers the
 * inputs, then either prints a preview or writes. A writing run creates its journal first, if a
 * data folder is set, and then TTagRun reports each finished image to TCliRunHost, which puts
 * messages on err and moves the bar. The bar is ended before the summary is printed, and the exit
 * status joins the host's failure flag with that of the journal.
 */
#include <algorithm>
#include <filesystem>
#include <thread>

#include "cli/CliCommands.h"
#include "cli/Json.h"
#include "core/Counts.h"
#include "core/Journal.h"
#include "core/Preview.h"
#include "core/Sidecar.h"
#include "fs/SearchTool.h"
#include "fs/eFileTools.h"

namespace kelvane::cli {

namespace {

const char* const kWriteFailed = "Die IPTC-Daten konnten nicht in die Datei geschrieben werden !";
const char* const kTargetExists = "Die ausgewählte Datei existiert bereits im angegebenen Ordner!";

// The command line's part in a run: a line on stderr for every image that
// was not written, in file order, and the progress bar on a terminal.
class TCliRunHost : public ITagRunHost {
public:
  // Whether the fields use the year placeholder is the same for each image, so it is worked out
  // once and handed to NoCaptureDateLine later.
  TCliRunHost(const TTagOptions& options, std::size_t total, std::FILE* err)
      : FReport(options.Progress, total, err), FYearPlaceholder(UsesYearPlaceholder(options.Fields)) {}

  bool MayStart(int) override { return true; }
  void Waiting() override {}
  // Asked only with --overwrite: without it existing targets are skipped.
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  // Joins up to two messages for an image with a line break: its outcome and a missing capture
  // date. With neither, nothing is printed and just the bar moves. A declined target is reported
  // but does not set FFailed, so the run can still end with kExitOk. The members are not locked,
  // so two threads must not call this at once.
  void ImageDone(const TImageResult& result) override {
    std::string message;
    if (result.Outcome == TImageOutcome::ioDeclined) {
      message = std::string(kTargetExists) + " Nicht überschrieben (--overwrite ersetzt sie): " + result.Target;
    } else if (result.Outcome == TImageOutcome::ioFailed) {
      FFailed = true;
      message = std::string(kWriteFailed) + " " + ErrorText(result.Error) + ": " + result.Path;
    }
    if (result.NoCaptureDate)
      message += (message.empty() ? "" : "\n") + NoCaptureDateLine(result.DateSource, FYearPlaceholder, result.Path);
    if (!message.empty()) FReport.Line(message);
    FReport.Step();
  }
  bool Failed() const { return FFailed; }
  TProgressReport& Report() { return FReport; }

private:
  TProgressReport FReport;
  bool FYearPlaceholder;
  bool FFailed = false;
};

}  // namespace

// Wipes the bar first: the carriage return goes to the first column and the escape sequence erases
// to the end of the line. The next Step draws the bar again below the message.
void TProgressReport::Line(const std::string& text) {
  if (FBar) std::fprintf(FErr, "\r\033[K");
  std::fprintf(FErr, "%s\n", text.c_str());
}

void TProgressReport::Step() {
  if (!FBar) return;
  constexpr int kWidth = 30;
  ++FDone;
  // The division rounds down, so the bar is full only at the last image: 7 of 20 gives 7 * 30 / 20
  // = 10 signs. A total of zero fills the bar instead of being divided by.
  const int filled = FTotal ? static_cast<int>(FDone * kWidth / FTotal) : kWidth;
  // The precisions cut the two strings to shares that add up to kWidth, so neither string may be
  // shorter than kWidth.
  std::fprintf(FErr, "\r[%.*s%.*s] %zu/%zu", filled, "##############################", kWidth - filled,
               "------------------------------", FDone, FTotal);
  // No line break is written, so a buffered stream could hold the bar back without the flush.
  std::fflush(FErr);
}

// Leaves the cursor at the start of an empty line for whatever is printed next.
void TProgressReport::End() {
  if (FBar) std::fprintf(FErr, "\r\033[K");
}

std::vector<TTagRunEntry> RunEntries(const std::vector<std::string>& files) {
  std::vector<TTagRunEntry> entries;
  entries.reserve(files.size());
  // The size is read before the push, so the number of an entry is its position in files: 0, 1, 2
  // and so on.
  for (const std::string& file : files) entries.push_back({static_cast<int>(entries.size()), file});
  return entries;
}

// An exception_ptr shows its content only by being thrown again. It must not be null, for which
// rethrow_exception is undefined; the hosts call this for failed images alone.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

// The files wait for the disk more than for the processor: each is flushed
// before it replaces the old one, and its image data is copied by the
// system. Two writers per core (at least four) keep the disk busy while
// others wait; each holds only one image's headers in memory.
unsigned DefaultWorkers() { return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 16u); }

// Keeps the order of the inputs and puts the pictures found in and below a folder in the folder's
// place. Duplicates are not removed: an image named by itself and again through its folder is
// listed twice.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, bool jpegOnly) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code ec;
    // This overload reports errors through ec instead of throwing. A path that does not exist is
    // no folder, so it is passed on as a file and the failure shows up when the command works on
    // it.
    if (!std::filesystem::is_directory(input, ec)) {
      files.push_back(input);
      continue;
    }
    TSearchTool search;
    search.CollectFolders = false;
    // Paths are used as the shell gave them, blanks and all.
    search.Start(input, PictureMask(jpegOnly), /*threaded=*/false, /*recursive=*/true);
    for (const std::string& file : search.Files()) files.push_back(file);
  }
  return files;
}

namespace {

TJsonValue JsonList(const std::vector<std::string>& values) {
  TJsonValue list = TJsonValue::Array();
  for (const std::string& value : values) list.Push(value);
  return list;
}

// The quotes tell an empty text from no value at all: a list with one empty text gives "", an
// empty list gives (leer).
std::string PlainList(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) out += (out.empty() ? "\"" : "; \"") + value + "\"";
  return out.empty() ? "(leer)" : out;
}

// One line per image and changed field, or one JSON object per image; a
// closing line with the counts.
const char* TargetPlanKey(TTargetPlan plan) {
  switch (plan) {
    case TTargetPlan::tpNone: return "new";
    case TTargetPlan::tpReplaced: return "replaced";
    case TTargetPlan::tpAsked: return "asked";
    case TTargetPlan::tpSkipped: return "skipped";
  }
  return "";
}

// Prints what is planned for each image, then the counts. An error in one image makes the result
// kExitFailed, but the remaining images are still printed; a skipped target does not count as a
// failure.
int PrintPreview(const TRunPreview& preview, bool json, std::FILE* out) {
  int status = kExitOk;
  for (const TImagePreview& image : preview.Images) {
    if (!image.Error.empty()) status = kExitFailed;
    if (json) {
      TJsonValue object = TJsonValue::Object().Add("file", image.Path);
      // Both members appear together or not at all: without a target there is no plan to name.
      if (!image.Target.empty()) object.Add("target", image.Target).Add("targetPlan", TargetPlanKey(image.TargetPlan));
      object.Add("writes", TJsonValue::Boolean(image.Writes));
      if (!image.Error.empty()) object.Add("error", image.Error);
      TJsonValue changes = TJsonValue::Array();
      for (const TFieldChange& c : image.Changes)
        changes.Push(TJsonValue::Object()
                         .Add("field", c.Field)
                         .Add("dataset", c.Dataset)
                         .Add("target", ChangeTargetText(c.Target))
                         .Add("old", JsonList(c.Old))
                         .Add("new", JsonList(c.New))
                         .Add("kind", ChangeKindText(c.Kind)));
      object.Add("changes", std::move(changes));
      if (!image.Note.empty()) object.Add("note", image.Note);
      std::fprintf(out, "%s\n", object.Line().c_str());
      continue;
    }
    if (!image.Error.empty())
      std::fprintf(out, "%s: %s: %s\n", image.Path.c_str(), image.ReadError ? "nicht lesbar" : "würde fehlschlagen",
                   image.Error.c_str());
    if (image.TargetPlan == TTargetPlan::tpSkipped)
      std::fprintf(out, "%s: %s existiert, wird nicht überschrieben (--overwrite ersetzt sie)\n", image.Path.c_str(),
                   image.Target.c_str());
    if (image.TargetPlan == TTargetPlan::tpReplaced && image.Error.empty())
      std::fprintf(out, "%s: %s existiert und wird ersetzt (--overwrite)\n", image.Path.c_str(), image.Target.c_str());
    if (image.Writes && image.Changes.empty())
      std::fprintf(out, "%s: wird neu geschrieben, ohne dass sich ein Feld ändert%s\n", image.Path.c_str(),
                   image.Target.empty() ? "" : (" (" + image.Target + ")").c_str());
    for (const TFieldChange& c : image.Changes)
      std::fprintf(out, "%s: %s (%s%s%s): %s -> %s (%s)\n", image.Path.c_str(), c.Field,
                   c.Target == TChangeTarget::ctIptc ? "" : ChangeTargetText(c.Target),
                   c.Target == TChangeTarget::ctIptc ? "" : " ", c.Dataset, PlainList(c.Old).c_str(),
                   PlainList(c.New).c_str(), ChangeKindText(c.Kind));
    if (!image.Note.empty()) std::fprintf(out, "%s: %s\n", image.Path.c_str(), image.Note.c_str());
  }
  const int failed = FailingImages(preview), skipped = SkippedImages(preview);
  // What remains of the listed images, not of Total: with 10 of them, 1 failing and 2 skipped, it
  // is 7.
  const int changed = static_cast<int>(preview.Images.size()) - failed - skipped;
  if (json) {
    TJsonValue summary = TJsonValue::Object()
                             .Add("files", preview.Total)
                             .Add("changed", changed)
                             .Add("takingValues", preview.TakingValues())
                             .Add("unchanged", preview.Unchanged)
                             .Add("skipped", skipped)
                             .Add("unreadable", failed);
    std::fprintf(out, "%s\n", TJsonValue::Object().Add("summary", std::move(summary)).Line().c_str());
  } else {
    std::fprintf(out,
                 "Vorschau, nichts geschrieben: %s, %d %s geändert, bei %d davon würden vorhandene Werte entfernt oder "
                 "ersetzt, %d %s unverändert, %d übersprungen, %d nicht lesbar oder nicht schreibbar.\n",
                 CountText(preview.Total, "Datei", "Dateien").c_str(), changed, changed == 1 ? "würde" : "würden",
                 preview.TakingValues(), preview.Unchanged, preview.Unchanged == 1 ? "bliebe" : "blieben", skipped,
                 failed);
  }
  return status;
}

}  // namespace

int RunTag(const TTagOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> files = ExpandInputs(options.Inputs, options.JpegOnly);
  const std::vector<TTagRunEntry> entries = RunEntries(files);
  // Zero asks for the default; on the command line --jobs accepts 1 to 64.
  const unsigned workers = options.Workers ? options.Workers : DefaultWorkers();
  // The preview gets the same fields, entries, naming, folder and overwrite rule as the run would.
  // It returns ahead of the journal, so a dry run leaves none behind.
  if (options.DryRun) {
    TPreviewOptions preview;
    preview.Naming = options.Naming;
    preview.OutputFolder = options.OutputDir;
    preview.SkipExistingTargets = !options.Overwrite;
    preview.Threads = workers;
    return PrintPreview(PreviewRun(options.Fields, entries, preview), options.Json, out);
  }

  // The journal is on the disk before the first image is touched; a run
  // that cannot keep one does not start.
  std::unique_ptr<TRunJournal> journal;
  if (!options.DataFolder.empty()) {
    try {
      CreateDataFolder();
      journal = TRunJournal::Create(JournalFolder(options.DataFolder), options.OutputDir);
    } catch (const std::exception& e) {
      std::fprintf(err, "Das Journal für \"undo\" kann nicht angelegt werden, es wurde nichts geschrieben: %s\n",
                   e.what());
      return kExitFailed;
    }
  }

  TTagRunOptions runOptions;
  // Borrowed: journal keeps the ownership and outlives the run. It is null when no data folder was
  // given.
  runOptions.Journal = journal.get();
  runOptions.OutputFolder = options.OutputDir;
  runOptions.SkipExistingTargets = !options.Overwrite;
  runOptions.Writers = workers;
  runOptions.Naming = options.Naming;
  runOptions.WholeFiles = options.WholeFiles;
  TCliRunHost host(options, files.size(), err);
  const TTagRunSummary summary = TTagRun(options.Fields, runOptions).Run(entries, host);
  // On a terminal err and out share the screen, so the bar has to be gone before the results are
  // printed.
  host.Report().End();
  std::fprintf(out, "%s\n", BreakdownText(summary).c_str());
  if (const std::string noDates = NoCaptureDateText(summary); !noDates.empty()) std::fprintf(out, "%s\n", noDates.c_str());
  if (summary.SharedSidecars > 0)
    std::fprintf(out, "%s\n", SharedSidecarText(summary.SharedSidecars, summary.SharedExample).c_str());
  // Tested before the host's result and outranks it: the run ends as failed even if no image did.
  // The counts have been printed by then.
  if (summary.JournalFailure) {
    std::fprintf(err, "%s\n", JournalFailureText(summary, static_cast<int>(files.size())).c_str());
    return kExitFailed;
  }
  return host.Failed() ? kExitFailed : kExitOk;
}

}  // namespace kelvane::cli
