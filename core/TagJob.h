#pragma once
// The per-image steps of the tagging command, shared by the window and the
// command-line program so that both always behave alike: load an image's
// IPTC data, apply the field set, write the image in place or into a copy.
// No Qt here.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exif/DateTime.h"
#include "exif/IPTC.h"
#include "exif/SafeFile.h"

namespace kelvane {

// The field set as UTF-8 texts. A field left unset (nullopt) keeps what the
// image holds; the window sets every field. An empty text, an empty list or
// the date 0 removes the item from the image.
struct TFieldSet {
  std::optional<std::vector<std::pair<std::string, std::string>>> Bylines;  // name, title
  std::optional<std::string> CopyrightNotice;
  std::optional<std::string> City;
  std::optional<std::string> CountryName;
  std::optional<std::string> ProvinceOrState;
  std::optional<std::string> SubLocation;
  std::optional<zelk::TDateTime> DateCreated;
  std::optional<std::string> Source;
  std::optional<std::string> Credit;
  std::optional<std::vector<std::string>> Keywords;
  std::optional<std::vector<std::string>> Contacts;
  std::optional<std::string> Headline;
  std::optional<std::string> CaptionOrAbstract;

  // Every field set to its empty value: applied, it clears every item of
  // the field set (the window's field set with all fields empty).
  static TFieldSet Cleared();
  // Whether any value that would be written is not pure ASCII.
  bool HasNonAscii() const;
};

// A field whose value (the longest, for a list) holds more bytes than IIM
// allows for its dataset. Readers that keep to the limits (news agency
// systems, validators) cut such values; the tagging writes them whole and
// warns once per field and run.
struct TOverlongField {
  const char* Label;  // the field's German name, e.g. "Aufnahmeort"
  const zelk::TIPTCDatasetInfo* Dataset;  // in the application record
  std::size_t Bytes;
  // "Aufnahmeort (City, 2:90): 45 Bytes, IPTC erlaubt 32"
  std::string Text() const;
};
std::vector<TOverlongField> OverlongFields(const TFieldSet& fields);

// The year placeholder of the copyright text needs each image's Exif capture
// date, which this version cannot read yet. A run whose copyright text holds
// it stops before anything is written, instead of writing "%Y" into images.
inline constexpr const char* kYearPlaceholder = "%Y";
inline constexpr const char* kYearPlaceholderUnavailable =
    "Der Platzhalter %Y (Jahr aus dem Exif-Datum) wird in dieser Version noch nicht unterstützt. "
    "Es wurden keine Dateien geändert.";
bool UsesYearPlaceholder(const TFieldSet& fields);

// Writes the field set into the data in the order of the tagging command.
// When a value is not pure ASCII, 1:90 is set to declare UTF-8; an image that
// declared another character set or none first has its texts in records 1
// and 2 converted to UTF-8 (TIptcCharset::Decode), so nothing readable
// becomes unreadable, and one whose declared set cannot be read is refused
// with EIptcCharsetError before anything changes. An application record
// without record version gets one (2:00 = 4) first. nonAscii is
// fields.HasNonAscii(), computed once per run.
void ApplyFieldSet(zelk::TIPTCData& data, const TFieldSet& fields, bool nonAscii);

// The field set as the template command shows it: every field set, texts
// decoded by the image's character set (EIptcCharsetError when it cannot be
// read).
TFieldSet ReadFieldSet(const zelk::TIPTCData& data);

// The write step: the data into the image itself (target empty or the
// source) or into a copy of it at target. Raises the write errors. opened is
// the source as the load left it open, so that its headers are not read
// again; without it (or for another file) the source is opened here.
void WriteImage(const zelk::TIPTCData& data, const std::string& source, const std::string& target = {},
                zelk::TSourceFile* opened = nullptr);

// One image after the other, each loaded anew into the tagger's data
// object. The image loaded stays open until it is saved, so that its headers
// are read once and its image data is copied by the system without passing
// through memory; TakeData hands an image's data on to be written elsewhere.
class TImageTagger {
public:
  explicit TImageTagger(TFieldSet fields);

  // Step 1: the image's IPTC data. Raises the read errors (file cannot be
  // opened, no JPEG, malformed data); a run ends on them.
  void Load(const std::string& path);
  // Steps 2 to 6: the field set over what the image held.
  void Apply();
  // Step 7, in place or into a copy: raises the write errors, which the
  // caller reports per image. The image loaded last is closed.
  void Save(const std::string& path);
  void SaveCopy(const std::string& source, const std::string& target);

  // Hands the data of the image loaded and applied last over to a write
  // elsewhere (TImageWriter); the next Load starts with a new object.
  std::unique_ptr<zelk::TIPTCData> TakeData();
  // Hands the image loaded last, still open, over to that write.
  std::unique_ptr<zelk::TSourceFile> TakeSource() { return std::move(FSource); }

  const zelk::TIPTCData& Data() const { return *FData; }
  const TFieldSet& Fields() const { return FFields; }

private:
  TFieldSet FFields;
  bool FNonAscii;
  std::unique_ptr<zelk::TIPTCData> FData;
  std::unique_ptr<zelk::TSourceFile> FSource;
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
    int Index;                 // as given to Submit
    std::exception_ptr Error;  // null when the file was written
  };
  static constexpr unsigned kDefaultThreads = 4;

  // threads writers; Full() once depth writes are in hand.
  explicit TImageWriter(unsigned threads = kDefaultThreads, std::size_t depth = 2 * kDefaultThreads);
  // Waits for the writes in hand; their results are dropped.
  ~TImageWriter();
  TImageWriter(const TImageWriter&) = delete;
  TImageWriter& operator=(const TImageWriter&) = delete;

  // Hands over the write of data into source itself (target empty) or into
  // a copy at target, under the caller's index.
  void Submit(int index, std::unique_ptr<const zelk::TIPTCData> data, const std::string& source,
              const std::string& target = {}, std::unique_ptr<zelk::TSourceFile> opened = nullptr);
  // Writes handed over whose results have not been taken.
  std::size_t InHand() const;
  bool Full() const { return InHand() >= FDepth; }
  // Whether a write in hand reads or writes the file (by its resolved name,
  // so another spelling of the same path counts).
  bool Involves(const std::string& path) const;
  // The results of the finished writes at the front of the order; when the
  // front one is not finished, waits up to timeout for it.
  std::vector<TResult> Take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

private:
  struct TSlot {
    int Index;
    std::unique_ptr<const zelk::TIPTCData> Data;
    std::unique_ptr<zelk::TSourceFile> Opened;
    std::string Source, Target;
    std::string SourceKey, TargetKey;
    bool Done = false;
    std::exception_ptr Error;
  };
  void Work(std::stop_token stop);

  std::size_t FDepth;
  mutable std::mutex FMutex;
  std::condition_variable_any FWork;
  std::condition_variable FDone;
  std::deque<std::shared_ptr<TSlot>> FOrder;    // in hand, in submission order
  std::deque<std::shared_ptr<TSlot>> FWaiting;  // not yet started
  std::vector<std::jthread> FThreads;
};

// The name under which one file is known, whatever path led to it (links
// and "." or ".." resolved as far as the path exists): the key by which a
// batch recognises the same file named twice.
std::string FileKey(const std::string& path);

}  // namespace kelvane
