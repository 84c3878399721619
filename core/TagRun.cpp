#include "core/TagRun.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <tuple>

#include "core/Counts.h"
#include "core/IptcCharset.h"
#include "core/Sidecar.h"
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

TImageTagger::TImageTagger(TFieldSet fields, TSidecarNaming naming)
    : FFields(std::move(fields)),
      FNonAscii(FFields.HasNonAscii()),
      FImageFields(FFields, zelk::YearOf(zelk::Date()), zelk::DateOf(zelk::Date())),
      FData(std::make_unique<zelk::TIPTCData>()),
      FNaming(naming) {}

std::string RawSidecarTarget(const std::string& source, const std::optional<std::string>& folder,
                             TSidecarNaming naming) {
  if (folder) return SidecarNameFor(CopyTarget(source, *folder), naming);
  return SidecarTarget(source, naming);
}

namespace {

// More than any sidecar holds; a larger file is not taken for one.
constexpr std::int64_t kMaxRawSidecarSize = 64 * 1024 * 1024;

// Whether the file holds exactly content; false when it cannot be read.
bool HoldsContent(zelk::TSourceFile& file, const std::string& content) {
  return file.GetSize() == static_cast<std::int64_t>(content.size()) &&
         file.Holds(0, std::as_bytes(std::span(content)));
}

bool FileHoldsContent(const std::string& fileName, const std::string& content) {
  try {
    zelk::TSourceFile file(fileName);
    return HoldsContent(file, content);
  } catch (const zelk::EStreamError&) {
    return false;
  }
}

// A raw file's sidecar content to target, unless target holds it already:
// true when written. existing is the sidecar read beside the raw; it is the
// file replaced (in place, for the journal) when target is that file.
bool WriteRawSidecar(const std::string& target, const std::string& content, zelk::TSourceFile* existing,
                     zelk::TSourceFile& raw, zelk::IRewriteObserver* observer) {
  zelk::TSourceFile* inPlace = existing && FileKey(existing->FileName()) == FileKey(target) ? existing : nullptr;
  if (inPlace ? HoldsContent(*inPlace, content) : FileHoldsContent(target, content)) {
    // Nothing to write; what a killed earlier write left beside it goes.
    zelk::RemoveStaleTempFile(target);
    return false;
  }
  WriteSidecarFile(target, content, inPlace, raw, observer);
  return true;
}

}  // namespace

void TImageTagger::LoadRaw(const std::string& path) {
  // The raw file is opened, not read: its write names it to the journal,
  // and a raw that is not there fails here.
  auto source = std::make_unique<zelk::TSourceFile>(path);
  FData = std::make_unique<zelk::TIPTCData>();
  const bool needsDate = FImageFields.NeedsCaptureDate();
  if (std::optional<std::string> existing = ExistingSidecar(path, FNaming)) {
    // Read through no link: the write would refuse it anyway.
    auto file = std::make_shared<zelk::TSourceFile>(*existing, /*followLink=*/false);
    if (file->GetSize() > kMaxRawSidecarSize) throw EUnreadableSidecar(*existing);
    std::string bytes(static_cast<std::size_t>(file->GetSize()), '\0');
    file->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    FRawPacket = ParseSidecar(bytes, *existing);
    FRawSidecar = *existing;
    FRawSidecarFile = std::move(file);
  }
  if (!FRawPacket || needsDate) {
    auto exif = std::make_unique<zelk::TExifData>();
    bool loaded = false;
    try {
      loaded = LoadRawExif(*exif, path, source->Handle());
    } catch (const std::exception&) {
      // As for a JPEG: Exif data that cannot be read fail the image only
      // where its capture date is needed.
      if (needsDate) throw;
      exif->Clear(true);
    }
    if (needsDate && loaded) FCaptureDate = exif->GetDateTimeOriginal();
    if (!FRawPacket) {
      // A new sidecar: the raw's Exif mirrored as the sidecar command does.
      exif->SetUpdatePolicy(zelk::upAlwaysWrite);
      BringPacketUpToDate(*exif);
      FRawPacket = ParseSidecar(exif->XMPPacket().XMLText(), SidecarNameFor(path, FNaming));
    }
  }
  // The fields the sidecar holds stand where a JPEG's IIM data stand.
  SeedFromPacket(*FData, *FRawPacket);
  FSource = std::move(source);
}

void TImageTagger::ApplyRaw() {
  // The sidecar's fields stand in Data(): placeholders and added keywords
  // work on them as on a JPEG's IIM data.
  const TFieldSet& applied = ImageFieldSet();
  const bool nonAscii = FNonAscii || (&applied != &FFields && applied.HasNonAscii());
  ApplyFieldSet(*FData, applied, nonAscii);
  TSidecarPlan plan = PlanSidecar(applied, *FData, *FRawPacket);
  FPlan.Changes = std::move(plan.Changes);
  if (FRawSidecar.empty()) {
    FSidecarContent = FormatPacketText(FRawPacket->XMLText());
  } else if (plan.Changed) {
    // An existing sidecar keeps its own form: only the changed properties differ.
    FSidecarContent = FRawPacket->XMLText();
  } else {
    FSidecarContent.assign(static_cast<std::size_t>(FRawSidecarFile->GetSize()), '\0');
    FRawSidecarFile->SetPosition(0);
    FRawSidecarFile->ReadBuffer(FSidecarContent.data(), static_cast<std::int64_t>(FSidecarContent.size()));
  }
}

bool TImageTagger::SidecarWouldWrite(const std::string& target) const {
  if (FRawSidecarFile && FileKey(target) == FileKey(FRawSidecar))
    return !HoldsContent(*FRawSidecarFile, FSidecarContent);
  return !FileHoldsContent(target, FSidecarContent);
}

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
  FPath = path;
  FRaw = IsRawFileName(path);
  FRawSidecar.clear();
  FRawSidecarFile.reset();
  FRawPacket.reset();
  FSidecarContent.clear();
  if (FRaw) {
    FSegments = TPictureSegments();
    LoadRaw(path);
    return;
  }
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

const TFieldSet& TImageTagger::ImageFieldSet() {
  const TFieldSet* fields = &FFields;
  if (FImageFields.PerImage()) {
    // The image's own date created, before the field set replaces it.
    const zelk::TDateTime imageDate =
        FImageFields.NeedsCaptureDate() && FCaptureDate == 0 ? FData->GetDateCreated() : 0;
    fields = &FImageFields.For(FCaptureDate, imageDate, FPath);
  }
  // Keywords added to those the picture shows: where XMP holds them (IIM
  // without them, or in step with it), the packet's are the ones kept.
  if (!fields->AddKeywords || !fields->Keywords || !FSegments.Xmp || fields->Xmp == TXmpWriting::xwNone)
    return *fields;
  const std::unique_ptr<zelk::TXMPPacket> packet = ParseXmpSegment(*FSegments.Xmp);
  if (!packet) return *fields;
  const TFieldMapping& keywords = FieldMappingOf(zelk::iptc2::Keywords);
  try {
    for (const TReconciledValue& value : Reconcile(*FData, FSegments.Sync(), packet.get())) {
      if (value.Row != &keywords || value.Source != TValueSource::vsXmp) continue;
      FResolved = *fields;
      FResolved.Keywords = AddedList(value.Values, *fields->Keywords);
      FResolved.AddKeywords = false;
      return FResolved;
    }
  } catch (const EIptcCharsetError&) {
    // The IIM texts cannot be read: the run fails the image where it would
    // convert them, and otherwise adds to the IIM keywords as they are.
  }
  return *fields;
}

void TImageTagger::Apply() {
  if (FRaw) {
    ApplyRaw();
    return;
  }
  const TFieldSet& applied = ImageFieldSet();
  // Placeholders and keywords taken from the picture may bring non-ASCII
  // texts the run's fields do not have.
  const bool nonAscii = FNonAscii || (&applied != &FFields && applied.HasNonAscii());
  ApplyFieldSet(*FData, applied, nonAscii);
  FPlan = PlanMetadata(applied, *FData, FSegments, FExif.get());
}

void TImageTagger::Save(const std::string& path) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  if (FRaw) {
    SaveSidecar(RawSidecarTarget(path, std::nullopt, FNaming), *source);
    return;
  }
  WriteImage(*FData, FPlan.Edit, path, {}, source.get());
}

void TImageTagger::SaveCopy(const std::string& sourcePath, const std::string& target) {
  const std::unique_ptr<zelk::TSourceFile> source = std::move(FSource);
  if (FRaw) {
    // The copy of a raw file is its sidecar beside where the copy would be.
    SaveSidecar(SidecarNameFor(target, FNaming), *source);
    return;
  }
  WriteImage(*FData, FPlan.Edit, sourcePath, target, source.get());
}

void TImageTagger::SaveSidecar(const std::string& target, zelk::TSourceFile& raw) {
  WriteRawSidecar(target, FSidecarContent, FRawSidecarFile.get(), raw, nullptr);
}

TImageUpdate TImageTagger::TakeData() {
  FSource.reset();
  FExif.reset();
  TImageUpdate update{std::exchange(FData, std::make_unique<zelk::TIPTCData>()),
                      std::exchange(FPlan, TMetadataPlan()).Edit, std::nullopt};
  if (FRaw) {
    update.Sidecar =
        TSidecarUpdate{std::exchange(FSidecarContent, std::string()), std::exchange(FRawSidecarFile, nullptr)};
    FRawPacket.reset();
  }
  return update;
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
      [index, source, target, observer = FObserver,
       data = std::shared_ptr<const zelk::TIPTCData>(std::move(update.Iptc)),
       edit = std::make_shared<const zelk::TJPEGMetadataEdit>(std::move(update.Edit)),
       sidecar = std::make_shared<const std::optional<TSidecarUpdate>>(std::move(update.Sidecar)),
       opened = std::shared_ptr<zelk::TSourceFile>(std::move(opened))]() -> TResult {
        try {
          if (*sidecar) {
            // A raw file: its sidecar at target, the raw itself untouched.
            const TSidecarUpdate& update = **sidecar;
            std::optional<zelk::TSourceFile> reopened;
            zelk::TSourceFile& raw = opened ? *opened : reopened.emplace(source);
            const bool written = WriteRawSidecar(target, update.Content, update.Existing.get(), raw, observer);
            return {index, written ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged, nullptr};
          }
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
  if (summary.SharedSidecars > 0) {
    text += '\n';
    text += SharedSidecarText(summary.SharedSidecars, summary.SharedExample);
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
  TImageTagger tagger(FFields, FOptions.Naming);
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
    const bool raw = IsRawFileName(path);
    if (raw) {
      // A raw file is tagged through its sidecar; IIM alone (--no-xmp) has
      // no place in it.
      if (FFields.Xmp == TXmpWriting::xwNone) {
        writer.Finished(slot, TImageOutcome::ioDeclined);
        continue;
      }
      target = RawSidecarTarget(path, FOptions.OutputFolder, FOptions.Naming);
      // The same sidecar named twice: the second reads what the first wrote.
      if (writer.Involves(target)) finishAll();
    } else if (FOptions.OutputFolder) {
      target = CopyTarget(path, *FOptions.OutputFolder);
    }
    // Is the copy's target there (once the writes in hand that make it are done)?
    const auto targetExists = [&] {
      if (writer.Involves(target)) finishAll();
      return FileExists(target);
    };
    const bool copy = !target.empty() && (!raw || FOptions.OutputFolder);
    if (copy && FOptions.SkipExistingTargets && targetExists()) {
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
    if (copy && !FOptions.SkipExistingTargets && targetExists()) {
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
  if (!FOptions.OutputFolder) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const TTagRunEntry& entry : entries) paths.push_back(entry.Path);
    std::tie(summary.SharedSidecars, summary.SharedExample) = SharedSidecars(paths, FOptions.Naming);
  }
  return summary;
}

}  // namespace kelvane
