#pragma once
// The pictures of the tool buttons, flat buttons and menu items, drawn by the
// program itself so they look the same on every desktop.

#include <QIcon>

class QPainter;

namespace kelvane {

enum class TIconKind {
  ikAddImage,
  ikAddFolder,
  ikSetTags,
  ikXmpFile,
  ikBrowseFolder,
  ikTemplate,
  ikProgram,
  ikCaption,    // a picture has a caption
  ikNoPicture,  // nothing of a file can be shown
};

QIcon MakeIcon(TIconKind kind);

// Draws the picture on a 24 by 24 grid; the painter's transformation scales
// it. The program's icon for the desktop (PNG sizes and SVG) is drawn by
// this too, so the menu entry shows the same picture as the window.
void DrawIcon(QPainter& p, TIconKind kind);

}  // namespace kelvane
