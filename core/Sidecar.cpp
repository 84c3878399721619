#include "core/Sidecar.h"

#include <sys/stat.h>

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

std::string SidecarContent(const std::string& imagePath) {
  // The source file reads what the header walk asks for and no more.
  zelk::TSourceFile file(imagePath);
  zelk::TExifData exif;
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
  return FormatPacketText(exif.XMPPacket().XMLText());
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
  if (FileHolds(target, content)) return false;  // the file keeps its date too
  zelk::SaveFileSafely(target, content);
  return true;
}

// ------------------------------------------------------------ closing texts

std::string SidecarClosingText(const TSidecarRunSummary& summary, int total) {
  const std::string verb = summary.Counter == 1 ? "Es wurde " : "Es wurden ";
  if (summary.Stopped)
    return "Abgebrochen: " + verb + std::to_string(summary.Counter) + " von " +
           CountText(total, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") + " erstellt.";
  return verb + CountText(summary.Counter, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") + " erstellt.";
}

std::string SidecarBreakdownText(const TSidecarRunSummary& summary) {
  return (summary.Counter == 1 ? std::string("Es wurde 1 Bild bearbeitet: ")
                               : "Es wurden " + std::to_string(summary.Counter) + " Bilder bearbeitet: ") +
         CountText(summary.Written, "XMP-Sidecar-Datei", "XMP-Sidecar-Dateien") +
         zelk::Format(" geschrieben, %d unverändert, %d fehlgeschlagen.", summary.Unchanged, summary.Failed);
}

// -------------------------------------------------------------------- run

std::string TSidecarRun::TargetOf(const std::string& path) const {
  return SidecarName(FOptions.OutputFolder ? SidecarBase(path, *FOptions.OutputFolder) : path);
}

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

}  // namespace

TSidecarRunSummary TSidecarRun::Run(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host) {
  // A run that a failure ends goes one image after the other, so that no
  // image after the failing one is touched.
  if (FOptions.Workers <= 1 || FOptions.FailureEndsRun || entries.size() < 2) return RunInOrder(entries, host);
  return RunParallel(entries, host);
}

TSidecarRunSummary TSidecarRun::RunInOrder(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host) {
  TSidecarRunSummary summary;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!host.MayStart(static_cast<int>(i))) {
      summary.Stopped = true;
      break;
    }
    const TTagRunEntry& entry = entries[i];
    TSidecarResult result{entry.Index, entry.Path, TargetOf(entry.Path), TImageOutcome::ioFailed, nullptr};
    try {
      const std::string content = SidecarContent(entry.Path);
      if (FOptions.OutputFolder) host.Waiting();
      CheckTargetIsNotImage(entry.Path, result.Target);
      result.Outcome = WriteSidecar(result.Target, content) ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged;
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
    if (workers.Involves(targetKey)) finishAll();
    workers.WaitForRoom(report, waiting);
    workers.Submit(
        [job = std::move(job)]() mutable {
          try {
            const std::string content = SidecarContent(job.Path);
            CheckTargetIsNotImage(job.Path, job.Target);
            job.Outcome = WriteSidecar(job.Target, content) ? TImageOutcome::ioWritten : TImageOutcome::ioUnchanged;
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
