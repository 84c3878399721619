// Times filling the main window's image list, shown on the offscreen
// platform, with N entries (N = 2000, 20000, 40000) to show that the cost
// grows linearly, and the whole folder command on a tree of 20000 files.
//   QT_QPA_PLATFORM=offscreen list_fill_bench DIR
// DIR is made (20000 empty *.jpg files) when it does not exist. The data and
// temporary folders are redirected into a temporary folder.
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "BenchDialogs.h"
#include "BenchTree.h"
#include "app/Haupt.h"

using namespace kelvane;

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
    QElapsedTimer timer;
    timer.start();
    window.AddImages(paths, true);
    window.UpdateStatusBar();
    QApplication::processEvents();  // the list repaints
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("fill %6d entries: %7.1f ms (%.2f us per entry)\n", n, ms, ms * 1000 / n);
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
  return 0;
}
