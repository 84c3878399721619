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

TImageTagger::TImageTagger(TFieldSet fields)
    : FFields(std::move(fields)),
      FNonAscii(FFields.HasNonAscii()),
      FImageFields(FFields, zelk::YearOf(zelk::Date())),
      FData(std::make_unique<zelk::TIPTCData>()) {}

void TImageTagger::Load(const std::string& path) {
  FSource.reset();
  FCaptureDate = 0;
  auto source = std::make_unique<zelk::TSourceFile>(path);
  FData->LoadFromJPEG(*source);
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
    : FDepth(std::max<std::size_t>(depth, 1)), FObserver(observer) {
  threads = std::max(threads, 1u);
  FThreads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this](std::stop_token stop) { Work(stop); });
}

TImageWriter::~TImageWriter() {
  // The writers finish what is waiting, then see the stop request.
  for (std::jthread& thread : FThreads) thread.request_stop();
  FWork.notify_all();
  FThreads.clear();
}

void TImageWriter::Work(std::stop_token stop) {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWork.wait(lock, stop, [this] { return !FWaiting.empty(); });
    if (FWaiting.empty()) return;  // stopped, and nothing left
    const std::shared_ptr<TSlot> slot = FWaiting.front();
    FWaiting.pop_front();
    lock.unlock();
    std::exception_ptr error;
    bool written = false;
    try {
      written = WriteImage(*slot->Data, slot->Source, slot->Target, slot->Opened.get(), FObserver);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot->Data.reset();
    slot->Opened.reset();
    slot->Error = error;
    slot->Outcome = error ? TImageOutcome::ioFailed : written ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged;
    slot->Done = true;
    FDone.notify_all();
  }
}

void TImageWriter::Submit(int index, std::unique_ptr<const zelk::TIPTCData> data, const std::string& source,
                          const std::string& target, std::unique_ptr<zelk::TSourceFile> opened) {
  auto slot = std::make_shared<TSlot>();
  slot->Index = index;
  slot->Data = std::move(data);
  slot->Opened = std::move(opened);
  slot->Source = source;
  slot->Target = target;
  slot->SourceKey = FileKey(source);
  slot->TargetKey = target.empty() ? slot->SourceKey : FileKey(target);
  {
    std::lock_guard lock(FMutex);
    FOrder.push_back(slot);
    FWaiting.push_back(std::move(slot));
  }
  FWork.notify_one();
}

void TImageWriter::Finished(int index, TImageOutcome outcome, std::exception_ptr error) {
  auto slot = std::make_shared<TSlot>();
  slot->Index = index;
  slot->Outcome = outcome;
  slot->Error = std::move(error);
  slot->Done = true;
  std::lock_guard lock(FMutex);
  FOrder.push_back(std::move(slot));
}

std::size_t TImageWriter::InHand() const {
  std::lock_guard lock(FMutex);
  return FOrder.size();
}

bool TImageWriter::Involves(const std::string& path) const {
  const std::string key = FileKey(path);
  std::lock_guard lock(FMutex);
  for (const auto& slot : FOrder)
    if (slot->SourceKey == key || slot->TargetKey == key) return true;
  return false;
}

std::vector<TImageWriter::TResult> TImageWriter::Take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  if (!FOrder.empty() && timeout.count() > 0) FDone.wait_for(lock, timeout, [this] { return FOrder.front()->Done; });
  std::vector<TResult> results;
  while (!FOrder.empty() && FOrder.front()->Done) {
    results.push_back({FOrder.front()->Index, FOrder.front()->Outcome, FOrder.front()->Error});
    FOrder.pop_front();
  }
  return results;
}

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
  const auto takeResults = [&](std::chrono::milliseconds timeout) {
    for (const TImageWriter::TResult& r : writer.Take(timeout)) {
      const TTagRunEntry& entry = entries[static_cast<std::size_t>(r.Index)];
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
    }
  };
  const auto finishAll = [&] {
    while (writer.InHand() > 0) {
      takeResults(std::chrono::milliseconds(50));
      if (writer.InHand() > 0) host.Waiting();
    }
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    takeResults(std::chrono::milliseconds(0));
    if (!host.MayStart(static_cast<int>(i))) {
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
    while (writer.Full()) {
      takeResults(std::chrono::milliseconds(50));
      host.Waiting();
    }
    // The image stays open from its load, so its headers are read once.
    std::unique_ptr<zelk::TSourceFile> opened = tagger.TakeSource();
    writer.Submit(slot, tagger.TakeData(), path, target, std::move(opened));
  }
  finishAll();
  return summary;
}

}  // namespace kelvane
