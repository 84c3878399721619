// Build tool: the program's icon for the desktop's icon theme, drawn by the
// same code as the window's icon. Writes
//   <folder>/scalable/apps/<name>.svg and <folder>/<N>x<N>/apps/<name>.png
// for each size N, in the folder layout of the hicolor theme.
//   kelvane_icon <folder> <name> <size>...
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

#include "app/Icons.h"

namespace {

constexpr int Grid = 24;  // the icons' drawing grid

bool WritePng(const QString& file, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(double(size) / Grid, double(size) / Grid);
  kelvane::DrawIcon(p, kelvane::TIconKind::ikProgram);
  p.end();
  return image.save(file, "PNG");
}

bool WriteSvg(const QString& file) {
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setTitle(QStringLiteral("Kelvane"));
  svg.setDescription(QStringLiteral("Kelvane program icon"));
  svg.setSize(QSize(Grid, Grid));
  svg.setViewBox(QRect(0, 0, Grid, Grid));
  svg.setResolution(96);
  QPainter p;
  if (!p.begin(&svg)) return false;
  p.setRenderHint(QPainter::Antialiasing);
  kelvane::DrawIcon(p, kelvane::TIconKind::ikProgram);
  return p.end();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <folder> <name> <size>...\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  bool ok = QDir().mkpath(folder + QStringLiteral("/scalable/apps")) &&
            WriteSvg(folder + QStringLiteral("/scalable/apps/") + name + QStringLiteral(".svg"));
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "kelvane_icon: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString dir = folder + QStringLiteral("/%1x%1/apps").arg(size);
    ok = ok && QDir().mkpath(dir) && WritePng(dir + u'/' + name + QStringLiteral(".png"), size);
  }
  if (!ok) std::fprintf(stderr, "kelvane_icon: cannot write the icons into %s\n", argv[1]);
  return ok ? 0 : 1;
}
