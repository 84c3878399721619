#include "app/ImageList.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QStyledItemDelegate>

namespace kelvane {

int TCheckListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

QVariant TCheckListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FEntries.size()) return {};
  const TEntry& entry = FEntries[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return QString::fromUtf8(entry.FileName.data(), static_cast<qsizetype>(entry.FileName.size()));
    case Qt::CheckStateRole:
      return entry.Checked ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

bool TCheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= FEntries.size() || role != Qt::CheckStateRole || FChecksLocked) return false;
  SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags TCheckListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  return FChecksLocked ? flags : flags | Qt::ItemIsUserCheckable;
}

void TCheckListModel::SetChecked(int index, bool checked) {
  if (FEntries[index].Checked == checked) return;
  FEntries[index].Checked = checked;
  const QModelIndex at = createIndex(index, 0);
  emit dataChanged(at, at, {Qt::CheckStateRole});
}

QString TCheckListModel::Path(int index) const {
  const std::string& name = FEntries[index].FileName;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void TCheckListModel::Append(const QStringList& paths, bool checked) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(paths.size()));
  // The file system's encoding of names, UTF-8 here.
  for (const QString& path : paths) names.push_back(QFile::encodeName(path).toStdString());
  Append(names, checked);
}

void TCheckListModel::Append(const std::vector<std::string>& fileNames, bool checked) {
  if (fileNames.empty()) return;
  const int first = Count();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(fileNames.size()) - 1);
  FEntries.reserve(first + static_cast<qsizetype>(fileNames.size()));
  for (const std::string& name : fileNames) FEntries.push_back({name, checked});
  endInsertRows();
}

void TCheckListModel::Clear() {
  beginResetModel();
  FEntries.clear();
  FEntries.squeeze();
  endResetModel();
}

void TCheckListModel::SetAllChecked(bool checked) {
  for (TEntry& entry : FEntries) entry.Checked = checked;
  if (!FEntries.isEmpty()) emit dataChanged(createIndex(0, 0), createIndex(Count() - 1, 0), {Qt::CheckStateRole});
}

void TCheckListModel::InvertChecks() {
  for (TEntry& entry : FEntries) entry.Checked = !entry.Checked;
  if (!FEntries.isEmpty()) emit dataChanged(createIndex(0, 0), createIndex(Count() - 1, 0), {Qt::CheckStateRole});
}

namespace {

// Entries take the width of the view and shorten long paths in the middle,
// so the folder's start and the file name stay visible without a horizontal
// scroll bar; the tool tip shows the whole path.
class TFitWidthDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {1, QStyledItemDelegate::sizeHint(option, index).height()};
  }
};

}  // namespace

TCheckListBox::TCheckListBox(QWidget* parent) : QListView(parent), FModel(new TCheckListModel(this)) {
  setModel(FModel);
  setItemDelegate(new TFitWidthDelegate(this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // All rows have the same height: the view then lays out any number of
  // entries without measuring each one.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
}

int TCheckListBox::ItemIndex() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TCheckListBox::SetItemIndex(int index) {
  if (index < 0 || index >= FModel->Count()) {
    selectionModel()->clearSelection();
    return;
  }
  setCurrentIndex(FModel->index(index));
}

bool TCheckListBox::CanDrop(const QMimeData* data) const {
  if (!FAcceptFileDrops || !data || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

void TCheckListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (CanDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TCheckListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (CanDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TCheckListBox::dropEvent(QDropEvent* event) {
  if (!CanDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Adding a folder tree can take a while; the file manager that started the
  // drag should not wait for it, so the work starts after the drop is done.
  const QList<QUrl> urls = event->mimeData()->urls();
  QMetaObject::invokeMethod(this, [this, urls] { emit UrlsDropped(urls); }, Qt::QueuedConnection);
}

}  // namespace kelvane
