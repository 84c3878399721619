#pragma once
// The pictures the image list and the picture pane show, read on worker
// threads so that the window never waits for a file: the rows on the screen
// first (the newest requests go first, and requests for rows scrolled away
// are dropped), the picture pane's picture before any of them. What was read
// is kept for the session, within a bound on entries and memory, the entries
// used longest ago giving way first.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/FieldSet.h"
#include "exif/base/DateTime.h"

namespace kelvane {

// What the image list shows of a picture besides its name.
struct TThumbnail {
  QImage Picture;  // upright, fitted into the thumbnail box; null: none could be read
  zelk::TDateTime CaptureDate = 0;  // 0: none
  bool HasCaption = false;
  QString Caption;  // its beginning, for the tool tip
  qsizetype Bytes() const;
};

// What the picture pane shows of the current picture.
struct TPanePicture {
  std::string FileName;
  QImage Picture;  // upright, at least the size asked for where the picture has it; null: none
  zelk::TDateTime CaptureDate = 0;
  std::optional<TFieldSet> Fields;  // as the template command reads them; none when unreadable
  QString FieldsError;
};

class TPictureLoader : public QObject {
  Q_OBJECT
public:
  // The box a thumbnail is fitted into, in device-independent pixels.
  static constexpr QSize ThumbnailSize{96, 72};
  // The most thumbnails kept, and the most memory they take.
  static constexpr int MaxEntries = 3000;
  static constexpr qsizetype MaxBytes = 96 * 1024 * 1024;
  // Requests waiting at most; older ones (rows scrolled away) are dropped
  // and asked for again when their rows show.
  static constexpr int MaxWaiting = 96;

  explicit TPictureLoader(QObject* parent = nullptr);
  // Waits for the pictures being read; those waiting are dropped.
  ~TPictureLoader() override;

  // The file's thumbnail when it has been read; otherwise nullptr, and it is
  // asked for: requests made while one round of events is handled go to the
  // front of the queue together, in the order they were made.
  const TThumbnail* Thumbnail(const std::string& fileName);
  // The same without asking for it.
  const TThumbnail* Cached(const std::string& fileName) const;
  // Reads the picture for the pane, at least minSize (device pixels) where
  // the picture has it, before any thumbnail waiting; a newer request
  // replaces one not yet started. PaneReady follows.
  void RequestPane(const std::string& fileName, QSize minSize);
  // Forgets what was read of these files (they have been written), or of
  // every file; pictures being read meanwhile are read again.
  void Forget(const std::vector<std::string>& fileNames);
  void ForgetAll();

  // Other bounds than MaxEntries and MaxBytes (for tests); takes effect with
  // the next thumbnail read.
  void SetLimits(int maxEntries, qsizetype maxBytes);
  int CachedCount() const { return static_cast<int>(FCache.size()); }
  qsizetype CachedBytes() const { return FBytes; }
  // Whether a picture is waiting or being read.
  bool Busy() const;

signals:
  // One or more thumbnails have been read.
  void ThumbnailsReady();
  void PaneReady(const kelvane::TPanePicture& picture);

private:
  struct TQueue;
  struct TCacheEntry {
    TThumbnail Thumbnail;
    std::list<std::string>::iterator Use;
  };
  void Flush();
  void StartWorkers();
  void Deliver(const std::string& fileName, std::uint64_t generation, TThumbnail thumbnail);
  void DeliverPane(std::uint64_t generation, TPanePicture picture);
  void Insert(const std::string& fileName, TThumbnail thumbnail);

  std::shared_ptr<TQueue> FQueue;
  QThreadPool FPool;
  const qreal FDevicePixelRatio;
  std::unordered_map<std::string, TCacheEntry> FCache;
  std::list<std::string> FUses;  // most recently used first
  qsizetype FBytes = 0;
  int FMaxEntries = MaxEntries;
  qsizetype FMaxBytes = MaxBytes;
  // Asked for and not yet delivered (waiting or being read).
  std::unordered_set<std::string> FRequested;
  std::vector<std::string> FBatch;
  bool FFlushPending = false;
};

// "12.06.2024 21:43", or without the time when it is midnight (a date
// without time of day).
QString CaptureDateText(zelk::TDateTime date);

// The bitmap a picture was read as, turned upright by its TIFF orientation.
QImage UprightImage(const QImage& stored, int orientation);

}  // namespace kelvane
