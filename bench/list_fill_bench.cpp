// Times filling the main window's image list, shown on the offscreen
// platform, with N entries (N = 2000, 20000, 40000) to show that the cost
// grows linearly, with the memory each fill adds, and the whole folder
// command on a tree of 20000 files. Then the list with thumbnails over 20000
// real pictures: the fill, the memory once the thumbnails in sight are read,
// and the longest time the window's thread does not get to its events while
// the list is scrolled (by rows, by pages, by jumps and with the arrow keys,
// the picture pane following) and after it; last, the memory once the
// thumbnails kept reach their bound.
//   QT_QPA_PLATFORM=offscreen list_fill_bench DIR [PICTURES]
// DIR is made (20000 empty *.jpg files) when it does not exist, and so is
// PICTURES (default DIR-bilder): 20000 hard links to two 12-megapixel
// pictures, one with an Exif thumbnail as cameras write it and one without,
// whose thumbnail is decoded from the picture at 1/8; "-" leaves the
// thumbnails out. The data and temporary folders are redirected into a
// temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "BenchDialogs.h"
#include "BenchTree.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "app/Thumbnails.h"
#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/tiff/Exif.h"

using namespace kelvane;

namespace {

// The resident memory of this process in kB (VmRSS).
long ResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(status);
  return kb;
}

// A picture as a camera takes it, at 4000 x 3000: soft gradients with grain,
// so that the codec has as much to do as with a photograph.
zelk::TBitmap Photo(int width, int height, unsigned seed) {
  zelk::TBitmap bitmap;
  bitmap.Width = width;
  bitmap.Height = height;
  bitmap.Pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::minstd_rand random(seed);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(random() % 17) - 8;
      const int r = 40 + 160 * x / width + grain, g = 60 + 120 * y / height + grain,
                b = 200 - 120 * (x + y) / (width + height) + grain;
      for (const int c : {r, g, b}) bitmap.Pixels[at++] = static_cast<std::uint8_t>(std::clamp(c, 0, 255));
    }
  return bitmap;
}

void WriteFile(const std::string& name, const void* data, std::size_t size) {
  if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

// The two pictures and count hard links to them, alternately, in folders of
// 500.
void MakePictures(const std::string& root, int count) {
  ::mkdir(root.c_str(), 0755);
  zelk::TJPEGImage picture;
  picture.AssignBitmap(Photo(4000, 3000, 1));
  const std::span<const std::byte> bytes = picture.Bytes();
  const std::string scan = root + "/scan.jpg", camera = root + "/kamera.jpg";
  WriteFile(scan, bytes.data(), bytes.size());
  zelk::TExifData exif;
  exif.SetDateTimeOriginal(zelk::EncodeDate(2024, 6, 14) + zelk::EncodeTime(20, 41, 0, 0));
  zelk::TJPEGImage thumbnail;
  thumbnail.AssignBitmap(zelk::ResampleArea(Photo(4000, 3000, 1), 160, 120));
  exif.SetThumbnail(&thumbnail);
  zelk::TMemoryStream block;
  exif.SaveExifBlock(block);
  const auto length = static_cast<std::size_t>(block.GetSize()) + 2;
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += static_cast<char>(length >> 8);
  jpeg += static_cast<char>(length & 0xFF);
  jpeg.append(reinterpret_cast<const char*>(block.Memory()), length - 2);
  jpeg.append(reinterpret_cast<const char*>(bytes.data()) + 2, bytes.size() - 2);
  WriteFile(camera, jpeg.data(), jpeg.size());
  for (int i = 0; i < count; ++i) {
    const std::string folder = root + "/teil" + std::to_string(i / 500);
    if (i % 500 == 0) ::mkdir(folder.c_str(), 0755);
    const std::string name = folder + "/IMG_" + std::to_string(10000 + i) + ".jpg";
    ::link((i % 2 ? scan : camera).c_str(), name.c_str());
  }
}

// Until nothing is waiting or being read.
void WaitForPictures(TfrmHaupt& window) {
  while (window.CheckListBox1->Pictures()->Busy() || window.PicturePane1->Loading())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QApplication::processEvents();
}

// How long the window's thread was kept from its events: a timer that
// should fire every millisecond notes each gap between its firings while
// act runs every 16 ms (a frame) for the given number of frames.
struct TGaps {
  double Longest = 0;
  double Percentile99 = 0;
};
TGaps WatchGaps(int frames, const std::function<void(int)>& act) {
  std::vector<double> gaps;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back((now - last) / 1e6);
    last = now;
  });
  int frame = 0;
  QTimer step;
  step.setTimerType(Qt::PreciseTimer);
  step.setInterval(16);
  QObject::connect(&step, &QTimer::timeout, [&] {
    if (frame < frames) act(frame++);
  });
  probe.start();
  step.start();
  while (frame < frames) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // What the last frames asked for arrives meanwhile.
  const qint64 settle = clock.nsecsElapsed() + 500'000'000;
  while (clock.nsecsElapsed() < settle) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  TGaps result;
  if (gaps.empty()) return result;
  std::sort(gaps.begin(), gaps.end());
  result.Longest = gaps.back();
  result.Percentile99 = gaps[gaps.size() * 99 / 100];
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bench::TBenchHome home;
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) bench::MakeTree(root, 20000);

  bench::TSilentDialogs dialogs;
  TfrmHaupt window(dialogs);
  window.show();
  QApplication::processEvents();

  for (int n : {2000, 20000, 40000}) {
    QStringList paths;
    paths.reserve(n);
    for (int i = 0; i < n; ++i) paths << QStringLiteral("/home/anna/Bilder/Serie/IMG_%1.jpg").arg(10000 + i);
    const long before = ResidentKb();
    QElapsedTimer timer;
    timer.start();
    window.AddImages(paths, true);
    window.UpdateStatusBar();
    QApplication::processEvents();  // the list repaints
    const double ms = timer.nsecsElapsed() / 1e6;
    const long grown = ResidentKb() - before;
    std::printf("fill %6d entries: %7.1f ms (%.2f us per entry), memory +%.1f MB (%ld bytes per entry)\n", n, ms,
                ms * 1000 / n, grown / 1024.0, grown * 1024 / n);
    window.ClearImages();
    QApplication::processEvents();
  }

  QElapsedTimer timer;
  timer.start();
  window.AddFolderImages(QString::fromStdString(root), true);
  window.UpdateStatusBar();
  QApplication::processEvents();
  std::printf("folder command: %d entries in %.1f ms (search and fill)\n", window.ImageCount(),
              timer.nsecsElapsed() / 1e6);
  window.ClearImages();
  QApplication::processEvents();

  // The list with thumbnails over real pictures.
  const std::string pictures = argc > 2 ? argv[2] : root + "-bilder";
  if (pictures == "-") return 0;
  if (::stat(pictures.c_str(), &st) != 0) MakePictures(pictures, 20000);
  QStringList paths;
  for (int i = 0; i < 20000; ++i)
    paths << QString::fromStdString(pictures + "/teil" + std::to_string(i / 500) + "/IMG_" + std::to_string(10000 + i) +
                                    ".jpg");
  window.SetThumbnails(true);
  const long empty = ResidentKb();
  timer.restart();
  window.AddImages(paths, true);
  QApplication::processEvents();
  std::printf("thumbnails: fill 20000 pictures: %.1f ms\n", timer.nsecsElapsed() / 1e6);
  window.CheckListBox1->SetItemIndex(0);
  WaitForPictures(window);
  std::printf("thumbnails: the rows in sight and the pane read after %.1f ms, %d thumbnails kept, memory %.1f MB "
              "(+%.1f MB over the empty window)\n",
              timer.nsecsElapsed() / 1e6, window.CheckListBox1->Pictures()->CachedCount(), ResidentKb() / 1024.0,
              (ResidentKb() - empty) / 1024.0);

  QScrollBar* bar = window.CheckListBox1->verticalScrollBar();
  std::minstd_rand random(7);
  const std::vector<std::pair<const char*, std::function<void(int)>>> phases = {
      {"by rows (3 per frame)", [bar](int) { bar->setValue(bar->value() + 3 * bar->singleStep()); }},
      {"by pages", [bar](int) { bar->setValue(bar->value() + bar->pageStep()); }},
      {"by jumps", [bar, &random](int) { bar->setValue(static_cast<int>(random() % (bar->maximum() + 1))); }},
      {"arrow keys, pane following",
       [&window](int) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
         QApplication::sendEvent(window.CheckListBox1, &press);
       }},
  };
  for (const auto& [name, act] : phases) {
    const TGaps gaps = WatchGaps(300, act);
    std::printf("scrolling %-27s longest block of the window's thread %6.1f ms, 99%% within %5.1f ms, memory %.1f MB\n",
                name, gaps.Longest, gaps.Percentile99, ResidentKb() / 1024.0);
  }
  WaitForPictures(window);
  std::printf("after scrolling: %d thumbnails kept (%.1f MB of them), memory %.1f MB\n",
              window.CheckListBox1->Pictures()->CachedCount(),
              window.CheckListBox1->Pictures()->CachedBytes() / 1048576.0, ResidentKb() / 1024.0);

  // Page by page, each read before the next, until the thumbnails kept
  // reach their bound: the most memory the list takes.
  timer.restart();
  TPictureLoader& loader = *window.CheckListBox1->Pictures();
  while (loader.CachedCount() < TPictureLoader::MaxEntries && loader.CachedBytes() < TPictureLoader::MaxBytes * 9 / 10 &&
         bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + bar->pageStep());
    QApplication::processEvents();
    WaitForPictures(window);
  }
  std::printf("paged on to the bound: %d thumbnails kept (%.1f MB of them), memory %.1f MB, in %.1f s\n",
              loader.CachedCount(), loader.CachedBytes() / 1048576.0, ResidentKb() / 1024.0, timer.nsecsElapsed() / 1e9);
  return 0;
}
