#include "core/TagRun.h"

#include <algorithm>
#include <filesystem>

#include "core/IptcCharset.h"
#include "fs/eFileTools.h"

namespace kelvane {

bool WriteImage(const zelk::TIPTCData& data, const std::string& source, const std::string& target,
                zelk::TSourceFile* opened, zelk::IRewriteObserver* observer) {
  std::optional<zelk::TSourceFile> reopened;
  zelk::TSourceFile& file = opened && opened->FileName() == source ? *opened : reopened.emplace(source);
  if (target.empty() || target == source) return data.SaveToJPEG(file, observer);
  return data.SaveToJPEG(file, target, observer);
}

bool WouldWriteImage(const zelk::TIPTCData& data, const std::string& source, const std::string& target,
                     zelk::TSourceFile* opened) {
  std::optional<zelk::TSourceFile> reopened;
  zelk::TSourceFile& file = opened && opened->FileName() == source ? *opened : reopened.emplace(source);
  return data.WouldSaveToJPEG(file, target == source ? std::string() : target);
}

TImageTagger::TImageTagger(TFieldSet fields)
    : FFields(std::move(fields)),
      FNonAscii(FFields.HasNonAscii()),
      FImageFields(FFields, zelk::YearOf(zelk::Date())),
      FData(std::make_unique<zelk::TIPTCData>()) {}

void LoadIptcData(zelk::TIPTCData& data, zelk::TStream& jpeg) {
  try {
    data.LoadFromJPEG(jpeg);
  } catch (const zelk::EUnreadableIPTCData& e) {
    throw EIptcUnreadable(zelk::Format("IPTC-Daten ab Byte %lld nicht lesbar", static_cast<long long>(e.Offset())));
  }
}

void TImageTagger::Load(const std::string& path) {
  FSource.reset();
  FCaptureDate = 0;
  auto source = std::make_unique<zelk::TSourceFile>(path);
  LoadIptcData(*FData, *source);
  if (FImageFields.NeedsCaptureDate()) {
    // The headers are in memory from the IPTC load: no second read.
    source->SetPosition(0);
    FCaptureDate = ReadCaptureDate(*source);
  }
  FSource = std::move(source);
}

void TImageTagger::Apply() {
  ApplyFieldSet(*FData, FImageFields.NeedsCaptureDate() ? FImageFields.For(FCaptureDate) : FFields, FNonAscii);
}

void TImageTagger::Save(const std::string& path) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  WriteImage(*FData, path, {}, source.get());
}

void TImageTagger::SaveCopy(const std::string& sourcePath, const std::string& target) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  WriteImage(*FData, sourcePath, target, source.get());
}

std::unique_ptr<zelk::TIPTCData> TImageTagger::TakeData() {
  FSource.reset();
  return std::exchange(FData, std::make_unique<zelk::TIPTCData>());
}

// ------------------------------------------------------------ TImageWriter

TImageWriter::TImageWriter(unsigned threads, std::size_t depth, zelk::IRewriteObserver* observer)
    : FObserver(observer), FWork(threads, depth) {}

void TImageWriter::Submit(int index, std::unique_ptr<const zelk::TIPTCData> data, const std::string& source,
                          const std::string& target, std::unique_ptr<zelk::TSourceFile> opened) {
  std::vector<std::string> keys{FileKey(source)};
  if (!target.empty()) keys.push_back(FileKey(target));
  // The job is held by a std::function, which copies: the image's data and
  // its open file are shared with it and go when the job is done.
  FWork.Submit(
      [index, source, target, observer = FObserver, data = std::shared_ptr<const zelk::TIPTCData>(std::move(data)),
       opened = std::shared_ptr<zelk::TSourceFile>(std::move(opened))]() -> TResult {
        try {
          const bool written = WriteImage(*data, source, target, opened.get(), observer);
          return {index, written ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged, nullptr};
        } catch (...) {
          return {index, TImageOutcome::ioFailed, std::current_exception()};
        }
      },
      std::move(keys));
}

void TImageWriter::Finished(int index, TImageOutcome outcome, std::exception_ptr error) {
  FWork.Finished({index, outcome, std::move(error)});
}

bool TImageWriter::Involves(const std::string& path) const { return FWork.Involves(FileKey(path)); }

std::string FileKey(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// -------------------------------------------------------------- TTagRun

EImageFailure::EImageFailure(const std::string& message, const std::string& path)
    : zelk::Exception(message + "\n" + path), FPath(path) {}

std::string CopyTarget(const std::string& source, const std::string& folder) {
  return AddBackslash(folder) + GetFileNameFromPath(source);
}

std::string ClosingText(const TTagRunSummary& summary, int total) {
  if (summary.JournalFailure) return JournalFailureText(summary, total);
  std::string text = summary.Stopped
                         ? zelk::Format("Abgebrochen: Es wurden %d von %d Dateien bearbeitet.", summary.Counter, total)
                         : zelk::Format("Es wurden %d Dateien bearbeitet.", summary.Counter);
  if (summary.NoCaptureDate > 0) text += "\n" + NoCaptureDateText(summary);
  return text;
}

std::string NoCaptureDateText(const TTagRunSummary& summary) {
  if (summary.NoCaptureDate == 0) return {};
  return zelk::Format(summary.NoCaptureDate == 1 ? "%d Datei hatte kein Exif-Aufnahmedatum; "
                                                 : "%d Dateien hatten kein Exif-Aufnahmedatum; ",
                      summary.NoCaptureDate) +
         "dort galt das angegebene Aufnahmedatum (ohne Datum beim Jahr das laufende Jahr).";
}

std::string JournalFailureText(const TTagRunSummary& summary, int total) {
  if (!summary.JournalFailure) return {};
  std::string text = *summary.JournalFailure;
  text += '\n';
  text += zelk::Format("%d von %d Dateien wurden nicht bearbeitet.", total - summary.Counter, total);
  return text;
}

std::string BreakdownText(const TTagRunSummary& summary) {
  return zelk::Format(summary.Counter == 1 ? "Es wurde %d Datei bearbeitet: " : "Es wurden %d Dateien bearbeitet: ",
                      summary.Counter) +
         zelk::Format("%d geschrieben, %d unverändert, %d übersprungen, %d fehlgeschlagen.", summary.Written,
                      summary.Unchanged, summary.Declined, summary.Failed);
}

TTagRun::TTagRun(TFieldSet fields, TTagRunOptions options)
    : FFields(std::move(fields)), FOptions(std::move(options)) {}

TTagRunSummary TTagRun::Run(const std::vector<TTagRunEntry>& entries, ITagRunHost& host) {
  TTagRunSummary summary;
  TImageTagger tagger(FFields);
  TImageWriter writer(FOptions.Writers, 2 * std::max(FOptions.Writers, 1u), FOptions.Journal);
  std::vector<std::string> targets(entries.size());
  std::vector<char> noCaptureDate(entries.size());
  const auto journalFailed = [&] {
    if (FOptions.Journal && !summary.JournalFailure) summary.JournalFailure = FOptions.Journal->Failure();
    return summary.JournalFailure.has_value();
  };
  const auto report = [&](const TImageWriter::TResult& r) {
    const TTagRunEntry& entry = entries[static_cast<std::size_t>(r.Index)];
    if (r.Outcome == TImageOutcome::ioFailed && r.Error) {
      // An image whose record the journal could not take was not touched:
      // the failure is the journal's, which ends the run, not the image's.
      try {
        std::rethrow_exception(r.Error);
      } catch (const EJournalFailure& e) {
        if (!summary.JournalFailure) summary.JournalFailure = e.what();
        return;
      } catch (...) {
      }
    }
    ++summary.Counter;
    switch (r.Outcome) {
      case TImageOutcome::ioWritten: ++summary.Written; break;
      case TImageOutcome::ioUnchanged: ++summary.Unchanged; break;
      case TImageOutcome::ioDeclined: ++summary.Declined; break;
      case TImageOutcome::ioFailed: ++summary.Failed; break;
    }
    // An image that was not written has no date to tell about.
    const bool noDate = noCaptureDate[static_cast<std::size_t>(r.Index)] != 0 && r.Outcome != TImageOutcome::ioFailed;
    if (noDate) ++summary.NoCaptureDate;
    host.ImageDone({entry.Index, entry.Path, targets[static_cast<std::size_t>(r.Index)], r.Outcome, r.Error, noDate});
  };
  const auto waiting = [&] { host.Waiting(); };
  const auto finishAll = [&] { writer.Drain(report, waiting); };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const TImageWriter::TResult& r : writer.Take()) report(r);
    if (journalFailed() || !host.MayStart(static_cast<int>(i))) {
      summary.Stopped = true;
      break;
    }
    const int slot = static_cast<int>(i);
    const std::string& path = entries[i].Path;
    std::string& target = targets[i];
    if (FOptions.OutputFolder) target = CopyTarget(path, *FOptions.OutputFolder);
    // Is the copy's target there (once the writes in hand that make it are done)?
    const auto targetExists = [&] {
      if (writer.Involves(target)) finishAll();
      return FileExists(target);
    };
    if (!target.empty() && FOptions.SkipExistingTargets && targetExists()) {
      writer.Finished(slot, TImageOutcome::ioDeclined);
      continue;
    }
    // The same file twice: the second reads what the first wrote.
    if (writer.Involves(path)) finishAll();
    try {
      tagger.Load(path);
      tagger.Apply();
      noCaptureDate[i] = tagger.NoCaptureDate();
    } catch (const EIptcCharsetError&) {
      // Texts that cannot be read are not overwritten with garbled ones:
      // the image fails as a write does, whatever the read policy.
      writer.Finished(slot, TImageOutcome::ioFailed, std::current_exception());
      continue;
    } catch (const std::exception& e) {
      if (FOptions.ReadFailureEndsRun) {
        finishAll();
        throw EImageFailure(e.what(), path);
      }
      writer.Finished(slot, TImageOutcome::ioFailed, std::current_exception());
      continue;
    }
    if (!target.empty() && !FOptions.SkipExistingTargets && targetExists()) {
      // The question comes after everything before it was reported.
      finishAll();
      if (!host.MayOverwrite(path, target)) {
        writer.Finished(slot, TImageOutcome::ioDeclined);
        continue;
      }
    }
    writer.WaitForRoom(report, waiting);
    // The image stays open from its load, so its headers are read once.
    std::unique_ptr<zelk::TSourceFile> opened = tagger.TakeSource();
    writer.Submit(slot, tagger.TakeData(), path, target, std::move(opened));
  }
  finishAll();
  if (journalFailed()) summary.Stopped = true;
  return summary;
}

}  // namespace kelvane
