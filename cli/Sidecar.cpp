#include "cli/CliCommands.h"
#include "core/Sidecar.h"

namespace kelvane::cli {

namespace {

const char* const kSidecarFailed = "Die XMP Sidecar-Datei konnte nicht erstellt werden !";

// The command line's part in a sidecar run: a line on stderr for every image
// whose sidecar failed, in file order, and the progress bar on a terminal.
class TCliSidecarHost : public ISidecarRunHost {
public:
  TCliSidecarHost(bool progress, std::size_t total, std::FILE* err) : FReport(progress, total, err) {}

  bool MayStart(int) override { return true; }
  void Waiting() override {}
  void ImageDone(const TSidecarResult& result) override {
    if (result.Outcome == TImageOutcome::ioFailed) {
      FFailed = true;
      FReport.Line(std::string(kSidecarFailed) + " " + ErrorText(result.Error) + ": " + result.Path);
    }
    FReport.Step();
  }
  bool Failed() const { return FFailed; }
  TProgressReport& Report() { return FReport; }

private:
  TProgressReport FReport;
  bool FFailed = false;
};

}  // namespace

int RunSidecar(const TSidecarOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> files = ExpandInputs(options.Inputs, options.JpegOnly);
  const std::vector<TTagRunEntry> entries = RunEntries(files);
  TSidecarRunOptions runOptions;
  runOptions.OutputFolder = options.OutputDir;
  runOptions.Naming = options.Naming;
  runOptions.Workers = options.Workers ? options.Workers : DefaultWorkers();
  TCliSidecarHost host(options.Progress, files.size(), err);
  const TSidecarRunSummary summary = TSidecarRun(runOptions).Run(entries, host);
  host.Report().End();
  std::fprintf(out, "%s\n", SidecarBreakdownText(summary).c_str());
  return host.Failed() ? kExitFailed : kExitOk;
}

}  // namespace kelvane::cli
