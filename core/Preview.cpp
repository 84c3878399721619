#include "core/Preview.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "core/IptcCharset.h"
#include "exif/base/DateTime.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {

// The fields the run writes, and the two datasets it adds by itself (the
// character-set declaration, the record version), as an image holds them.
std::vector<TFieldValues> ValuesOf(const zelk::TIPTCData& data) {
  TFieldSet f;
  try {
    f = ReadFieldSet(data);
  } catch (const EIptcCharsetError&) {
    // A declared set Kelvane cannot read stops the run only where it would
    // convert the image's texts (non-ASCII fields), which Apply raises as
    // the run does; otherwise the values are shown as their bytes.
    zelk::TIPTCData undeclared;
    undeclared.Assign(&data);
    undeclared.Sections(1).SetStringValue(zelk::iptc1::CodedCharacterSet, "");
    f = ReadFieldSet(undeclared);
  }
  const zelk::TIPTCTag* version = data.Sections(2).Find(zelk::iptc2::RecordVersion);
  const TIptcCharset charset = TIptcCharset::Of(data);
  std::vector<std::string> declaration;
  if (charset.Kind() != TIptcCharset::TKind::ckUndeclared) declaration.push_back(charset.Name());
  std::vector<TFieldValues> values = FieldValues(f);
  values.push_back({"Zeichensatz", "1:90", declaration});
  values.push_back({"Datensatzversion", "2:0",
                    version ? std::vector<std::string>{version->GetAsString()} : std::vector<std::string>{}});
  return values;
}

// One image as the run takes it (TTagRun::Run): a copy's existing target
// first, then the read and the field set, then the write's own checks.
TImagePreview PreviewImage(TImageTagger& tagger, const TFieldSet& fields, const TTagRunEntry& entry,
                           const TPreviewOptions& options) {
  TImagePreview image;
  image.Index = entry.Index;
  image.Path = entry.Path;
  // A raw file's run writes its sidecar: that is the target, in place too.
  const bool raw = IsRawFileName(entry.Path);
  if (raw) {
    if (fields.Xmp == TXmpWriting::xwNone) {
      image.TargetPlan = TTargetPlan::tpSkipped;
      image.Note = "Rohdatei: ohne XMP bleibt ihre XMP-Datei, wie sie ist";
      return image;
    }
    image.Target = RawSidecarTarget(entry.Path, options.OutputFolder, options.Naming);
  } else if (options.OutputFolder) {
    image.Target = CopyTarget(entry.Path, *options.OutputFolder);
  }
  const bool targetExists = (!raw || options.OutputFolder) && !image.Target.empty() && FileExists(image.Target);
  if (targetExists && options.SkipExistingTargets) {
    image.TargetPlan = TTargetPlan::tpSkipped;
    return image;
  }
  if (targetExists) image.TargetPlan = options.OverwriteAsked ? TTargetPlan::tpAsked : TTargetPlan::tpReplaced;
  try {
    std::vector<TFieldValues> before;
    try {
      tagger.Load(entry.Path);
      before = ValuesOf(tagger.Data());
    } catch (const std::exception&) {
      image.ReadError = true;
      throw;
    }
    try {
      tagger.Apply();
    } catch (const EXmpPacketTooLarge&) {
      throw;  // the run refuses the write, not the read
    } catch (const std::exception&) {
      image.ReadError = true;
      throw;
    }
    const std::vector<TFieldValues> after = ValuesOf(tagger.Data());
    // A raw file has no IIM data: only its sidecar's XMP changes.
    for (std::size_t i = 0; i < before.size() && !tagger.IsRaw(); ++i) {
      if (before[i].Values == after[i].Values) continue;
      const TChangeKind kind = before[i].Values.empty() ? TChangeKind::ckAdded
                               : after[i].Values.empty() ? TChangeKind::ckRemoved
                                                         : TChangeKind::ckReplaced;
      image.Changes.push_back({before[i].Field, before[i].Dataset, before[i].Values, after[i].Values, kind});
    }
    // The XMP and Exif values that change with them.
    for (const TMappedChange& c : tagger.Plan().Changes) {
      const TChangeKind kind = c.Old.empty() ? TChangeKind::ckAdded
                               : c.New.empty() ? TChangeKind::ckRemoved
                                               : TChangeKind::ckReplaced;
      image.Changes.push_back({c.Row->Label, c.Target == TChangeTarget::ctXmp ? c.Row->XmpName : c.Row->ExifName,
                               c.Old, c.New, kind, c.Target});
    }
    image.Note = tagger.Plan().Note;
    const std::unique_ptr<zelk::TSourceFile> source = tagger.TakeSource();
    if (tagger.IsRaw()) {
      zelk::RefuseNonRegularTarget(image.Target, image.Target);
      image.Writes = tagger.SidecarWouldWrite(image.Target);
    } else {
      image.Writes = WouldWriteImage(tagger.Data(), tagger.Plan().Edit, entry.Path, image.Target, source.get());
    }
  } catch (const std::exception& e) {
    image.Changes.clear();
    image.Note.clear();
    image.Error = e.what();
  }
  // Nothing is written: the image is closed at once (its data object is
  // loaded afresh by the next image).
  tagger.TakeSource();
  return image;
}

}  // namespace

bool TImagePreview::TakesValues() const {
  return std::any_of(Changes.begin(), Changes.end(), [](const TFieldChange& c) {
    // The record version and the declaration are the run's own additions.
    const bool own = std::string_view(c.Dataset) == "1:90" || std::string_view(c.Dataset) == "2:0";
    return !own && c.Kind != TChangeKind::ckAdded;
  });
}

int TRunPreview::TakingValues() const {
  return static_cast<int>(std::count_if(Images.begin(), Images.end(), [](const auto& i) { return i.TakesValues(); }));
}

const char* ChangeTargetText(TChangeTarget target) {
  switch (target) {
    case TChangeTarget::ctIptc: return "IPTC";
    case TChangeTarget::ctXmp: return "XMP";
    case TChangeTarget::ctExif: return "Exif";
  }
  return "";
}

const char* ChangeKindText(TChangeKind kind) {
  switch (kind) {
    case TChangeKind::ckAdded: return "neu";
    case TChangeKind::ckReplaced: return "ersetzt";
    case TChangeKind::ckRemoved: return "entfernt";
  }
  return "";
}

int SkippedImages(const TRunPreview& preview) {
  return static_cast<int>(std::count_if(preview.Images.begin(), preview.Images.end(),
                                        [](const TImagePreview& i) { return i.TargetPlan == TTargetPlan::tpSkipped; }));
}

int FailingImages(const TRunPreview& preview) {
  return static_cast<int>(std::count_if(preview.Images.begin(), preview.Images.end(),
                                        [](const TImagePreview& i) { return !i.Error.empty(); }));
}

TRunPreview PreviewRun(const TFieldSet& fields, const std::vector<TTagRunEntry>& entries,
                       const TPreviewOptions& options) {
  const unsigned threads = options.Threads;
  std::vector<TImagePreview> images(entries.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    TImageTagger tagger(fields, options.Naming);
    for (std::size_t i = next++; i < entries.size(); i = next++)
      images[i] = PreviewImage(tagger, fields, entries[i], options);
  };
  {
    const unsigned count = static_cast<unsigned>(std::clamp<std::size_t>(entries.size(), 1, std::max(threads, 1u)));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
    work();
  }
  TRunPreview preview;
  preview.Total = static_cast<int>(entries.size());
  for (TImagePreview& image : images) {
    if (!image.Writes && image.Error.empty() && image.TargetPlan != TTargetPlan::tpSkipped) ++preview.Unchanged;
    else preview.Images.push_back(std::move(image));
  }
  return preview;
}

}  // namespace kelvane
