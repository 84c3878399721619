#pragma once
// The image list: an ordered list of file paths, each with a mark, shown in a
// list view with a check box per entry. Entries are added in batches (one
// insert notification per batch), so filling the list costs linear time
// however many entries come at once.

#include <QAbstractListModel>
#include <QListView>
#include <QUrl>
#include <QVector>

#include <string>
#include <vector>

namespace kelvane {

class TCheckListModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int Count() const { return static_cast<int>(FEntries.size()); }
  // The path as shown (bytes that are no UTF-8 as replacement characters),
  // and as the file system names it, byte for byte.
  QString Path(int index) const;
  const std::string& FileName(int index) const { return FEntries[index].FileName; }
  bool Checked(int index) const { return FEntries[index].Checked; }
  void SetChecked(int index, bool checked);
  // Appends the paths in order, all with the same mark: texts of the
  // windows, or file names as the file system gives them.
  void Append(const QStringList& paths, bool checked);
  void Append(const std::vector<std::string>& fileNames, bool checked);
  void Clear();
  void SetAllChecked(bool checked);
  void InvertChecks();
  // While locked, the user cannot toggle marks in the view (click or space
  // bar); SetChecked and the other calls of the program still work.
  void SetChecksLocked(bool locked) { FChecksLocked = locked; }
  bool ChecksLocked() const { return FChecksLocked; }

private:
  struct TEntry {
    std::string FileName;
    bool Checked = false;
  };
  QVector<TEntry> FEntries;
  bool FChecksLocked = false;
};

// The list view: one selected entry at most, a click on the check box toggles
// the mark (so does the space bar), and files or folders dropped from a file
// manager are handed on through UrlsDropped while drops are accepted.
class TCheckListBox : public QListView {
  Q_OBJECT
public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  TCheckListModel* Model() const { return FModel; }
  // The selected position, or -1 when nothing is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);
  void SetAcceptFileDrops(bool accept) { FAcceptFileDrops = accept; }
  bool AcceptFileDrops() const { return FAcceptFileDrops; }

signals:
  void UrlsDropped(const QList<QUrl>& urls);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  bool CanDrop(const QMimeData* data) const;
  TCheckListModel* FModel;
  bool FAcceptFileDrops = true;
};

}  // namespace kelvane
