#pragma once
// The tagging run that the window and kelvane-cli both start: the field set
// into every image of a list, in place or into copies in an output folder,
// with the per-image steps, the writer threads, the rules for a file named
// twice and for targets that exist, and the closing count. The front ends
// take part through ITagRunHost. No Qt here.

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ExifDate.h"
#include "core/FieldSet.h"
#include "core/Journal.h"
#include "core/OrderedWork.h"
#include "core/PictureMetadata.h"
#include "core/RawFiles.h"
#include "exif/iptc/IPTC.h"
#include "exif/tiff/Exif.h"
#include "exif/writer/SafeFile.h"

namespace kelvane {

// What became of one image of a run.
enum class TImageOutcome {
  ioWritten,    // its IPTC data (or the copy) was written
  ioUnchanged,  // the file held exactly what the run would write: left as it was
  ioDeclined,   // the copy's target exists and was left as it is
  ioFailed,     // reading or writing failed; nothing of it changed
};

// The write step: the data (and with edit the XMP, Exif and digest that go
// with them, in the same rewrite) into the image itself (target empty or the
// source) or into a copy of it at target. Raises the write errors. opened is
// the source as the load left it open, so that its headers are not read
// again; without it (or for another file) the source is opened here. True
// when a file was written, false when it held those bytes already. kind,
// when given, says whether the file was written where it lies.
bool WriteImage(const zelk::TIPTCData& data, const zelk::TJPEGMetadataEdit& edit, const std::string& source,
                const std::string& target = {}, zelk::TSourceFile* opened = nullptr,
                zelk::IRewriteObserver* observer = nullptr, zelk::TWriteKind* kind = nullptr);
bool WriteImage(const zelk::TIPTCData& data, const std::string& source, const std::string& target = {},
                zelk::TSourceFile* opened = nullptr, zelk::IRewriteObserver* observer = nullptr);
// The write step without writing: raises what WriteImage would raise before
// it writes (the target refused, no place for the data, the file gone); true
// when it would write a file, false when the file holds those bytes already.
bool WouldWriteImage(const zelk::TIPTCData& data, const zelk::TJPEGMetadataEdit& edit, const std::string& source,
                     const std::string& target = {}, zelk::TSourceFile* opened = nullptr);

// One image's new metadata as its write takes it: the IPTC data and what
// goes into XMP, Exif and the IPTC digest with them.
// For a raw file, its sidecar instead: the raw itself is never written.
struct TSidecarUpdate {
  std::string Content;  // the sidecar's new bytes
  // The sidecar beside the raw as it was read (open), null when the raw had
  // none: in place, its bytes are what undo puts back.
  std::shared_ptr<zelk::TSourceFile> Existing;
};
struct TImageUpdate {
  std::unique_ptr<zelk::TIPTCData> Iptc;
  zelk::TJPEGMetadataEdit Edit;
  std::optional<TSidecarUpdate> Sidecar;
};

// Where a run writes the sidecar of the raw file source: beside it (the
// sidecar it has, else the name the rule gives) or, with a copies' folder,
// there under the rule's name.
std::string RawSidecarTarget(const std::string& source, const std::optional<std::string>& folder,
                             TSidecarNaming naming);

// IPTC data with bytes in them that are no dataset and none after them:
// "IPTC-Daten ab Byte N nicht lesbar". The image is not written, so that
// nothing of them is dropped.
class EIptcUnreadable : public zelk::EInvalidIPTCData {
public:
  using zelk::EInvalidIPTCData::EInvalidIPTCData;
};

// LoadFromJPEG of the image at jpeg's position, with the German message for
// data that cannot be read whole (EIptcUnreadable).
void LoadIptcData(zelk::TIPTCData& data, zelk::TStream& jpeg);

// One image after the other, each loaded anew into the tagger's data
// object. The image loaded stays open until it is saved, so that its headers
// are read once and its image data is copied by the system without passing
// through memory; TakeData hands an image's data on to be written elsewhere.
class TImageTagger {
public:
  explicit TImageTagger(TFieldSet fields, TSidecarNaming naming = TSidecarNaming::snReplaceExtension);

  // Reads the image's IPTC data, its IPTC digest, Exif and XMP segments
  // and, when the field set asks for it, its Exif capture date, from the
  // file as it is open. Raises the read errors (file cannot be opened, no
  // JPEG, malformed IPTC data, malformed Exif data where the capture date is
  // needed).
  void Load(const std::string& path);
  // Writes the field set over the IPTC data the image held (ApplyFieldSet:
  // character set, record version, then the fields), with the year and the
  // date created of the image's capture date where the fields ask for them;
  // then plans what goes into the image's XMP, Exif and digest with it
  // (Plan). Raises EXmpPacketTooLarge for a packet that would outgrow its
  // segment.
  void Apply();
  // What the image applied last gets besides its IPTC data.
  const TMetadataPlan& Plan() const { return FPlan; }
  // The field set asks for the capture date and the image applied last has
  // none; DateSource says what stood in for it.
  bool NoCaptureDate() const { return FImageFields.NeedsCaptureDate() && FCaptureDate == 0; }
  TDateSource DateSource() const { return FImageFields.Source(); }
  // Writes the image's new IPTC data, in place or into a copy (a raw file:
  // its sidecar, beside it or beside the copy's name): raises the write
  // errors, which the caller reports per image. The image loaded last is closed.
  void Save(const std::string& path);
  void SaveCopy(const std::string& source, const std::string& target);

  // Hands the data of the image loaded and applied last, with its plan's
  // edit, over to a write elsewhere (TImageWriter); the next Load starts
  // with a new object.
  TImageUpdate TakeData();
  // Hands the image loaded last, still open, over to that write.
  std::unique_ptr<zelk::TSourceFile> TakeSource() { return std::move(FSource); }

  const zelk::TIPTCData& Data() const { return *FData; }
  const TFieldSet& Fields() const { return FFields; }

  // The image loaded last is a raw file (IsRawFileName): Load read its
  // sidecar (or, without one, its Exif for a new one) and put the fields the
  // sidecar holds into Data(); Apply makes the sidecar's new content.
  bool IsRaw() const { return FRaw; }
  // The sidecar beside the raw that Load read; "" when it had none.
  const std::string& RawSidecar() const { return FRawSidecar; }
  // The raw's sidecar as Apply made it.
  const std::string& SidecarContent() const { return FSidecarContent; }
  // Whether writing the sidecar content to target changes anything (a
  // target that holds those bytes stays as it is).
  bool SidecarWouldWrite(const std::string& target) const;

private:
  // The fields for the image loaded last: placeholders filled and keywords
  // added to those it shows; points into FImageFields or FResolved.
  const TFieldSet& ImageFieldSet();
  void LoadRaw(const std::string& path);
  void ApplyRaw();
  void SaveSidecar(const std::string& target, zelk::TSourceFile& raw);

  TFieldSet FFields;
  bool FNonAscii;
  TImageFields FImageFields;
  TFieldSet FResolved;  // the image's fields with the keywords it gets in add mode
  std::string FPath;    // of the image loaded last
  zelk::TDateTime FCaptureDate = 0;
  zelk::TDateTime FImageDate = 0;  // the IPTC date created the image held
  std::unique_ptr<zelk::TIPTCData> FData;
  std::unique_ptr<zelk::TSourceFile> FSource;
  TPictureSegments FSegments;
  std::unique_ptr<zelk::TExifData> FExif;  // the image's Exif data, where they are needed and readable
  TMetadataPlan FPlan;
  TSidecarNaming FNaming;
  bool FRaw = false;
  std::string FRawSidecar;
  std::shared_ptr<zelk::TSourceFile> FRawSidecarFile;
  std::unique_ptr<zelk::TXMPPacket> FRawPacket;  // the sidecar's, or one made from the raw's Exif
  std::string FSidecarContent;
};

// Writes tagged images on threads of its own while the caller reads the
// next ones. Most of a write is the wait for the rewritten file to reach
// the disk; several writes at once share the file system's journal
// commits, so a run costs little more than copying its files. Results come
// back in the order the writes were handed over. Not for use by several
// threads at once: one caller hands over and takes back.
class TImageWriter {
public:
  struct TResult {
    int Index;  // as given to Submit or Finished
    TImageOutcome Outcome;
    std::exception_ptr Error;  // the failure of an image that failed
    bool InPlace = false;      // written where it lies, only its changed header bytes
  };
  static constexpr unsigned kDefaultThreads = 4;

  // threads writers; Full() once depth writes are in hand.
  // observer, when given, hears of every file a write replaces.
  explicit TImageWriter(unsigned threads = kDefaultThreads, std::size_t depth = 2 * kDefaultThreads,
                        zelk::IRewriteObserver* observer = nullptr);
  // (Destruction waits for the writes in hand; their results are dropped.)

  // Hands over the write of data into source itself (target empty) or into
  // a copy at target, under the caller's index.
  void Submit(int index, TImageUpdate update, const std::string& source, const std::string& target = {},
              std::unique_ptr<zelk::TSourceFile> opened = nullptr);
  // Queues the result of an image that needs no write (declined, or failed
  // before), so that it comes back in its place in the order.
  void Finished(int index, TImageOutcome outcome, std::exception_ptr error = nullptr);
  // Writes handed over whose results have not been taken.
  std::size_t InHand() const { return FWork.InHand(); }
  bool Full() const { return FWork.Full(); }
  // Whether a write in hand reads or writes the file (by its resolved name,
  // so another spelling of the same path counts).
  bool Involves(const std::string& path) const;
  // The results of the finished writes at the front of the order; when the
  // front one is not finished, waits up to timeout for it.
  std::vector<TResult> Take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    return FWork.Take(timeout);
  }
  // The results to report, in order, until a write can be handed over (or
  // none is in hand); waiting() runs between the waits.
  template <class Report, class Waiting>
  void WaitForRoom(Report&& report, Waiting&& waiting) {
    FWork.WaitForRoom(report, waiting);
  }
  template <class Report, class Waiting>
  void Drain(Report&& report, Waiting&& waiting) {
    FWork.Drain(report, waiting);
  }

private:
  zelk::IRewriteObserver* FObserver;
  TOrderedWork<TResult> FWork;
};

// The name of the copy of source in the output folder: the folder with a
// trailing separator, then the source's file name.
std::string CopyTarget(const std::string& source, const std::string& folder);

// What a run did, image by image.
struct TTagRunSummary {
  int Counter = 0;  // images reported, whatever became of them
  int Written = 0, Unchanged = 0, Declined = 0, Failed = 0;
  int InPlace = 0;  // of the written ones: changed where they lie, in their header alone
  int NoCaptureDate = 0;  // read for their capture date, which they lacked (failed ones not counted)
  // Of those: the date each took instead (TDateSource).
  int FromImageDate = 0, FromDateField = 0, WithoutDate = 0;
  bool YearPlaceholder = false, DateFromExif = false;  // what the run's fields asked for
  bool Stopped = false;  // MayStart said no, or the journal failed, before the last entry
  // The run's journal could not be written: the run stopped there, and the
  // images whose record failed were not written (nor counted). Its message.
  std::optional<std::string> JournalFailure;
  // Sidecars that a raw and a JPEG file of the same name in the list share.
  int SharedSidecars = 0;
  std::string SharedExample;
};

// Files written where they lie are counted after the written ones: "Es
// wurden 16 Dateien bearbeitet (12 davon nur im Dateikopf)."
// "Es wurden N Dateien bearbeitet." ("Es wurde 1 Datei bearbeitet."), the
// closing line of the window's run; a stopped run says how many of how
// many: "Abgebrochen: Es wurden 2 von 5 Dateien bearbeitet." A run in which
// images failed or were skipped names what became of them: "Es wurden 16
// Dateien bearbeitet: 0 geschrieben, 16 fehlgeschlagen." (unchanged and
// skipped ones named only when there are any).
std::string ClosingText(const TTagRunSummary& summary, int total);
// The closing line with what became of the images, for the command line:
// "Es wurden 10 Dateien bearbeitet: 7 geschrieben, 1 unverändert,
// 0 übersprungen, 2 fehlgeschlagen." ("Es wurde 1 Datei ..." for one).
std::string BreakdownText(const TTagRunSummary& summary);
// "" unless the journal failed; else its message and "3 von 10 Dateien
// wurden nicht bearbeitet."
std::string JournalFailureText(const TTagRunSummary& summary, int total);
// "" when every image read for its capture date had one, else what the
// others took instead: "3 Dateien hatten kein Exif-Aufnahmedatum; dort galt
// bei 2 das eigene IPTC-Aufnahmedatum und bei 1 das angegebene
// Aufnahmedatum." (ClosingText ends with it).
std::string NoCaptureDateText(const TTagRunSummary& summary);
// The line for one image without capture date: what it took instead, and
// the path.
std::string NoCaptureDateLine(TDateSource source, bool yearPlaceholder, const std::string& path);

// The failure of one image, named: the failure's own message, then the
// image's path on a line of its own, so that a box about one of many
// pictures says which.
class EImageFailure : public zelk::Exception {
public:
  EImageFailure(const std::string& message, const std::string& path);
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// One image of a run as the front end reports it.
struct TImageResult {
  int Index;           // the entry's own number (the window's list position)
  std::string Path;    // the image
  std::string Target;  // its copy, or empty in place
  TImageOutcome Outcome;
  std::exception_ptr Error;  // for ioFailed
  bool NoCaptureDate = false;  // read for its capture date, which it lacked (not for ioFailed)
  TDateSource DateSource = TDateSource::dsCapture;  // what it took instead
  bool InPlace = false;  // written where it lies (its header bytes alone)
};

// How a front end takes part in a run. Every call comes on the thread that
// runs it.
class ITagRunHost {
public:
  virtual ~ITagRunHost() = default;
  // Before the entry at position (0-based) is read. False stops the run:
  // that image is not started, the writes handed over are finished and
  // reported.
  virtual bool MayStart(int position) = 0;
  // While the run waits for its writers: the window lets its events through.
  virtual void Waiting() = 0;
  // The copy's target exists (asked only when existing targets are not
  // skipped): may it be replaced?
  virtual bool MayOverwrite(const std::string& source, const std::string& target) = 0;
  // One image is done; images are reported in the order of the entries.
  virtual void ImageDone(const TImageResult& result) = 0;
};

struct TTagRunEntry {
  int Index;
  std::string Path;
};

struct TTagRunOptions {
  // Copies go into this folder (the name as given); none: in place.
  std::optional<std::string> OutputFolder;
  // A copy whose target exists is declined before the image is read,
  // without a question (the command line without --overwrite).
  bool SkipExistingTargets = false;
  // A failure to read an image ends the run: once the writes handed over are
  // finished and reported, it is raised out of Run as EImageFailure, and no
  // later image is touched (the window). Otherwise the image is reported as failed and the
  // run goes on (the command line).
  bool ReadFailureEndsRun = false;
  unsigned Writers = TImageWriter::kDefaultThreads;
  // How the sidecar of a raw file is named where it has none yet.
  TSidecarNaming Naming = TSidecarNaming::snReplaceExtension;
  // Hears of every file the run replaces: the run's journal, for undo. When
  // it fails, the run stops (TTagRunSummary::JournalFailure).
  TRunJournal* Journal = nullptr;
  // Every file replaced whole, even where its new header fits the old one's
  // room and the journal could record a write where it lies.
  bool WholeFiles = false;
};

// One run over a list. The images are read and the field set applied one
// after the other on the calling thread, in order; the writes go to writer
// threads, which share the waits for the disk. An image waits for the
// writes in hand that read or write its file, and so does a copy for those
// of its target; before a question, the results in hand are reported first,
// so that everything reaches the user in list order.
class TTagRun {
public:
  TTagRun(TFieldSet fields, TTagRunOptions options);
  TTagRunSummary Run(const std::vector<TTagRunEntry>& entries, ITagRunHost& host);

private:
  TFieldSet FFields;
  TTagRunOptions FOptions;
};

// The name under which one file is known, whatever path led to it (links
// and "." or ".." resolved as far as the path exists): the key by which a
// batch recognises the same file named twice.
std::string FileKey(const std::string& path);

}  // namespace kelvane
