#include "core/Sidecar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <cstdint>
#include <memory>
#include <span>

#include "core/Counts.h"
#include "core/OrderedWork.h"
#include "core/PictureMetadata.h"
#include "exif/base/Utf8.h"
#include "exif/writer/SafeFile.h"
#include "exif/xmp/XMPUtils.h"
#include "exif/xmp/XmlDom.h"
#include "fs/eFileTools.h"

namespace kelvane {

namespace {
// More than any sidecar holds; a larger file is not read as one.
constexpr std::int64_t kMaxSidecarSize = 64 * 1024 * 1024;
}  // namespace

std::string SidecarName(const std::string& imagePath) {
  const std::size_t nameStart = imagePath.rfind(PathDelim) == std::string::npos ? 0 : imagePath.rfind(PathDelim) + 1;
  const std::size_t dot = imagePath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return imagePath + ".xmp";
  return imagePath.substr(0, dot) + ".xmp";
}

std::string SidecarBase(const std::string& imagePath, const std::string& folder) {
  return AddBackslash(folder) + GetFileNameFromPath(imagePath);
}

void BringPacketUpToDate(zelk::TExifData& exif) {
  // Rewrite parses the packet first (a segment that is no packet fails this
  // image; without one it is the default packet), then sets every Exif
  // property with an XMP counterpart to its own value.
  exif.Rewrite();
}

namespace {

// Replaces every LF in the text nodes under node by marker.
void MarkLineBreaks(zelk::TXmlNode node, const std::string& marker) {
  for (zelk::TXmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
    if (child.IsText()) {
      std::string value = child.NodeValue();
      if (value.find('\n') == std::string::npos) continue;
      std::string marked;
      for (const char c : value) {
        if (c == '\n') marked += marker;
        else marked += c;
      }
      child.SetNodeValue(marked);
    } else if (child.IsElement()) {
      MarkLineBreaks(child, marker);
    }
  }
}

// A character of the private use area that text does not hold (UTF-8).
std::string FreeMarker(const std::string& text) {
  for (char32_t code = 0xE000; code < 0xF900; ++code) {
    std::string marker;
    zelk::AppendUtf8(marker, code);
    if (text.find(marker) == std::string::npos) return marker;
  }
  return {};
}

}  // namespace

std::string FormatPacketText(const std::string& xmlText) {
  zelk::TXmlParseResult result;
  const std::unique_ptr<zelk::TXmlDocument> document = zelk::TXmlDocument::Parse(xmlText, result);
  if (!document) throw zelk::EInvalidXMPPacket();
  // The serialiser indents by two blanks and ends lines with LF. The lines
  // end in CR LF, but a line break inside a value must stay what it is for
  // every reader, also for those that do not take CR LF as LF: it is written
  // as a character reference, as the serialiser writes a CR and a line
  // break in an attribute. Text nodes get a marker for it first, which
  // becomes the reference once the other LFs are CR LF.
  const std::string marker = FreeMarker(xmlText);
  if (!marker.empty())
    for (zelk::TXmlNode node = document->FirstChild(); node; node = node.NextSibling())
      if (node.IsElement()) MarkLineBreaks(node, marker);
  const std::string text = document->Serialise();
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out += "\r\n";
    } else if (!marker.empty() && text.compare(i, marker.size(), marker) == 0) {
      out += "&#10;";
      i += marker.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// The image's packet as a sidecar gives it, in exif's packet.
void MakeSidecarPacket(const std::string& imagePath, zelk::TExifData& exif) {
  if (IsRawFileName(imagePath)) {
    // A raw file has neither packet nor IIM data of its own (those of a DNG
    // stay in the file): the packet is the default one with the Exif mirrors.
    LoadRawExif(exif, imagePath);
    exif.SetUpdatePolicy(zelk::upAlwaysWrite);
    BringPacketUpToDate(exif);
    return;
  }
  // The source file reads what the header walk asks for and no more.
  zelk::TSourceFile file(imagePath);
  exif.LoadFromJPEGStream(file);
  exif.SetUpdatePolicy(zelk::upAlwaysWrite);
  // The fields as MWG readers show them, taken before the Exif mirrors
  // change the packet; they go in after the mirrors. IIM data that cannot be
  // read leave the packet as the mirrors make it.
  std::vector<TReconciledValue> fields;
  try {
    file.SetPosition(0);
    zelk::TIPTCData data;
    LoadIptcData(data, file);
    file.SetPosition(0);
    const TPictureSegments segments = ReadPictureSegments(file);
    fields = Reconcile(data, segments.Sync(), &exif.XMPPacket());
  } catch (const zelk::EInvalidXMPPacket&) {
    throw;
  } catch (const std::exception&) {
    fields.clear();
  }
  BringPacketUpToDate(exif);
  WriteReconciled(fields, exif.XMPPacket());
}

// The rdf:Description elements of a packet's document.
std::vector<zelk::TXmlNode> DescriptionsOf(zelk::TXMPPacket& packet) {
  std::vector<zelk::TXmlNode> found;
  const zelk::TXmlDocument* document = packet.GetDocument();
  if (!document) return found;
  const auto walk = [&found](auto&& self, zelk::TXmlNode node) -> void {
    for (zelk::TXmlNode child = node.FirstElementChild(); child; child = child.NextElementSibling()) {
      if (child.LocalName() == "Description" && child.NamespaceURI() == "http://www.w3.org/1999/02/22-rdf-syntax-ns#")
        found.push_back(child);
      else if (child.LocalName() == "xmpmeta" || child.LocalName() == "RDF" || child.LocalName() == "xapmeta")
        self(self, child);
    }
  };
  for (zelk::TXmlNode node = document->FirstChild(); node; node = node.NextSibling())
    if (node.IsElement()) {
      if (node.LocalName() == "RDF") walk(walk, zelk::TXmlNode(node));
      else walk(walk, node);
    }
  return found;
}

}  // namespace

std::string SidecarContent(const std::string& imagePath) {
  zelk::TExifData exif;
  MakeSidecarPacket(imagePath, exif);
  return FormatPacketText(exif.XMPPacket().XMLText());
}

EUnreadableSidecar::EUnreadableSidecar(const std::string& fileName)
    : zelk::Exception("Die vorhandene XMP-Datei " + fileName +
                      " ist kein lesbares XMP-Paket; sie bleibt, wie sie ist.") {}

std::unique_ptr<zelk::TXMPPacket> ParseSidecar(const std::string& bytes, const std::string& fileName) {
  auto packet = std::make_unique<zelk::TXMPPacket>();
  zelk::TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (!packet->TryLoadFromStream(stream)) throw EUnreadableSidecar(fileName);
  packet->SetUpdatePolicy(zelk::upAlwaysWrite);
  return packet;
}

void MergePacketInto(zelk::TXMPPacket& source, zelk::TXMPPacket& target) {
  target.EnsureDocument();
  zelk::TXmlDocument& document = *target.GetDocument();
  // Properties in element form, schema by schema.
  for (int i = 0; i < source.GetSchemaCount(); ++i) {
    zelk::TXMPSchema& schema = source.GetSchema(i);
    const std::string prefix = schema.GetPreferredPrefix();
    for (int j = 0; j < schema.GetPropertyCount(); ++j) {
      zelk::TXMPProperty& property = schema.GetProperty(j);
      const std::string name = property.GetName();
      target.RemoveProperty(schema.GetURI(), name);
      zelk::TXMPSchema& into = target.FindOrAddSchema(schema.GetURI(), prefix.empty() ? "ns" : prefix);
      into.AdoptPropertyElement(document.AppendCopy(into.GetDescription(), property.GetElement()));
    }
  }
  // Properties written as attributes of a description (RDF/XML 2.5).
  for (const zelk::TXmlNode description : DescriptionsOf(source)) {
    for (const zelk::TXmlAttribute& attribute : description.PropertyAttributes()) {
      target.RemoveProperty(attribute.NamespaceURI, attribute.LocalName);
      zelk::TXMPSchema& into =
          target.FindOrAddSchema(attribute.NamespaceURI, attribute.Prefix.empty() ? "ns" : attribute.Prefix);
      document.SetAttribute(into.GetDescription(), attribute.NamespaceURI,
                            (into.GetPreferredPrefix().empty() ? attribute.Prefix : into.GetPreferredPrefix()) + ":" +
                                attribute.LocalName,
                            attribute.Value);
    }
  }
}

namespace {

// The top-level properties of a packet, by namespace URI and name, in
// element and attribute form.
std::set<std::pair<std::string, std::string>> PropertyNames(zelk::TXMPPacket& packet) {
  std::set<std::pair<std::string, std::string>> names;
  for (int i = 0; i < packet.GetSchemaCount(); ++i) {
    zelk::TXMPSchema& schema = packet.GetSchema(i);
    for (int j = 0; j < schema.GetPropertyCount(); ++j) names.emplace(schema.GetURI(), schema.GetProperty(j).GetName());
  }
  for (const zelk::TXmlNode description : DescriptionsOf(packet))
    for (const zelk::TXmlAttribute& attribute : description.PropertyAttributes())
      names.emplace(attribute.NamespaceURI, attribute.LocalName);
  return names;
}

}  // namespace

std::string MergedSidecarContent(const std::string& imagePath, const std::string& existing,
                                 const std::string& existingName) {
  // The sidecar is read first: one that is no packet fails the image
  // before anything else is done.
  const std::unique_ptr<zelk::TXMPPacket> sidecar = ParseSidecar(existing, existingName);
  zelk::TExifData exif;
  MakeSidecarPacket(imagePath, exif);
  zelk::TXMPPacket& packet = exif.XMPPacket();
  // A sidecar holding nothing the image's packet lacks (the one this
  // command wrote before, for one) loses nothing when replaced: it gets the
  // image's packet as it is, so that a second run writes the same bytes.
  const auto held = PropertyNames(*sidecar), made = PropertyNames(packet);
  if (std::includes(made.begin(), made.end(), held.begin(), held.end())) return FormatPacketText(packet.XMLText());
  MergePacketInto(packet, *sidecar);
  return FormatPacketText(sidecar->XMLText());
}

void WriteSidecarFile(const std::string& target, const std::string& content, zelk::TSourceFile* existing,
                      zelk::TSourceFile& picture, zelk::IRewriteObserver* observer) {
  zelk::RefuseNonRegularTarget(target, target);
  if (observer) observer->BeforeWrite(zelk::ResolveFileName(target));
  zelk::TSafeFile file(target);
  if (observer) file.HashContent();
  if (existing) {
    file.SetAttributes(existing->Attributes());
    file.SetExtendedAttributesFrom(existing->Handle());
    file.SetReplaced(existing->Identity());
  }
  zelk::TGatherStream output;
  output.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  file.Write(output);
  // The journal takes the old sidecar's bytes from the file it was read
  // from (the same as the target: in place), or notes the new one.
  file.Commit(observer, &output, existing ? existing : &picture);
}

namespace {

// True when fileName is a file holding exactly content. Anything that keeps
// it from being read just means that it has to be written.
bool FileHolds(const std::string& fileName, const std::string& content) {
  try {
    zelk::TSourceFile file(fileName);
    return file.GetSize() == static_cast<std::int64_t>(content.size()) &&
           file.Holds(0, std::as_bytes(std::span(content)));
  } catch (const zelk::EStreamError&) {
    return false;
  }
}

}  // namespace

void CheckTargetIsNotImage(const std::string& imagePath, const std::string& target) {
  struct stat image {}, sidecar {};
  if (::stat(imagePath.c_str(), &image) == 0 && ::stat(target.c_str(), &sidecar) == 0 &&
      image.st_dev == sidecar.st_dev && image.st_ino == sidecar.st_ino)
    throw zelk::EFCreateError(target, "Die XMP-Datei hätte denselben Namen wie das Bild.");
}

bool WriteSidecar(const std::string& target, const std::string& content) {
  // A link in the sidecar's place is refused before it is read through.
  zelk::RefuseNonRegularTarget(target, target);
  if (FileHolds(target, content)) {
    // The file keeps its date too; what a killed earlier write left beside
    // it goes all the same.
    zelk::RemoveStaleTempFile(target);
    return false;
  }
  zelk::SaveFileSafely(target, content);
  return true;
}

// ------------------------------------------------------------ closing texts

std::string SidecarClosingText(const TSidecarRunSummary& summary, int total) {
  const std::string verb = summary.Counter == 1 ? "Es wurde " : "Es wurden ";
  if (summary.Stopped)
    return "Abgebrochen: " + verb + std::to_string(summary.Counter) + " von " +
           CountText(total, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") + " erstellt.";
  std::string text = verb + CountText(summary.Counter, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") + " erstellt.";
  if (summary.Shared > 0) {
    text += '\n';
    text += SharedSidecarText(summary.Shared, summary.SharedExample);
  }
  return text;
}

std::string SidecarBreakdownText(const TSidecarRunSummary& summary) {
  std::string text =
      (summary.Counter == 1 ? std::string("Es wurde 1 Bild bearbeitet: ")
                            : "Es wurden " + std::to_string(summary.Counter) + " Bilder bearbeitet: ") +
      CountText(summary.Written, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") +
      zelk::Format(" geschrieben, %d unverändert, %d fehlgeschlagen.", summary.Unchanged, summary.Failed);
  // Appended piece by piece (GCC 12 at -O3 warns wrongly of "\n" + string).
  if (summary.Shared > 0) {
    text += '\n';
    text += SharedSidecarText(summary.Shared, summary.SharedExample);
  }
  return text;
}

// -------------------------------------------------------------------- run

std::string TSidecarRun::TargetOf(const std::string& path) const {
  if (FOptions.OutputFolder) return SidecarNameFor(SidecarBase(path, *FOptions.OutputFolder), FOptions.Naming);
  return SidecarTarget(path, FOptions.Naming);
}

std::pair<int, std::string> SharedSidecars(const std::vector<std::string>& paths, TSidecarNaming naming) {
  if (naming != TSidecarNaming::snReplaceExtension) return {0, {}};
  // Sidecar name → which kinds of picture name it (1 JPEG, 2 raw).
  std::vector<std::pair<std::string, int>> names;
  names.reserve(paths.size());
  for (const std::string& path : paths) {
    const int kind = IsRawFileName(path) ? 2 : IsJpegFileName(path) ? 1 : 0;
    if (kind != 0) names.emplace_back(SidecarNameFor(path, naming), kind);
  }
  std::sort(names.begin(), names.end());
  int shared = 0;
  std::string example;
  for (std::size_t i = 0; i < names.size();) {
    std::size_t j = i;
    int kinds = 0;
    for (; j < names.size() && names[j].first == names[i].first; ++j) kinds |= names[j].second;
    if (kinds == 3) {
      if (shared++ == 0) example = GetFileNameFromPath(names[i].first);
    }
    i = j;
  }
  return {shared, example};
}

std::string SharedSidecarText(int shared, const std::string& example) {
  if (shared <= 0) return {};
  if (shared == 1)
    return example +
           " gehört zu einer Rohdatei und einer JPEG-Datei gleichen Namens; beide schreiben in diese eine "
           "XMP-Datei.";
  return zelk::Format(
      "%d XMP-Dateien (z. B. %s) gehören je zu einer Rohdatei und einer JPEG-Datei gleichen Namens; "
      "beide schreiben in dieselbe XMP-Datei.",
      shared, example.c_str());
}

namespace {

// The sidecar of one image, made or merged into the one at target; with
// replace, one there is replaced.
TImageOutcome MakeSidecar(const std::string& imagePath, const std::string& target, bool replace) {
  CheckTargetIsNotImage(imagePath, target);
  std::optional<std::string> existing;
  if (!replace && ::access(target.c_str(), F_OK) == 0) {
    // A link in the sidecar's place is refused before it is read through.
    zelk::RefuseNonRegularTarget(target, target);
    zelk::TSourceFile file(target, /*followLink=*/false);
    if (file.GetSize() > kMaxSidecarSize) throw EUnreadableSidecar(target);
    std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    existing = std::move(bytes);
  }
  const std::string content = existing ? MergedSidecarContent(imagePath, *existing, target) : SidecarContent(imagePath);
  return WriteSidecar(target, content) ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged;
}

}  // namespace

namespace {

void Count(TSidecarRunSummary& summary, TImageOutcome outcome) {
  ++summary.Counter;
  switch (outcome) {
    case TImageOutcome::ioWritten: ++summary.Written; break;
    case TImageOutcome::ioUnchanged: ++summary.Unchanged; break;
    case TImageOutcome::ioFailed: ++summary.Failed; break;
    case TImageOutcome::ioDeclined: break;
  }
}

// The sidecars a run has written, by the folder of the image each was made
// of: a sidecar that an image of another folder wrote earlier in the run
// (two images of one name into one output folder) is replaced, the later
// image winning as in a run without sidecars there; one of the same folder
// (a raw and a JPEG of one name sharing BILD.xmp, or one image twice) is
// merged into.
class TWrittenInRun {
public:
  bool Replaces(const std::string& imagePath, const std::string& targetKey) {
    const std::string folder = FileKey(imagePath.substr(0, imagePath.size() - GetFileNameFromPath(imagePath).size()));
    const auto [at, added] = FFolders.emplace(targetKey, folder);
    if (added) return false;
    const bool other = at->second != folder;
    at->second = folder;
    return other;
  }

private:
  std::map<std::string, std::string> FFolders;
};

}  // namespace

TSidecarRunSummary TSidecarRun::Run(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host) {
  // A run that a failure ends goes one image after the other, so that no
  // image after the failing one is touched.
  TSidecarRunSummary summary = FOptions.Workers <= 1 || FOptions.FailureEndsRun || entries.size() < 2
                                   ? RunInOrder(entries, host)
                                   : RunParallel(entries, host);
  std::vector<std::string> targets;
  targets.reserve(entries.size());
  for (const TTagRunEntry& entry : entries) targets.push_back(entry.Path);
  std::tie(summary.Shared, summary.SharedExample) =
      FOptions.OutputFolder ? std::pair<int, std::string>{0, {}} : SharedSidecars(targets, FOptions.Naming);
  return summary;
}

TSidecarRunSummary TSidecarRun::RunInOrder(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host) {
  TSidecarRunSummary summary;
  TWrittenInRun written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!host.MayStart(static_cast<int>(i))) {
      summary.Stopped = true;
      break;
    }
    const TTagRunEntry& entry = entries[i];
    TSidecarResult result{entry.Index, entry.Path, TargetOf(entry.Path), TImageOutcome::ioFailed, nullptr};
    const bool replace = written.Replaces(entry.Path, FileKey(result.Target));
    try {
      if (FOptions.OutputFolder) host.Waiting();
      result.Outcome = MakeSidecar(entry.Path, result.Target, replace);
    } catch (const std::exception& e) {
      if (FOptions.FailureEndsRun) throw EImageFailure(e.what(), entry.Path);
      result.Error = std::current_exception();
    }
    Count(summary, result.Outcome);
    host.ImageDone(result);
  }
  return summary;
}

TSidecarRunSummary TSidecarRun::RunParallel(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host) {
  TSidecarRunSummary summary;
  TOrderedWork<TSidecarResult> workers(FOptions.Workers, 2 * static_cast<std::size_t>(FOptions.Workers));
  const auto report = [&](const TSidecarResult& result) {
    Count(summary, result.Outcome);
    host.ImageDone(result);
  };
  const auto waiting = [&] { host.Waiting(); };
  const auto finishAll = [&] { workers.Drain(report, waiting); };
  TWrittenInRun written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const TSidecarResult& result : workers.Take()) report(result);
    if (!host.MayStart(static_cast<int>(i))) {
      summary.Stopped = true;
      break;
    }
    const TTagRunEntry& entry = entries[i];
    TSidecarResult job{entry.Index, entry.Path, TargetOf(entry.Path), TImageOutcome::ioFailed, nullptr};
    // Two images with one sidecar name (the same image twice, or images of
    // one name from several folders into one output folder): the later one
    // is written after the earlier, as in a run in order.
    std::string targetKey = FileKey(job.Target);
    const bool replace = written.Replaces(job.Path, targetKey);
    if (workers.Involves(targetKey)) finishAll();
    workers.WaitForRoom(report, waiting);
    workers.Submit(
        [job = std::move(job), replace]() mutable {
          try {
            job.Outcome = MakeSidecar(job.Path, job.Target, replace);
          } catch (...) {
            job.Outcome = TImageOutcome::ioFailed;
            job.Error = std::current_exception();
          }
          return job;
        },
        {std::move(targetKey)});
  }
  finishAll();
  return summary;
}

}  // namespace kelvane
