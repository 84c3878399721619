#include "cli/CliCommands.h"
#include "core/Sidecar.h"

namespace kelvane::cli {

namespace {

const char* const kSidecarFailed = "Die XMP Sidecar-Datei konnte nicht erstellt werden !";

// The command line's part in a sidecar run: a line on stderr for every image
// whose sidecar failed, in file order, and the progress bar on a terminal.
class TCliSidecarHost : public ISidecarRunHost {
public:
  TCliSidecarHost(bool progress, std::size_t total, std::FILE* err) : FProgress(progress), FTotal(total), FErr(err) {}

  bool MayStart(int) override { return true; }
  void Waiting() override {}
  void ImageDone(const TSidecarResult& result) override {
    if (result.Outcome == TImageOutcome::ioFailed) {
      FFailed = true;
      std::string message;
      try {
        std::rethrow_exception(result.Error);
      } catch (const std::exception& e) {
        message = std::string(kSidecarFailed) + " " + e.what() + ": " + result.Path;
      }
      if (FProgress) std::fprintf(FErr, "\r\033[K");
      std::fprintf(FErr, "%s\n", message.c_str());
    }
    if (FProgress) DrawProgress(FErr, ++FDone, FTotal);
  }
  bool Failed() const { return FFailed; }

private:
  bool FProgress;
  std::size_t FTotal, FDone = 0;
  std::FILE* FErr;
  bool FFailed = false;
};

}  // namespace

int RunSidecar(const TSidecarOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> files = ExpandInputs(options.Inputs);
  std::vector<TTagRunEntry> entries;
  entries.reserve(files.size());
  for (const std::string& file : files) entries.push_back({static_cast<int>(entries.size()), file});
  TSidecarRunOptions runOptions;
  runOptions.OutputFolder = options.OutputDir;
  runOptions.Workers = options.Workers ? options.Workers : DefaultWorkers();
  TCliSidecarHost host(options.Progress, files.size(), err);
  const TSidecarRunSummary summary = TSidecarRun(runOptions).Run(entries, host);
  if (options.Progress) std::fprintf(err, "\r\033[K");
  std::fprintf(out, "%s\n", SidecarBreakdownText(summary).c_str());
  return host.Failed() ? kExitFailed : kExitOk;
}

}  // namespace kelvane::cli
