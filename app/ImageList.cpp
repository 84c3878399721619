#include "app/ImageList.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QStyledItemDelegate>

#include <filesystem>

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
  FCheckedCount += checked ? 1 : -1;
  const QModelIndex at = createIndex(index, 0);
  emit dataChanged(at, at, {Qt::CheckStateRole});
  emit CountsChanged();
}

QString TCheckListModel::Path(int index) const {
  const std::string& name = FEntries[index].FileName;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

int TCheckListModel::Append(const QStringList& paths, bool checked) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(paths.size()));
  // The file system's encoding of names, UTF-8 here.
  for (const QString& path : paths) {
    const QByteArray name = QFile::encodeName(path);
    names.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
  }
  return Append(std::move(names), checked);
}

int TCheckListModel::Append(std::vector<std::string> fileNames, bool checked) {
  // The files not listed yet, in order.
  TFileKeys keys;
  FKeys.reserve(FKeys.size() + fileNames.size());
  std::size_t kept = 0;
  for (std::string& name : fileNames) {
    if (!FKeys.insert(keys.Key(name)).second) continue;
    if (&fileNames[kept] != &name) fileNames[kept] = std::move(name);
    ++kept;
  }
  if (kept == 0) return 0;
  const int first = Count();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept) - 1);
  FEntries.reserve(first + static_cast<qsizetype>(kept));
  for (std::size_t i = 0; i < kept; ++i) FEntries.push_back({std::move(fileNames[i]), checked});
  if (checked) FCheckedCount += static_cast<int>(kept);
  endInsertRows();
  emit CountsChanged();
  return static_cast<int>(kept);
}

void TCheckListModel::Clear() {
  beginResetModel();
  FEntries.clear();
  FEntries.squeeze();
  FKeys = {};
  FCheckedCount = 0;
  endResetModel();
  emit CountsChanged();
}

void TCheckListModel::SetAllChecked(bool checked) {
  for (TEntry& entry : FEntries) entry.Checked = checked;
  FCheckedCount = checked ? Count() : 0;
  if (!FEntries.isEmpty()) emit dataChanged(createIndex(0, 0), createIndex(Count() - 1, 0), {Qt::CheckStateRole});
  emit CountsChanged();
}

void TCheckListModel::InvertChecks() {
  for (TEntry& entry : FEntries) entry.Checked = !entry.Checked;
  FCheckedCount = Count() - FCheckedCount;
  if (!FEntries.isEmpty()) emit dataChanged(createIndex(0, 0), createIndex(Count() - 1, 0), {Qt::CheckStateRole});
  emit CountsChanged();
}

// ------------------------------------------------------------------ TFileKeys

namespace {

// An absolute path without empty, "." and ".." parts and without a
// trailing separator: the form most paths come in, checked without
// allocating.
bool IsTidy(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t next = std::min(path.find('/', at + 1), path.size());
    const std::string_view part = path.substr(at + 1, next - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
    at = next;
  }
  return true;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::string TFileKeys::Key(const std::string& path) {
  std::string absolute = path;
  if (!IsTidy(absolute)) {
    std::error_code error;
    absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  }
  const std::size_t slash = absolute.rfind('/');
  if (slash == std::string::npos) return absolute;
  const std::string_view folder = std::string_view(absolute).substr(0, std::max<std::size_t>(slash, 1));
  auto at = FFolders.find(folder);
  if (at == FFolders.end()) at = FFolders.emplace(std::string(folder), RealPath(std::string(folder))).first;
  const std::string& resolved = at->second;
  if (resolved.empty()) return absolute;
  std::string key;
  key.reserve(resolved.size() + absolute.size() - slash);
  key.append(resolved);
  if (key.back() != '/') key += '/';
  key.append(absolute, slash + 1);
  struct stat status {};
  if (::lstat(key.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    if (std::string target = RealPath(key); !target.empty()) return target;
  return key;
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
