#include "core/TagRun.h"

#include <algorithm>
#include <filesystem>

#include "core/Counts.h"
#include "core/IptcCharset.h"
#include "fs/eFileTools.h"

namespace kelvane {

bool WriteImage(const zelk::TIPTCData& data, const zelk::TJPEGMetadataEdit& edit, const std::string& source,
                const std::string& target, zelk::TSourceFile* opened, zelk::IRewriteObserver* observer,
                zelk::TWriteKind* kind) {
  std::optional<zelk::TSourceFile> reopened;
  zelk::TSourceFile& file = opened && opened->FileName() == source ? *opened : reopened.emplace(source);
  return data.SaveToJPEG(file, target == source ? std::string() : target, edit, observer, kind);
}

bool WriteImage(const zelk::TIPTCData& data, const std::string& source, const std::string& target,
                zelk::TSourceFile* opened, zelk::IRewriteObserver* observer) {
  return WriteImage(data, zelk::TJPEGMetadataEdit(), source, target, opened, observer);
}

bool WouldWriteImage(const zelk::TIPTCData& data, const zelk::TJPEGMetadataEdit& edit, const std::string& source,
                     const std::string& target, zelk::TSourceFile* opened) {
  std::optional<zelk::TSourceFile> reopened;
  zelk::TSourceFile& file = opened && opened->FileName() == source ? *opened : reopened.emplace(source);
  return data.WouldSaveToJPEG(file, target == source ? std::string() : target, edit);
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

namespace {

// Whether the field set writes a field that has an Exif counterpart.
bool WritesExifCounterparts(const TFieldSet& fields) {
  if (fields.Xmp == TXmpWriting::xwNone) return false;
  for (const TFieldMapping& row : FieldMappings())
    if (row.Exif != TExifCounterpart::ecNone && row.Get(fields)) return true;
  return false;
}

}  // namespace

void TImageTagger::Load(const std::string& path) {
  FSource.reset();
  FExif.reset();
  FPlan = TMetadataPlan();
  FCaptureDate = 0;
  auto source = std::make_unique<zelk::TSourceFile>(path);
  LoadIptcData(*FData, *source);
  // The headers are in memory from the IPTC load: no second read.
  source->SetPosition(0);
  FSegments = FFields.Xmp == TXmpWriting::xwNone && !FImageFields.NeedsCaptureDate() ? TPictureSegments()
                                                                                       : ReadPictureSegments(*source);
  const bool needsDate = FImageFields.NeedsCaptureDate();
  if (FSegments.Exif && (needsDate || WritesExifCounterparts(FFields))) {
    // The Exif block as the sidecar command reads it, so both agree on what
    // a file's capture date is.
    auto exif = std::make_unique<zelk::TExifData>();
    try {
      zelk::TMemoryStream& block = FSegments.Exif->GetData();
      block.SetPosition(0);
      exif->LoadExifBlock(block);
      FExif = std::move(exif);
    } catch (const std::exception&) {
      // Exif data that cannot be read fail the image only where its capture
      // date is needed; otherwise they stay as they are.
      if (needsDate) throw;
    }
  }
  if (needsDate && FExif) FCaptureDate = FExif->GetDateTimeOriginal();
  FSource = std::move(source);
}

void TImageTagger::Apply() {
  if (!FImageFields.NeedsCaptureDate()) {
    ApplyFieldSet(*FData, FFields, FNonAscii);
    FPlan = PlanMetadata(FFields, *FData, FSegments, FExif.get());
    return;
  }
  // The image's own date created, before the field set replaces it.
  const zelk::TDateTime imageDate = FCaptureDate == 0 ? FData->GetDateCreated() : 0;
  const TFieldSet& applied = FImageFields.For(FCaptureDate, imageDate);
  ApplyFieldSet(*FData, applied, FNonAscii);
  FPlan = PlanMetadata(applied, *FData, FSegments, FExif.get());
}

void TImageTagger::Save(const std::string& path) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  WriteImage(*FData, FPlan.Edit, path, {}, source.get());
}

void TImageTagger::SaveCopy(const std::string& sourcePath, const std::string& target) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  WriteImage(*FData, FPlan.Edit, sourcePath, target, source.get());
}

TImageUpdate TImageTagger::TakeData() {
  FSource.reset();
  FExif.reset();
  return {std::exchange(FData, std::make_unique<zelk::TIPTCData>()), std::exchange(FPlan, TMetadataPlan()).Edit};
}

// ------------------------------------------------------------ TImageWriter

TImageWriter::TImageWriter(unsigned threads, std::size_t depth, zelk::IRewriteObserver* observer)
    : FObserver(observer), FWork(threads, depth) {}

void TImageWriter::Submit(int index, TImageUpdate update, const std::string& source, const std::string& target,
                          std::unique_ptr<zelk::TSourceFile> opened) {
  std::vector<std::string> keys{FileKey(source)};
  if (!target.empty()) keys.push_back(FileKey(target));
  // The job is held by a std::function, which copies: the image's data and
  // its open file are shared with it and go when the job is done.
  FWork.Submit(
      [index, source, target, observer = FObserver, data = std::shared_ptr<const zelk::TIPTCData>(std::move(update.Iptc)),
       edit = std::make_shared<const zelk::TJPEGMetadataEdit>(std::move(update.Edit)),
       opened = std::shared_ptr<zelk::TSourceFile>(std::move(opened))]() -> TResult {
        try {
          zelk::TWriteKind kind = zelk::TWriteKind::wkNone;
          const bool written = WriteImage(*data, *edit, source, target, opened.get(), observer, &kind);
          return {index, written ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged, nullptr,
                  kind == zelk::TWriteKind::wkInPlace};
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

namespace {

// "Es wurden 5 Dateien bearbeitet", "Es wurde 1 Datei bearbeitet",
// "Abgebrochen: Es wurden 2 von 5 Dateien bearbeitet".
std::string FilesDone(int counter, std::optional<int> of = std::nullopt) {
  std::string text = counter == 1 ? "Es wurde 1" : "Es wurden " + std::to_string(counter);
  if (of) return "Abgebrochen: " + text + " von " + CountText(*of, "Datei", "Dateien") + " bearbeitet";
  return text + (counter == 1 ? " Datei bearbeitet" : " Dateien bearbeitet");
}

// What an image without capture date took instead, as the closing text
// names it.
const char* StandInText(TDateSource source, const TTagRunSummary& summary) {
  switch (source) {
    case TDateSource::dsImageDate: return "das eigene IPTC-Aufnahmedatum";
    case TDateSource::dsDateField: return "das angegebene Aufnahmedatum";
    default: break;
  }
  if (!summary.YearPlaceholder) return "kein Datum";
  return summary.DateFromExif ? "kein Datum und beim Jahr das laufende Jahr" : "das laufende Jahr";
}

// " (12 davon nur im Dateikopf)" after the count of files written, "" when
// none was written where it lies.
std::string InPlaceText(const TTagRunSummary& summary) {
  if (summary.InPlace == 0) return {};
  return zelk::Format(" (%d davon nur im Dateikopf)", summary.InPlace);
}

}  // namespace

std::string ClosingText(const TTagRunSummary& summary, int total) {
  if (summary.JournalFailure) return JournalFailureText(summary, total);
  std::string text = FilesDone(summary.Counter, summary.Stopped ? std::optional(total) : std::nullopt);
  if (summary.Failed > 0 || summary.Declined > 0) {
    text += ": " + std::to_string(summary.Written) + " geschrieben";
    text += InPlaceText(summary);
    if (summary.Unchanged > 0) text += ", " + std::to_string(summary.Unchanged) + " unverändert";
    if (summary.Declined > 0) text += ", " + std::to_string(summary.Declined) + " übersprungen";
    if (summary.Failed > 0) text += ", " + std::to_string(summary.Failed) + " fehlgeschlagen";
  } else {
    text += InPlaceText(summary);
  }
  text += '.';
  // Appended piece by piece: "\n" + a temporary string inserts at the front
  // of the temporary, which GCC 12 at -O3 warns about (-Wrestrict) wrongly.
  if (summary.NoCaptureDate > 0) {
    text += '\n';
    text += NoCaptureDateText(summary);
  }
  return text;
}

std::string NoCaptureDateText(const TTagRunSummary& summary) {
  if (summary.NoCaptureDate == 0) return {};
  std::string text = summary.NoCaptureDate == 1
                         ? "1 Datei hatte kein Exif-Aufnahmedatum; dort galt "
                         : std::to_string(summary.NoCaptureDate) + " Dateien hatten kein Exif-Aufnahmedatum; dort galt ";
  const std::pair<TDateSource, int> sources[] = {{TDateSource::dsImageDate, summary.FromImageDate},
                                                 {TDateSource::dsDateField, summary.FromDateField},
                                                 {TDateSource::dsNone, summary.WithoutDate}};
  std::vector<std::string> parts;
  for (const auto& [source, count] : sources)
    if (count > 0) parts.push_back(std::string(StandInText(source, summary)));
  if (parts.size() == 1) return text + parts.front() + ".";
  parts.clear();
  for (const auto& [source, count] : sources)
    if (count > 0) parts.push_back("bei " + std::to_string(count) + " " + StandInText(source, summary));
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " und " : ", ") + parts[i];
  return text + ".";
}

std::string NoCaptureDateLine(TDateSource source, bool yearPlaceholder, const std::string& path) {
  switch (source) {
    case TDateSource::dsImageDate: return "Kein Exif-Aufnahmedatum, das eigene IPTC-Aufnahmedatum gilt: " + path;
    case TDateSource::dsDateField: return "Kein Exif-Aufnahmedatum, das angegebene Aufnahmedatum gilt: " + path;
    default: break;
  }
  return std::string(yearPlaceholder ? "Kein Aufnahmedatum im Bild und keines angegeben, beim Jahr gilt das laufende Jahr: "
                                     : "Kein Aufnahmedatum im Bild und keines angegeben: ") +
         path;
}

std::string JournalFailureText(const TTagRunSummary& summary, int total) {
  if (!summary.JournalFailure) return {};
  std::string text = *summary.JournalFailure;
  text += '\n';
  const int left = total - summary.Counter;
  text += zelk::Format(left == 1 ? "%d von %d Dateien wurde nicht bearbeitet." : "%d von %d Dateien wurden nicht bearbeitet.",
                       left, total);
  return text;
}

std::string BreakdownText(const TTagRunSummary& summary) {
  return FilesDone(summary.Counter) +
         zelk::Format(": %d geschrieben%s, %d unverändert, %d übersprungen, %d fehlgeschlagen.", summary.Written,
                      InPlaceText(summary).c_str(), summary.Unchanged, summary.Declined, summary.Failed);
}

TTagRun::TTagRun(TFieldSet fields, TTagRunOptions options)
    : FFields(std::move(fields)), FOptions(std::move(options)) {}

TTagRunSummary TTagRun::Run(const std::vector<TTagRunEntry>& entries, ITagRunHost& host) {
  TTagRunSummary summary;
  summary.YearPlaceholder = UsesYearPlaceholder(FFields);
  summary.DateFromExif = FFields.DateFromExif;
  TImageTagger tagger(FFields);
  // Where the journal records them, files are written where they lie when
  // their new header fits.
  if (FOptions.Journal) FOptions.Journal->AllowPatches(!FOptions.WholeFiles);
  TImageWriter writer(FOptions.Writers, 2 * std::max(FOptions.Writers, 1u), FOptions.Journal);
  std::vector<std::string> targets(entries.size());
  std::vector<char> noCaptureDate(entries.size());
  std::vector<TDateSource> dateSources(entries.size(), TDateSource::dsCapture);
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
      case TImageOutcome::ioWritten:
        ++summary.Written;
        summary.InPlace += r.InPlace ? 1 : 0;
        break;
      case TImageOutcome::ioUnchanged: ++summary.Unchanged; break;
      case TImageOutcome::ioDeclined: ++summary.Declined; break;
      case TImageOutcome::ioFailed: ++summary.Failed; break;
    }
    // An image that was not written has no date to tell about.
    const bool noDate = noCaptureDate[static_cast<std::size_t>(r.Index)] != 0 && r.Outcome != TImageOutcome::ioFailed;
    const TDateSource source = dateSources[static_cast<std::size_t>(r.Index)];
    if (noDate) {
      ++summary.NoCaptureDate;
      switch (source) {
        case TDateSource::dsImageDate: ++summary.FromImageDate; break;
        case TDateSource::dsDateField: ++summary.FromDateField; break;
        default: ++summary.WithoutDate; break;
      }
    }
    host.ImageDone({entry.Index, entry.Path, targets[static_cast<std::size_t>(r.Index)], r.Outcome, r.Error, noDate,
                    source, r.InPlace});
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
      dateSources[i] = tagger.DateSource();
    } catch (const EIptcCharsetError&) {
      // Texts that cannot be read are not overwritten with garbled ones:
      // the image fails as a write does, whatever the read policy.
      writer.Finished(slot, TImageOutcome::ioFailed, std::current_exception());
      continue;
    } catch (const EXmpPacketTooLarge&) {
      // The values do not fit the image's XMP segment: nothing of the image
      // is written, and it fails as a write does.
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
