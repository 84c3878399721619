#include "app/ImageList.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <filesystem>

#include "app/Icons.h"
#include "app/Thumbnails.h"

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
  return AppendFiles(fileNames, nullptr, checked);
}

int TCheckListModel::Append(std::vector<std::string> fileNames, const std::vector<bool>& links, bool checked) {
  return AppendFiles(fileNames, &links, checked);
}

namespace {

std::uint32_t KeyHash(std::string_view key) {
  const std::size_t hash = std::hash<std::string_view>()(key);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

std::string_view TCheckListModel::KeyOf(int position) const {
  if (const auto other = FOtherKeys.find(position); other != FOtherKeys.end()) return other->second;
  return position < Count() ? FEntries[position].FileName : (*FAdding)[static_cast<std::size_t>(position - Count())];
}

int TCheckListModel::FindOrIndex(std::string_view key, std::uint32_t hash, int position) {
  // Linear probing; the table is never more than half full, so an empty slot
  // comes soon.
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    TSlot& slot = FSlots[at];
    if (slot.Position < 0) {
      slot = {hash, position};
      return -1;
    }
    if (slot.Hash == hash && KeyOf(slot.Position) == key) return slot.Position;
  }
}

int TCheckListModel::AppendFiles(std::vector<std::string>& fileNames, const std::vector<bool>* links, bool checked) {
  const int first = Count();
  // Room for every name at most half full.
  const std::size_t needed = 2 * (static_cast<std::size_t>(first) + fileNames.size());
  if (FSlots.size() < needed) {
    std::size_t size = 64;
    while (size < needed) size *= 2;
    const std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(size));
    for (const TSlot& slot : old)
      if (slot.Position >= 0) {
        std::size_t at = slot.Hash & (size - 1);
        while (FSlots[at].Position >= 0) at = (at + 1) & (size - 1);
        FSlots[at] = slot;
      }
  }
  // The files not listed yet, in order, moved to the front of fileNames; a
  // name given twice in the batch counts once.
  TFileKeys keys;
  std::string key;
  std::size_t kept = 0;
  FAdding = &fileNames;
  for (std::size_t i = 0; i < fileNames.size(); ++i) {
    const bool mayBeLink = !links || i >= links->size() || (*links)[i];
    const bool other = keys.Key(fileNames[i], mayBeLink, key);
    // The name is looked up at its place among those kept, where it stays
    // when it is new.
    if (kept != i) fileNames[kept] = std::move(fileNames[i]);
    const int position = first + static_cast<int>(kept);
    const std::string_view found =
        other ? std::string_view(FOtherKeys.insert_or_assign(position, std::move(key)).first->second)
              : std::string_view(fileNames[kept]);
    if (FindOrIndex(found, KeyHash(found), position) >= 0) {
      if (other) FOtherKeys.erase(position);
      continue;
    }
    ++kept;
  }
  FAdding = nullptr;
  if (kept == 0) return 0;
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept) - 1);
  // Room grows by half at least, so that adding in batches stays linear.
  const qsizetype size = first + static_cast<qsizetype>(kept);
  if (FEntries.capacity() < size) FEntries.reserve(std::max(size, FEntries.capacity() * 3 / 2));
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
  FOtherKeys.clear();
  FSlots = {};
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

bool TFileKeys::Key(const std::string& path, bool mayBeLink, std::string& key) {
  // The path itself, or made absolute (against the working folder, asked
  // for once) and tidy.
  std::string tidy;
  if (!IsTidy(path)) {
    if (!path.empty() && path.front() != '/') {
      if (FWorkingFolder.empty()) {
        std::error_code error;
        FWorkingFolder = std::filesystem::current_path(error).string();
      }
      if (!FWorkingFolder.empty()) tidy.append(FWorkingFolder).append("/").append(path);
    }
    if (!IsTidy(tidy)) {
      std::error_code error;
      tidy = std::filesystem::absolute(tidy.empty() ? path : tidy, error).lexically_normal().string();
      while (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    }
  }
  const std::string& absolute = tidy.empty() ? path : tidy;
  const std::size_t slash = absolute.rfind('/');
  if (slash == std::string::npos) {
    if (tidy.empty()) return false;
    key = std::move(tidy);
    return true;
  }
  const std::string_view folder = std::string_view(absolute).substr(0, std::max<std::size_t>(slash, 1));
  if (!FLastResolved || folder != FLastFolder) {
    auto at = FFolders.find(folder);
    if (at == FFolders.end()) at = FFolders.emplace(std::string(folder), RealPath(std::string(folder))).first;
    FLastFolder.assign(folder);
    FLastResolved = &at->second;
  }
  const std::string& resolved = *FLastResolved;

  // A folder that is not there: the path as it stands.
  std::string named;
  if (resolved.empty() || resolved == folder) {
    if (!tidy.empty()) named = std::move(tidy);
  } else {
    named.reserve(resolved.size() + absolute.size() - slash);
    named.append(resolved);
    if (named.back() != '/') named += '/';
    named.append(absolute, slash + 1);
  }
  if (mayBeLink && !resolved.empty()) {
    const std::string& file = named.empty() ? path : named;
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
      if (std::string target = RealPath(file); !target.empty()) named = std::move(target);
  }
  if (named.empty() || named == path) return false;
  key = std::move(named);
  return true;
}

// ---------------------------------------------------------------- the view

namespace {

constexpr int RowPadding = 4;
constexpr int TextGap = 8;

// The list's rows. As a plain list, entries take the width of the view and
// shorten long paths in the middle, so the folder's start and the file name
// stay visible without a horizontal scroll bar; the tool tip shows the whole
// path. With thumbnails, each row shows the picture in a box of its own
// beside three lines: the file name, the folder, and the capture date with
// the caption mark and the caption's beginning.
class TImageListDelegate : public QStyledItemDelegate {
public:
  explicit TImageListDelegate(TCheckListBox* list) : QStyledItemDelegate(list), FList(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int plain = QStyledItemDelegate::sizeHint(option, index).height();
    if (!FList->Thumbnails()) return {1, plain};
    const int lines = 3 * option.fontMetrics.lineSpacing();
    return {1, std::max(TPictureLoader::ThumbnailSize.height(), lines) + 2 * RowPadding};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!FList->Thumbnails()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The check box where the style's hit test expects it (editorEvent).
    const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    const QString path = opt.text;
    opt.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QStyleOptionViewItem checkOption = opt;
    checkOption.rect = check;
    checkOption.state &= ~QStyle::State_HasFocus;
    checkOption.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &checkOption, painter, widget);

    const QSize boxSize = TPictureLoader::ThumbnailSize;
    const QRect box(QPoint(check.right() + TextGap, opt.rect.top() + (opt.rect.height() - boxSize.height()) / 2),
                    boxSize);
    const TThumbnail* thumbnail = FList->Pictures()->Thumbnail(FList->Model()->FileName(index.row()));
    painter->save();
    if (thumbnail && !thumbnail->Picture.isNull()) {
      const QSizeF shown = thumbnail->Picture.deviceIndependentSize();
      const QPointF at(box.left() + (box.width() - shown.width()) / 2, box.top() + (box.height() - shown.height()) / 2);
      painter->drawImage(QRectF(at, shown), thumbnail->Picture);
    } else if (thumbnail) {
      // Nothing of the file could be shown: a neutral picture, never a box.
      const int side = std::min(box.width(), box.height()) * 2 / 3;
      MakeIcon(TIconKind::ikNoPicture)
          .paint(painter, QRect(box.center() - QPoint(side / 2, side / 2), QSize(side, side)), Qt::AlignCenter,
                 QIcon::Disabled);
    } else {
      // Still being read.
      painter->setPen(QPen(opt.palette.color(QPalette::Mid), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(box.adjusted(0, 0, -1, -1));
    }

    const bool selected = opt.state & QStyle::State_Selected;
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor muted = text;
    muted.setAlphaF(0.65);
    const int left = box.right() + TextGap;
    const int width = std::max(opt.rect.right() - RowPadding - left, 0);
    const int line = opt.fontMetrics.lineSpacing();
    const int top = opt.rect.top() + (opt.rect.height() - 3 * line) / 2;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);

    QFont bold = opt.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(text);
    painter->drawText(QRect(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(name, Qt::ElideMiddle, width));
    painter->setFont(opt.font);
    painter->setPen(muted);
    // The folder's end tells most about it.
    painter->drawText(QRect(left, top + line, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(folder, Qt::ElideLeft, width));
    if (thumbnail) {
      QRect third(left, top + 2 * line, width, line);
      if (thumbnail->CaptureDate != 0) {
        const QString date = CaptureDateText(thumbnail->CaptureDate);
        painter->drawText(third, Qt::AlignLeft | Qt::AlignVCenter, date);
        third.setLeft(third.left() + opt.fontMetrics.horizontalAdvance(date) + TextGap);
      }
      if (thumbnail->HasCaption && third.width() > line) {
        MakeIcon(TIconKind::ikCaption).paint(painter, QRect(third.left(), third.top(), line, line));
        third.setLeft(third.left() + line + 4);
        QFont italic = opt.font;
        italic.setItalic(true);
        painter->setFont(italic);
        const QString caption = thumbnail->Caption.simplified();
        painter->drawText(third, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(italic).elidedText(caption, Qt::ElideRight, third.width()));
      }
    }
    painter->restore();
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (!FList->Thumbnails() || event->type() != QEvent::ToolTip || !index.isValid())
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip = FList->Model()->Path(index.row());
    if (const TThumbnail* thumbnail = FList->Pictures()->Cached(FList->Model()->FileName(index.row()));
        thumbnail && thumbnail->HasCaption)
      tip += QStringLiteral("\n\n") + thumbnail->Caption;
    QToolTip::showText(event->globalPos(), tip, view, option.rect);
    return true;
  }

private:
  TCheckListBox* FList;
};

}  // namespace

TCheckListBox::TCheckListBox(QWidget* parent)
    : QListView(parent), FModel(new TCheckListModel(this)), FPictures(new TPictureLoader(this)) {
  setModel(FModel);
  setItemDelegate(new TImageListDelegate(this));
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
  // Pictures that arrive are drawn with the next repaint of the rows in
  // sight; rows scrolled away are not touched.
  connect(FPictures, &TPictureLoader::ThumbnailsReady, viewport(), [this] {
    if (FThumbnails) viewport()->update();
  });
}

void TCheckListBox::SetThumbnails(bool on) {
  if (FThumbnails == on) return;
  FThumbnails = on;
  // The rows change their height: the view measures them anew.
  setUniformItemSizes(false);
  setUniformItemSizes(true);
  scheduleDelayedItemsLayout();
  viewport()->update();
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
