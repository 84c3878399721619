/*
 * Paints the program's small pictures from vector shapes and packs them into icons. MakeIcon has
 * Render draw each size twice, normal and disabled; Render scales a painter from grid units to
 * pixels and hands it to DrawIcon, which composes the picture for a kind from the helpers above
 * it. Shapes painted later cover earlier ones, so the order of calls is part of each picture. Pen
 * and brush are set before use and not restored, so whatever draws next on the same painter must
 * set its own.
 */
#include "app/Icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvane {

namespace {

// All pictures are drawn on a 24 by 24 grid and scaled to the wanted size.
void DrawPhoto(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(70, 80, 95), 1.0));
  p.setBrush(QColor(250, 250, 250));
  p.drawRoundedRect(r, 1.5, 1.5);
  // The inset leaves a white border like a print's: an 18 by 14 photo at (1.5, 3.5) keeps a 14 by
  // 10 scene at (3.5, 5.5).
  const QRectF inner = r.adjusted(2, 2, -2, -2);
  QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
  sky.setColorAt(0, QColor(120, 180, 240));
  sky.setColorAt(1, QColor(200, 230, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRect(inner);
  p.setBrush(QColor(255, 200, 40));
  // Both radii come from the width, so the sun stays round although the scene is wider than high.
  p.drawEllipse(QPointF(inner.right() - inner.width() * 0.25, inner.top() + inner.height() * 0.3), inner.width() * 0.11,
                inner.width() * 0.11);
  QPainterPath hills;
  hills.moveTo(inner.left(), inner.bottom());
  hills.lineTo(inner.left() + inner.width() * 0.35, inner.top() + inner.height() * 0.4);
  hills.lineTo(inner.left() + inner.width() * 0.6, inner.top() + inner.height() * 0.75);
  hills.lineTo(inner.left() + inner.width() * 0.75, inner.top() + inner.height() * 0.55);
  hills.lineTo(inner.right(), inner.bottom());
  hills.closeSubpath();
  p.setBrush(QColor(60, 150, 70));
  p.drawPath(hills);
}

void DrawFolder(QPainter& p, const QRectF& r) {
  QPainterPath back;
  // The tab's top lies 15% down and the body's 30% down: for a 15 high folder at y 3.5, at 5.75
  // and 8.
  back.moveTo(r.left(), r.top() + r.height() * 0.15);
  back.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.15);
  back.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.3);
  back.lineTo(r.right(), r.top() + r.height() * 0.3);
  back.lineTo(r.right(), r.bottom());
  back.lineTo(r.left(), r.bottom());
  back.closeSubpath();
  p.setPen(QPen(QColor(160, 110, 20), 1.0));
  p.setBrush(QColor(240, 190, 70));
  p.drawPath(back);
  QLinearGradient front(r.topLeft(), r.bottomLeft());
  front.setColorAt(0, QColor(255, 225, 120));
  front.setColorAt(1, QColor(245, 195, 75));
  p.setBrush(front);
  // 0.42 and 0.58 add up to 1, so the front ends exactly on the back's lower edge. It keeps the
  // back's brown pen.
  p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.42, r.width(), r.height() * 0.58));
}

void DrawPlus(QPainter& p, const QPointF& c) {
  p.setPen(QPen(QColor(255, 255, 255), 1.0));
  p.setBrush(QColor(40, 150, 60));
  // With half the pen's width the disc reaches 6 units from its centre; centred at 17.5 it ends at
  // 23.5, just inside the grid.
  p.drawEllipse(c, 5.5, 5.5);
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
  p.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
}

void DrawTag(QPainter& p, const QRectF& r, const QColor& color) {
  QPainterPath tag;
  tag.moveTo(r.left() + r.width() * 0.35, r.top());
  tag.lineTo(r.right(), r.top());
  tag.lineTo(r.right(), r.bottom());
  tag.lineTo(r.left() + r.width() * 0.35, r.bottom());
  tag.lineTo(r.left(), r.center().y());
  tag.closeSubpath();
  p.setPen(QPen(color.darker(150), 1.0));
  p.setBrush(color);
  p.drawPath(tag);
  p.setBrush(Qt::white);
  // The hole has a fixed radius, whatever the tag's size, and is outlined with the tag's darker
  // pen, still set.
  p.drawEllipse(QPointF(r.left() + r.width() * 0.3, r.center().y()), 1.6, 1.6);
}

void DrawPage(QPainter& p, const QRectF& r) {
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  // The cut corner is 5 units whatever the page's size, and the fold below uses the same 5, so
  // change them together.
  page.lineTo(r.right() - 5, r.top());
  page.lineTo(r.right(), r.top() + 5);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setPen(QPen(QColor(90, 100, 115), 1.0));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.setBrush(QColor(215, 220, 228));
  QPainterPath corner;
  corner.moveTo(r.right() - 5, r.top());
  corner.lineTo(r.right() - 5, r.top() + 5);
  corner.lineTo(r.right(), r.top() + 5);
  corner.closeSubpath();
  p.drawPath(corner);
}

}  // namespace

// A kind without a case draws nothing, which leaves Render's pixmap transparent.
void DrawIcon(QPainter& p, TIconKind kind) {
  switch (kind) {
    case TIconKind::ikAddImage:
      DrawPhoto(p, QRectF(1.5, 3.5, 18, 14));
      DrawPlus(p, QPointF(17.5, 17.5));
      break;
    case TIconKind::ikAddFolder:
      DrawFolder(p, QRectF(1.5, 3.5, 19, 15));
      DrawPlus(p, QPointF(17.5, 17.5));
      break;
    case TIconKind::ikSetTags:
      DrawPhoto(p, QRectF(1.5, 2.5, 17, 13));
      DrawTag(p, QRectF(9.5, 12.5, 13, 9), QColor(230, 90, 40));
      break;
    case TIconKind::ikXmpFile: {
      DrawPage(p, QRectF(4.5, 1.5, 15, 21));
      p.setPen(QPen(QColor(40, 90, 180), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      // The two angle marks mirror each other about x = 12, the middle of the page (4.5 to 19.5).
      p.drawPolyline(QPolygonF({QPointF(10, 9), QPointF(7.5, 12), QPointF(10, 15)}));
      p.drawPolyline(QPolygonF({QPointF(14, 9), QPointF(16.5, 12), QPointF(14, 15)}));
      p.setPen(QPen(QColor(150, 160, 175), 1.0));
      p.drawLine(QPointF(7.5, 18.5), QPointF(16.5, 18.5));
      break;
    }
    case TIconKind::ikBrowseFolder:
      DrawFolder(p, QRectF(2.5, 4.5, 19, 15));
      break;
    case TIconKind::ikTemplate:
      DrawPhoto(p, QRectF(1.5, 1.5, 16, 12));
      p.setPen(QPen(QColor(40, 90, 180), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(12, 12), QPointF(19.5, 19.5));
      p.drawPolyline(QPolygonF({QPointF(13.5, 19.5), QPointF(19.5, 19.5), QPointF(19.5, 13.5)}));
      break;
    case TIconKind::ikProgram:
      DrawPhoto(p, QRectF(1.5, 2.5, 19, 15));
      DrawTag(p, QRectF(10.5, 13.5, 12.5, 9), QColor(230, 90, 40));
      break;
    case TIconKind::ikCaption: {
      // A speech bubble with lines of text.
      QPainterPath bubble;
      // The bubble ends at y 17.5 and the tail starts at 17; this overlap lets united() merge them
      // into one outline with no line between.
      bubble.addRoundedRect(QRectF(1.5, 2.5, 21, 15), 3, 3);
      QPainterPath tail;
      tail.moveTo(6, 17);
      tail.lineTo(5, 22.5);
      tail.lineTo(11.5, 17);
      tail.closeSubpath();
      p.setPen(QPen(QColor(40, 90, 180), 1.2));
      p.setBrush(QColor(225, 236, 252));
      p.drawPath(bubble.united(tail));
      p.setPen(QPen(QColor(40, 90, 180), 1.6, Qt::SolidLine, Qt::RoundCap));
      // The last line stops at 13.5 instead of 18.5, like the end of a paragraph.
      for (const double y : {7.0, 10.0, 13.0}) p.drawLine(QPointF(5.5, y), QPointF(y == 13.0 ? 13.5 : 18.5, y));
      break;
    }
    case TIconKind::ikNoPicture: {
      // A picture frame with a mountain, struck through.
      p.setPen(QPen(QColor(120, 125, 135), 1.4));
      p.setBrush(QColor(235, 237, 240));
      p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 1.5, 1.5);
      QPainterPath hills;
      hills.moveTo(4, 18);
      hills.lineTo(10, 10.5);
      hills.lineTo(14, 15);
      hills.lineTo(16.5, 12.5);
      hills.lineTo(20, 18);
      hills.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(170, 175, 185));
      p.drawPath(hills);
      p.setPen(QPen(QColor(120, 125, 135), 1.6, Qt::SolidLine, Qt::RoundCap));
      // Drawn last so that it crosses both the frame and the hills.
      p.drawLine(QPointF(3.5, 21), QPointF(20.5, 3));
      break;
    }
  }
}

namespace {

QPixmap Render(TIconKind kind, int size, bool disabled) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The divisor must be floating point: 16 / 24 in integers would be 0.
  p.scale(size / 24.0, size / 24.0);
  DrawIcon(p, kind);
  p.end();
  if (!disabled) return pixmap;
  // Disabled: the same picture in faint grey.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Maps brightness 0..255 to 120..247, so black becomes mid grey and contrast halves.
      const int grey = 120 + qGray(line[x]) / 2;
      // Opaque 255 becomes 170, while 0 stays 0, so the background remains clear. ARGB32 is not
      // premultiplied, so grey and alpha can be set independently.
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 3);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QIcon MakeIcon(TIconKind kind) {
  QIcon icon;
  // Each size is drawn from the shapes rather than scaled from another bitmap, which keeps edges
  // sharp. Every call renders all eight pixmaps anew.
  for (int size : {16, 24, 32, 48}) {
    icon.addPixmap(Render(kind, size, false), QIcon::Normal);
    icon.addPixmap(Render(kind, size, true), QIcon::Disabled);
  }
  return icon;
}

}  // namespace kelvane
