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
