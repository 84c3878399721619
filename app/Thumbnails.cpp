/*
 * Reads pictures on a thread pool and keeps the thumbnails in a cache ordered by last use.
 * Thumbnail gathers misses in a batch, Flush moves it into the shared queue, and the workers post
 * each result back to Deliver or DeliverPane. The queue is guarded by its mutex; the cache, the
 * batch and the requested names have no lock and belong to the loader's thread. Forget raises a
 * generation number, by which results of older reads are recognized and dropped.
 */
#include "app/Thumbnails.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <QTransform>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <utility>

#include "app/Controls.h"
#include "core/PictureRead.h"

namespace kelvane {

namespace {

// The longest beginning of a caption a tool tip shows.
constexpr qsizetype CaptionShown = 300;

QImage ToImage(const zelk::TBitmap& bitmap) {
  if (bitmap.Empty()) return {};
  // Only borrows the bitmap's pixels. The line length is given because QImage would otherwise
  // expect rows padded to four bytes; the conversion below makes the result independent of the
  // bitmap.
  const QImage wrapped(bitmap.Pixels.data(), bitmap.Width, bitmap.Height, bitmap.Width * 3, QImage::Format_RGB888);
  // A copy in the format the painter draws fastest.
  return wrapped.convertToFormat(QImage::Format_RGB32);
}

TThumbnail ReadThumbnail(const std::string& fileName, qreal devicePixelRatio) {
  const QSize box = TPictureLoader::ThumbnailSize * devicePixelRatio;
  const TPicturePreview preview = ReadPicturePreview(fileName, box.width(), box.height());
  TThumbnail thumbnail;
  // Turned before it is fitted, since the orientation may swap width and height: 400 by 300 stored
  // with orientation 6 becomes 300 by 400 and is fitted into 96 by 72 as 54 by 72.
  QImage picture = UprightImage(ToImage(preview.Picture), static_cast<int>(preview.Orientation));
  if (!picture.isNull()) {
    if (picture.width() > box.width() || picture.height() > box.height())
      picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(devicePixelRatio);
    thumbnail.Picture = std::move(picture);
  }
  thumbnail.CaptureDate = preview.CaptureDate;
  thumbnail.HasCaption = preview.HasCaption();
  if (thumbnail.HasCaption) thumbnail.Caption = FromUtf8(*preview.Fields->CaptionOrAbstract).left(CaptionShown);
  return thumbnail;
}

TPanePicture ReadPanePicture(const std::string& fileName, QSize minSize) {
  const TPicturePreview preview = ReadPicturePreview(fileName, minSize.width(), minSize.height());
  TPanePicture pane;
  pane.FileName = fileName;
  pane.Picture = UprightImage(ToImage(preview.Picture), static_cast<int>(preview.Orientation));
  pane.CaptureDate = preview.CaptureDate;
  pane.Fields = preview.Fields;
  pane.FieldsError = FromUtf8(preview.FieldsError);
  return pane;
}

}  // namespace

QString CaptureDateText(zelk::TDateTime date) {
  // Days since 30 December 1899, the time of day as their fraction.
  const double days = std::floor(date);
  const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  // 45455.75 gives 64800000 ms and so "12.06.2024 18:00".
  const auto msecs = static_cast<int>(std::lround((date - days) * 86400000.0));
  // A fraction just below 1 can round up to a full day, which QTime cannot hold; the date is then
  // shown alone, as for midnight.
  if (msecs <= 0 || msecs >= 86400000) return day.toString(QStringLiteral("dd.MM.yyyy"));
  return QDateTime(day, QTime::fromMSecsSinceStartOfDay(msecs)).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Must give the same value as long as an entry is cached: Insert adds it to FBytes, and Insert and
// Forget subtract it later.
qsizetype TThumbnail::Bytes() const {
  // The picture, the caption and what the cache keeps around each entry.
  return Picture.sizeInBytes() + Caption.size() * 2 + 256;
}

QImage UprightImage(const QImage& stored, int orientation) {
  if (stored.isNull()) return stored;
  // TIFF 6.0 Orientation: where row 0 and column 0 of the stored picture lie.
  switch (orientation) {
    case 2: return stored.mirrored(true, false);                               // top right
    case 3: return stored.transformed(QTransform().rotate(180));               // bottom right
    case 4: return stored.mirrored(false, true);                               // bottom left
    // The flip and the quarter turn together swap rows and columns: rows "1 2" and "3 4" become "3
    // 4" and "1 2", then "1 3" and "2 4".
    case 5: return stored.mirrored(false, true).transformed(QTransform().rotate(90));  // left top
    case 6: return stored.transformed(QTransform().rotate(90));                // right top
    case 7: return stored.mirrored(true, false).transformed(QTransform().rotate(90));  // right bottom
    case 8: return stored.transformed(QTransform().rotate(270));               // left bottom
    // 1 is upright already, and values outside 1 to 8 are treated like it.
    default: return stored;
  }
}

// What the worker threads share with the window: the waiting requests and
// the state of the cache they are read for.
struct TPictureLoader::TQueue {
  std::mutex Mutex;
  std::deque<std::string> Waiting;  // the next one at the front
  std::optional<std::pair<std::string, QSize>> Pane;
  // Raised whenever files are forgotten: what was started before is stale.
  std::uint64_t Generation = 0;
  bool Stopping = false;
  // Counts a worker from the moment StartWorkers decides on it, so that calls in quick succession
  // do not exceed MaxRunning.
  int Running = 0;
  int MaxRunning = 1;
};

TPictureLoader::TPictureLoader(QObject* parent)
    : QObject(parent), FQueue(std::make_shared<TQueue>()), FDevicePixelRatio(qApp ? qApp->devicePixelRatio() : 1.0) {
  // One core stays with the window; more than three threads would only
  // wait for the disk.
  FQueue->MaxRunning = std::clamp(QThread::idealThreadCount() - 1, 1, 3);
  FPool.setMaxThreadCount(FQueue->MaxRunning);
}

TPictureLoader::~TPictureLoader() {
  {
    // Released before the wait below, because a worker needs the mutex to see Stopping. The wait
    // itself is needed since the workers hold a plain pointer to this object.
    const std::lock_guard lock(FQueue->Mutex);
    FQueue->Stopping = true;
    FQueue->Waiting.clear();
    FQueue->Pane.reset();
  }
  // What the threads deliver meanwhile is posted to this object and goes
  // with it.
  FPool.waitForDone();
}

const TThumbnail* TPictureLoader::Cached(const std::string& fileName) const {
  const auto at = FCache.find(fileName);
  return at == FCache.end() ? nullptr : &at->second.Thumbnail;
}

// The pointer returned holds only until the entry is evicted or forgotten, so it should not be
// kept across events.
const TThumbnail* TPictureLoader::Thumbnail(const std::string& fileName) {
  if (const auto at = FCache.find(fileName); at != FCache.end()) {
    // Splicing moves the node without invalidating the iterator stored in the cache entry.
    FUses.splice(FUses.begin(), FUses, at->second.Use);
    return &at->second.Thumbnail;
  }
  // A name already asked for is not queued twice, however often its row is painted.
  if (FRequested.insert(fileName).second) {
    FBatch.push_back(fileName);
    if (!FFlushPending) {
      FFlushPending = true;
      QMetaObject::invokeMethod(this, &TPictureLoader::Flush, Qt::QueuedConnection);
    }
  }
  return nullptr;
}

void TPictureLoader::Flush() {
  FFlushPending = false;
  {
    const std::lock_guard lock(FQueue->Mutex);
    // Waiting "a b" and a batch "c d" give "c d a b".
    FQueue->Waiting.insert(FQueue->Waiting.begin(), FBatch.begin(), FBatch.end());
    while (FQueue->Waiting.size() > static_cast<std::size_t>(MaxWaiting)) {
      // The name must leave FRequested too, or Thumbnail would never ask for it again. With 90
      // waiting and 10 new ones, the last 4 are dropped.
      FRequested.erase(FQueue->Waiting.back());
      FQueue->Waiting.pop_back();
    }
  }
  FBatch.clear();
  StartWorkers();
}

void TPictureLoader::RequestPane(const std::string& fileName, QSize minSize) {
  {
    const std::lock_guard lock(FQueue->Mutex);
    FQueue->Pane.emplace(fileName, minSize);
  }
  StartWorkers();
}

void TPictureLoader::StartWorkers() {
  int start = 0;
  {
    const std::lock_guard lock(FQueue->Mutex);
    const int jobs = static_cast<int>(FQueue->Waiting.size()) + (FQueue->Pane ? 1 : 0);
    // With 3 allowed, 1 running and 5 jobs, 2 workers start; each goes on taking jobs until none
    // is left.
    start = std::min(FQueue->MaxRunning - FQueue->Running, jobs);
    if (start <= 0) return;
    FQueue->Running += start;
  }
  const std::shared_ptr<TQueue> queue = FQueue;
  const qreal ratio = FDevicePixelRatio;
  for (int i = 0; i < start; ++i) {
    FPool.start([queue, ratio, loader = this] {
      for (;;) {
        std::string fileName;
        std::optional<QSize> pane;
        std::uint64_t generation = 0;
        {
          const std::lock_guard lock(queue->Mutex);
          // The look for work and the decrement happen under one lock. Otherwise a request made in
          // between would still count this worker, start no other and be left lying.
          if (queue->Stopping || (!queue->Pane && queue->Waiting.empty())) {
            --queue->Running;
            return;
          }
          if (queue->Pane) {
            fileName = std::move(queue->Pane->first);
            pane = queue->Pane->second;
            queue->Pane.reset();
          } else {
            fileName = std::move(queue->Waiting.front());
            queue->Waiting.pop_front();
          }
          // Taken before the file is read, so a Forget during the read makes the result stale.
          generation = queue->Generation;
        }
        if (pane) {
          // The capture is evaluated here, so the file is read on the worker; only the delivery
          // runs in the loader's thread.
          QMetaObject::invokeMethod(
              loader,
              [loader, generation, picture = ReadPanePicture(fileName, *pane)]() mutable {
                loader->DeliverPane(generation, std::move(picture));
              },
              Qt::QueuedConnection);
        } else {
          QMetaObject::invokeMethod(
              loader,
              [loader, generation, fileName, thumbnail = ReadThumbnail(fileName, ratio)]() mutable {
                loader->Deliver(fileName, generation, std::move(thumbnail));
              },
              Qt::QueuedConnection);
        }
      }
    });
  }
}

void TPictureLoader::Deliver(const std::string& fileName, std::uint64_t generation, TThumbnail thumbnail) {
  bool current;
  {
    const std::lock_guard lock(FQueue->Mutex);
    current = generation == FQueue->Generation;
  }
  FRequested.erase(fileName);
  // Read before the file was forgotten: asked for again when its row shows.
  if (current) Insert(fileName, std::move(thumbnail));
  emit ThumbnailsReady();
}

void TPictureLoader::DeliverPane(std::uint64_t generation, TPanePicture picture) {
  {
    const std::lock_guard lock(FQueue->Mutex);
    if (generation != FQueue->Generation) return;  // the pane asks again
  }
  emit PaneReady(picture);
}

void TPictureLoader::Insert(const std::string& fileName, TThumbnail thumbnail) {
  const qsizetype bytes = thumbnail.Bytes();
  auto [at, added] = FCache.try_emplace(fileName);
  // The file was read twice: the old size and the old place in FUses go before the new ones are
  // entered.
  if (!added) {
    FBytes -= at->second.Thumbnail.Bytes();
    FUses.erase(at->second.Use);
  }
  FUses.push_front(fileName);
  at->second = {std::move(thumbnail), FUses.begin()};
  FBytes += bytes;
  // The newest entry survives even if it alone exceeds FMaxBytes.
  while (FCache.size() > static_cast<std::size_t>(FMaxEntries) || (FBytes > FMaxBytes && FCache.size() > 1)) {
    const auto oldest = FCache.find(FUses.back());
    FBytes -= oldest->second.Thumbnail.Bytes();
    FCache.erase(oldest);
    FUses.pop_back();
  }
}

void TPictureLoader::Forget(const std::vector<std::string>& fileNames) {
  for (const std::string& fileName : fileNames) {
    const auto at = FCache.find(fileName);
    if (at == FCache.end()) continue;
    FBytes -= at->second.Thumbnail.Bytes();
    FUses.erase(at->second.Use);
    FCache.erase(at);
  }
  {
    const std::lock_guard lock(FQueue->Mutex);
    // Makes every read under way stale, also those of files not named. A pane request not yet
    // started stays in the queue and is read under the new generation.
    ++FQueue->Generation;
    FQueue->Waiting.clear();
  }
  // The dropped names can be asked for again. A Flush still pending then finds an empty batch.
  FRequested.clear();
  FBatch.clear();
  emit ThumbnailsReady();
}

void TPictureLoader::ForgetAll() {
  FCache.clear();
  FUses.clear();
  FBytes = 0;
  Forget({});
}

void TPictureLoader::SetLimits(int maxEntries, qsizetype maxBytes) {
  // At least one, so that Insert does not evict the entry it has just added.
  FMaxEntries = std::max(maxEntries, 1);
  FMaxBytes = maxBytes;
}

bool TPictureLoader::Busy() const {
  const std::lock_guard lock(FQueue->Mutex);
  // FBatch counts requests whose Flush is still to come. It is not covered by the mutex, so call
  // this from the loader's thread.
  return FQueue->Running > 0 || !FQueue->Waiting.empty() || FQueue->Pane || !FBatch.empty();
}

}  // namespace kelvane
