// The main window's tagging run, in place, over COUNT marked images of SIZE
// megabytes each, against copying the same files with cp followed by sync.
//
//   QT_QPA_PLATFORM=offscreen tag_run_bench DIR [COUNT [SIZE [ROUNDS [HEADER]]]]
//
// Defaults: 200 images of 6 MB, 3 rounds. DIR/bilder is filled with the
// images when it does not hold COUNT of them yet: the header of a real camera
// file (HEADER, default the corpus's DSC_3079.jpg: Exif, XMP and an APP13
// with IPTC) up to and including its SOS segment, then SIZE MB of random scan
// data with every FF stuffed as FF 00, then EOI. The copies go to DIR/kopien.
//
// Each round runs the tagging command over all images in place (a headline
// of its own each round, so that every file is really rewritten), timed up
// to the end of a sync after it, then copies the same files with one cp
// process followed by sync into an empty folder, then removes the copies
// followed by sync. The rounds alternate, so that both see the same state of
// the machine; before each timed step everything is synced first, untimed.
// A rewrite in place frees the old blocks of every file, which a copy into an
// empty folder does not; on a mount with "discard" that costs the time the
// removal of the copies shows. Prints each round, the medians and their
// ratios, and the load average before and after.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchDialogs.h"
#include "app/Controls.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "exif/base/StreamHelper.h"
#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGUtils.h"

using namespace kelvane;

namespace {

std::string LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readLine().trimmed().toStdString();
}

// The file's bytes up to the end of its first SOS segment.
std::string HeaderUpToScan(const std::string& fileName) {
  zelk::TFileStream file(fileName);
  zelk::TMemoryStream content;
  content.LoadFromStream(file);
  content.SetPosition(0);
  for (const auto& sos : zelk::ParseJPEGHeader(content, {zelk::jmSOS})) {
    const auto end = static_cast<std::size_t>(sos->GetOffset() + sos->GetTotalSize());
    return std::string(reinterpret_cast<const char*>(content.Bytes().data()), end);
  }
  throw std::runtime_error(fileName + ": no SOS segment");
}

std::string MakeImage(const std::string& header, std::size_t scanBytes) {
  std::string image = header;
  image.reserve(header.size() + scanBytes + scanBytes / 128 + 2);
  std::mt19937_64 random(42);
  while (image.size() < header.size() + scanBytes) {
    const std::uint64_t word = random();
    for (int i = 0; i < 8; ++i) {
      const char byte = static_cast<char>(word >> (8 * i));
      image += byte;
      if (byte == '\xFF') image += '\0';
    }
  }
  image += "\xFF\xD9";
  return image;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeCommand(const std::string& command) {
  QElapsedTimer timer;
  timer.start();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bench::TBenchHome home;
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [COUNT [SIZE_MB [ROUNDS [HEADER_FILE]]]]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const double sizeMb = argc > 3 ? std::max(0.01, std::atof(argv[3])) : 6.0;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string headerFile = argc > 5 ? argv[5] : std::string(KELVANE_CORPUS_DIR) + "/DSC_3079.jpg";
  const std::string images = root + "/bilder", copies = root + "/kopien";

  ::mkdir(root.c_str(), 0755);
  ::mkdir(images.c_str(), 0755);
  QStringList paths;
  std::string quoted;
  for (int i = 0; i < count; ++i) {
    const std::string name = images + "/IMG_" + std::to_string(10000 + i) + ".jpg";
    paths << QString::fromStdString(name);
    quoted += " '" + name + "'";
  }
  struct stat st {};
  if (::stat(paths.last().toStdString().c_str(), &st) != 0) {
    const std::string image = MakeImage(HeaderUpToScan(headerFile), static_cast<std::size_t>(sizeMb * 1024 * 1024));
    std::printf("making %d images of %zu bytes in %s\n", count, image.size(), images.c_str());
    for (const QString& path : paths) {
      QFile out(path);
      if (!out.open(QIODevice::WriteOnly) || out.write(image.data(), static_cast<qint64>(image.size())) !=
                                                  static_cast<qint64>(image.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
      }
    }
  }

  bench::TSilentDialogs dialogs;
  TfrmHaupt window(dialogs);
  window.SetWindows(new TfrmFortschritt(&window), nullptr, nullptr);
  window.show();
  window.AddImages(paths, true);
  window.UpdateStatusBar();
  window.Edit4->setText(QStringLiteral("Hamburg"));
  window.Memo1->setPlainText(QStringLiteral("Hafen\nNebel\nMorgen"));
  QApplication::processEvents();

  const auto tagAll = [&](int round) {
    window.Allesmarkieren1->trigger();
    // A headline no earlier run wrote, so that every file really changes.
    window.Edit2->setText(QStringLiteral("Lauf %1, %2").arg(round).arg(QDateTime::currentMSecsSinceEpoch()));
    QElapsedTimer timer;
    timer.start();
    window.ToolButton5->trigger();
    std::system("sync");
    const double seconds = timer.nsecsElapsed() / 1e9;
    int left = 0;
    for (int i = 0; i < window.ImageCount(); ++i) left += window.IsMarked(i) ? 1 : 0;
    if (left != 0) std::fprintf(stderr, "%d images were not written\n", left);
    return seconds;
  };

  std::printf("load before: %s\n", LoadAverage().c_str());
  std::vector<double> inPlace, copying, freeing;
  for (int round = 1; round <= rounds; ++round) {
    std::system("sync");
    const double place = tagAll(round);
    std::system(("rm -rf '" + copies + "' && mkdir '" + copies + "' && sync").c_str());
    const double copy = TimeCommand("cp" + quoted + " '" + copies + "' && sync");
    const double freed = TimeCommand("rm -rf '" + copies + "' && sync");
    std::printf("round %d: in place %.2f s, cp + sync %.2f s, removing the copies + sync %.2f s\n", round, place,
                copy, freed);
    inPlace.push_back(place);
    copying.push_back(copy);
    freeing.push_back(freed);
  }
  std::printf("load after: %s\n", LoadAverage().c_str());
  const double p = Median(inPlace), c = Median(copying), f = Median(freeing);
  std::printf("median of %d: in place %.2f s, cp + sync %.2f s, removing %.2f s; in place / cp = %.2f, "
              "in place / (cp + removing) = %.2f\n",
              rounds, p, c, f, p / c, p / (c + f));
  return 0;
}
