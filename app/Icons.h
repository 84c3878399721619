#pragma once
// The pictures of the tool buttons, flat buttons and menu items, drawn by the
// program itself so they look the same on every desktop.

#include <QIcon>

namespace kelvane {

enum class TIconKind { ikAddImage, ikAddFolder, ikSetTags, ikXmpFile, ikBrowseFolder, ikTemplate, ikProgram };

QIcon MakeIcon(TIconKind kind);

}  // namespace kelvane
