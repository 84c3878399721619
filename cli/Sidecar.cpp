#include <unistd.h>

#include <algorithm>
#include <thread>

#include "cli/CliCommands.h"
#include "core/Sidecar.h"

namespace kelvane::cli {

namespace {

const char* const kSidecarFailed = "Die XMP Sidecar-Datei konnte nicht erstellt werden !";

void DrawProgress(std::FILE* err, std::size_t done, std::size_t total) {
  constexpr int kWidth = 30;
  const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
  std::fprintf(err, "\r[%.*s%.*s] %zu/%zu", filled, "##############################", kWidth - filled,
               "------------------------------", done, total);
  std::fflush(err);
}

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

// Each sidecar is flushed to the disk before it replaces the old one: while
// some wait for the disk, others read and format. Two per core, at least four.
unsigned DefaultWorkers() { return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 16u); }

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
