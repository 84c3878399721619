#pragma once
// What the window tests read off the main window: the image list's paths
// and marks, and the items of a combo box.

#include <QComboBox>
#include <QList>
#include <QStringList>

#include "app/Haupt.h"

namespace kelvane {

inline QStringList Entries(const TfrmHaupt& w) {
  QStringList out;
  for (int i = 0; i < w.ImageCount(); ++i) out << w.ImagePath(i);
  return out;
}

inline QList<bool> Marks(const TfrmHaupt& w) {
  QList<bool> out;
  for (int i = 0; i < w.ImageCount(); ++i) out << w.IsMarked(i);
  return out;
}

inline QStringList ComboItems(const QComboBox& combo) {
  QStringList out;
  for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i);
  return out;
}

}  // namespace kelvane
