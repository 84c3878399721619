#pragma once
// The sidecar run that the window and kelvane-cli both start: for every
// image of a list an XMP file holding the image's XMP packet brought up to
// date with its Exif values, beside the image or in an output folder. The
// image itself is never written. The front ends take part through
// ISidecarRunHost. No Qt here.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RawFiles.h"
#include "core/TagRun.h"
#include "exif/tiff/Exif.h"
#include "exif/writer/SafeFile.h"

namespace kelvane {



// The name of an image's sidecar: the part of the file name from its last
// dot on replaced by ".xmp" ("a.b.jpg" gives "a.b.xmp"); a file name without
// a dot gets ".xmp" appended. Dots in folder names do not count.
std::string SidecarName(const std::string& imagePath);

// The base path of an image's sidecar in an output folder: the folder (its
// name as given, blanks and all) with a trailing separator, then the image's
// file name.
std::string SidecarBase(const std::string& imagePath, const std::string& folder);

// Brings the packet of exif up to date with its Exif values under the
// packet's update policy, so that it receives every Exif value the image
// holds and loses the mirrored properties whose Exif value is absent. The
// packet is parsed from the image's XMP segment, or is the default packet
// when the image has none (EInvalidXMPPacket for a segment that is no packet).
void BringPacketUpToDate(zelk::TExifData& exif);

// The packet text as a sidecar holds it: parsed and written anew, each
// element inside the root on a line of its own indented by two blanks per
// level, lines ending in CR LF, the xpacket instructions and the root element
// in their order, an XML declaration only when the text had one (its version
// and standalone values kept; the encoding is UTF-8, which the bytes are).
// A line break inside a value is written as "&#10;", so that it reads as
// one LF in every reader.
// EInvalidXMPPacket when the text is no XML.
std::string FormatPacketText(const std::string& xmlText);

// The per-image steps up to the bytes of the sidecar: the image's Exif, XMP
// and IIM read (the header segments only), the packet brought up to date
// with the Exif values and then given the field set's values as MWG readers
// show them (Reconcile), formatted, UTF-8 without byte-order mark. Raises the read errors (file
// cannot be opened, no JPEG, malformed Exif data, invalid packet).
// A raw file (IsRawFileName) gives the packet made from the Exif data of its
// TIFF container (LoadRawExif; none for the other raw formats): it has no
// packet or IIM data of its own.
std::string SidecarContent(const std::string& imagePath);

// The same merged into the sidecar that exists at the target (its bytes as
// read): every property of the image's packet replaces the sidecar's
// property of that name, in element or attribute form, and every other
// property, schema and node of the sidecar stays as it was (a raw
// converter's develop settings, ratings, labels, history). Raises
// EUnreadableSidecar when the existing bytes are no packet.
std::string MergedSidecarContent(const std::string& imagePath, const std::string& existing,
                                 const std::string& existingName);

// An existing sidecar that is no XMP packet: the image fails, the file stays.
class EUnreadableSidecar : public zelk::Exception {
public:
  explicit EUnreadableSidecar(const std::string& fileName);
};

// The packet of a sidecar's bytes; EUnreadableSidecar naming fileName when
// they are none.
std::unique_ptr<zelk::TXMPPacket> ParseSidecar(const std::string& bytes, const std::string& fileName);

// Every property of source copied into target (as MergedSidecarContent
// merges): target's property of the same name replaced, in whichever form
// it stood.
void MergePacketInto(zelk::TXMPPacket& source, zelk::TXMPPacket& target);

// Replaces (or creates) the sidecar target with content through the safe
// writer, telling observer (the run's journal) of it: existing is the
// sidecar as it was read (its bytes are what undo puts back), null for a
// sidecar made anew, which undo removes; picture is the raw file the
// sidecar belongs to, open. Raises the write errors.
void WriteSidecarFile(const std::string& target, const std::string& content, zelk::TSourceFile* existing,
                      zelk::TSourceFile& picture, zelk::IRewriteObserver* observer);

// An image named like its sidecar ("bild.xmp", or a link to it) is never
// replaced by it: EFCreateError when target is the image file itself.
void CheckTargetIsNotImage(const std::string& imagePath, const std::string& target);

// Writes content to target through the safe writer (temporary file beside
// it, renamed over it once complete), unless target holds exactly these
// bytes already: true when written, false when left as it was. Raises
// EFCreateError when target cannot be made (no such folder, no right) and
// EWriteError.
bool WriteSidecar(const std::string& target, const std::string& content);

// One image of a run as the front end reports it: ioWritten, ioUnchanged
// (the sidecar held those bytes) or ioFailed.
struct TSidecarResult {
  int Index;           // the entry's own number (the window's list position)
  std::string Path;    // the image
  std::string Target;  // its sidecar
  TImageOutcome Outcome;
  std::exception_ptr Error;  // for ioFailed
};

// How a front end takes part in a run. Every call comes on the thread that
// runs it.
class ISidecarRunHost {
public:
  virtual ~ISidecarRunHost() = default;
  // Before the entry at position (0-based) is read. False stops the run:
  // that image is not started, the images in hand are finished and reported.
  virtual bool MayStart(int position) = 0;
  // Before a sidecar is made in the output folder, and while the run waits
  // for its workers: the window lets its events through.
  virtual void Waiting() = 0;
  // One image is done; images are reported in the order of the entries.
  virtual void ImageDone(const TSidecarResult& result) = 0;
};

struct TSidecarRunOptions {
  // Sidecars go into this folder (the name as given); none: beside each image.
  std::optional<std::string> OutputFolder;
  // BILD.xmp or BILD.nef.xmp ("Name der Sidecar-Datei"); beside the image a
  // sidecar that exists under the other name is the one updated.
  TSidecarNaming Naming = TSidecarNaming::snReplaceExtension;
  // A failure ends the run: once the images in hand are reported, it is
  // raised out of Run as EImageFailure and no later image is touched (the
  // window). Otherwise the image is reported as failed and the run goes on
  // (the command line).
  bool FailureEndsRun = false;
  // Images made at once. One: each on the calling thread, one after the
  // other. More: on threads of their own, which share the waits for the disk.
  unsigned Workers = 1;
};

// What a run did, image by image.
struct TSidecarRunSummary {
  int Counter = 0;  // images reported, whatever became of them
  int Written = 0, Unchanged = 0, Failed = 0;
  bool Stopped = false;  // MayStart said no before the last entry
  // Sidecars that a raw file and a JPEG file of the same name in the list
  // share (BILD.xmp), and one of them.
  int Shared = 0;
  std::string SharedExample;
};

// The sidecars that raw and JPEG files of the list share under the naming
// rule, for the closing message: how many, and the name of the first.
std::pair<int, std::string> SharedSidecars(const std::vector<std::string>& paths, TSidecarNaming naming);
// "" for none, else "IMG_0001.xmp gehört zu einer Rohdatei und einer
// JPEG-Datei gleichen Namens; beide schreiben in diese eine Datei." (with the
// count for several).
std::string SharedSidecarText(int shared, const std::string& example);

// "Es wurden 3 XMP-Sidecar-Dateien erstellt." ("Es wurde 1
// XMP-Sidecar-Datei erstellt."); a stopped run says how many of how many:
// "Abgebrochen: Es wurden 2 von 5 XMP-Sidecar-Dateien erstellt."
std::string SidecarClosingText(const TSidecarRunSummary& summary, int total);
// The closing line for the command line: "Es wurden 10 Bilder bearbeitet:
// 7 XMP-Sidecar-Dateien geschrieben, 1 unverändert, 2 fehlgeschlagen." ("Es
// wurde 1 Bild bearbeitet: 1 XMP-Sidecar-Datei geschrieben, ..." for one).
std::string SidecarBreakdownText(const TSidecarRunSummary& summary);

class TSidecarRun {
public:
  explicit TSidecarRun(TSidecarRunOptions options) : FOptions(std::move(options)) {}
  TSidecarRunSummary Run(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host);

private:
  TSidecarRunSummary RunInOrder(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host);
  TSidecarRunSummary RunParallel(const std::vector<TTagRunEntry>& entries, ISidecarRunHost& host);
  std::string TargetOf(const std::string& path) const;

  TSidecarRunOptions FOptions;
};

}  // namespace kelvane
