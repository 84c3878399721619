/*
 * Takes back tag runs with the help of the journals in the data folder. RunUndo either lists the
 * kept runs or undoes one, then names the files it left alone on err and prints the counts on out.
 * RunRecover puts back what an interrupted run left half done; main calls it for its own command
 * and ahead of the others. In both, files that could not be put back make the exit status a
 * failure.
 */
#include <ctime>

#include "cli/CliCommands.h"
#include "core/Counts.h"
#include "core/Journal.h"

namespace kelvane::cli {

int RunUndo(const TUndoOptions& options, std::FILE* out, std::FILE* err) {
  const std::string folder = JournalFolder(options.DataFolder);
  if (options.List) {
    const std::vector<TJournalInfo> runs = ListJournals(folder);
    if (runs.empty()) std::fprintf(out, "%s\n", kNothingToUndo);
    for (const TJournalInfo& run : runs) {
      char when[32] = "";
      const std::time_t created = static_cast<std::time_t>(run.Created);
      // If the time cannot be converted, when keeps its empty text and the run is listed without a
      // date.
      if (std::tm local{}; ::localtime_r(&created, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
      // An output folder means that the run made copies; otherwise the images were changed in
      // place, and the folder is named when there is one.
      const std::string where = run.OutputFolder ? "Kopien in " + *run.OutputFolder
                                : run.Folder.empty() ? std::string("am Ort")
                                                     : "am Ort in " + run.Folder;
      std::fprintf(out, "Lauf %d  %s  %s  %s\n", run.Number, when, CountText(run.Files, "Datei", "Dateien").c_str(),
                   where.c_str());
    }
    return kExitOk;
  }
  TUndoReport report;
  try {
    report = UndoRun(folder, options.Run);
  } catch (const EJournalError& e) {
    std::fprintf(err, "%s\n", e.what());
    return kExitFailed;
  }
  for (const std::string& file : report.ChangedSince)
    std::fprintf(err, "Seit dem Lauf geändert, nicht angetastet: %s\n", file.c_str());
  for (const auto& [file, reason] : report.Failed)
    std::fprintf(err, "Nicht zurückgenommen: %s: %s\n", reason.c_str(), file.c_str());
  std::fprintf(out, "Lauf %d rückgängig gemacht: %s wiederhergestellt, %s entfernt, %zu seitdem geändert, %zu fehlgeschlagen.\n",
               report.Number, CountText(static_cast<long long>(report.Restored.size()), "Datei", "Dateien").c_str(),
               CountText(static_cast<long long>(report.Removed.size()), "Kopie", "Kopien").c_str(),
               report.ChangedSince.size(), report.Failed.size());
  if (const std::string kept = UndoKeptText(report); !kept.empty()) std::fprintf(err, "%s\n", kept.c_str());
  // A file left alone because it was changed since the run counts against success too.
  return report.ChangedSince.empty() && report.Failed.empty() && report.Retired ? kExitOk : kExitFailed;
}

// onDemand is true for the recover command. Otherwise nothing is written to out, so that the
// output of the command that follows, such as JSON, starts with its own data.
int RunRecover(const std::string& dataFolder, bool onDemand, std::FILE* out, std::FILE* err) {
  TRecoveryReport report;
  try {
    report = RecoverRuns(JournalFolder(dataFolder));
  } catch (const std::exception& e) {
    std::fprintf(err, "Unterbrochene Läufe konnten nicht wiederhergestellt werden: %s\n", e.what());
    return kExitFailed;
  }
  for (const std::string& line : report.Lines()) std::fprintf(err, "%s\n", line.c_str());
  if (onDemand && report.Empty()) std::fprintf(out, "Es gibt keinen unterbrochenen Lauf, nichts wiederherzustellen.\n");
  return report.LeftAlone.empty() ? kExitOk : kExitFailed;
}

}  // namespace kelvane::cli
