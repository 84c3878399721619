#pragma once
// The image list: an ordered list of file paths, each with a mark, shown in a
// list view with a check box per entry, as a plain list of paths or with a
// thumbnail, the file name, the folder, the capture date and a caption mark
// per entry. Entries are added in batches (one insert notification per
// batch), so filling the list costs linear time however many entries come at
// once; a file is listed once, whatever path names it.

#include <QAbstractListModel>
#include <QListView>
#include <QUrl>
#include <QVector>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // windows, or file names as the file system gives them. A file the list
  // holds already, or that the paths name twice, is left out: files are
  // told apart by their resolved paths, so a link to a listed file or
  // another spelling of its path counts as the same file. Returns the number
  // of entries added.
  int Append(const QStringList& paths, bool checked);
  int Append(std::vector<std::string> fileNames, bool checked);
  // The same for files the folder search found, with whether each is a
  // symbolic link (the search knows it from the folder listing): the others
  // are told apart without a look at the file.
  int Append(std::vector<std::string> fileNames, const std::vector<bool>& links, bool checked);
  void Clear();
  // The marked entries.
  int CheckedCount() const { return FCheckedCount; }
  void SetAllChecked(bool checked);
  void InvertChecks();
  // While locked, the user cannot toggle marks in the view (click or space
  // bar); SetChecked and the other calls of the program still work.
  void SetChecksLocked(bool locked) { FChecksLocked = locked; }
  bool ChecksLocked() const { return FChecksLocked; }

signals:
  // The number of entries or of marked entries may have changed.
  void CountsChanged();

private:
  struct TEntry {
    std::string FileName;
    bool Checked = false;
  };
  int AppendFiles(std::vector<std::string>& fileNames, const std::vector<bool>* links, bool checked);
  // The key of the entry at the position (a position past the list: of the
  // batch being added).
  std::string_view KeyOf(int position) const;
  // The position of the entry with this key; when there is none, -1, and
  // the key is entered for the position.
  int FindOrIndex(std::string_view key, std::uint32_t hash, int position);

  QVector<TEntry> FEntries;
  // While a batch is added: its names kept so far, before they join the list.
  const std::vector<std::string>* FAdding = nullptr;
  // The keys that are not the entries' file names, by position; most paths
  // are their own keys.
  std::unordered_map<int, std::string> FOtherKeys;
  // The entries' positions by the hashes of their keys: open addressing in a
  // table at most half full, so that a look-up compares texts only when the
  // hashes agree and no key is kept twice.
  struct TSlot {
    std::uint32_t Hash = 0;
    int Position = -1;  // -1: empty
  };
  std::vector<TSlot> FSlots;
  int FCheckedCount = 0;
  bool FChecksLocked = false;
};

// The key by which the list tells files apart: the path with its folder
// resolved (links, "." and ".." in it), and the file itself resolved when it
// is a link; a path whose folder does not exist is taken as it stands, made
// absolute and tidied. Each folder is resolved once per object, so a batch
// costs one system call per file at most, and none for a file known not to
// be a link.
class TFileKeys {
public:
  // True with the key in key when it is not the path as given; false (key
  // untouched) when the path is its own key, as most are. mayBeLink false:
  // the file is known not to be a symbolic link and is not looked at.
  bool Key(const std::string& path, bool mayBeLink, std::string& key);

private:
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  // The folder as named, and resolved ("" when it does not exist).
  std::unordered_map<std::string, std::string, THash, std::equal_to<>> FFolders;
  std::string FWorkingFolder;
  // The folder of the previous path: the files of a batch mostly share one.
  std::string FLastFolder;
  const std::string* FLastResolved = nullptr;
};

class TPictureLoader;

// The list view: one selected entry at most, a click on the check box toggles
// the mark (so does the space bar), and files or folders dropped from a file
// manager are handed on through UrlsDropped while drops are accepted. With
// thumbnails, each entry shows its picture (read by the picture loader as its
// row comes into sight), the file name with the folder below it (the whole
// path in the tool tip), the capture date and a mark when the picture has a
// caption; without, the plain path.
class TCheckListBox : public QListView {
  Q_OBJECT
public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  TCheckListModel* Model() const { return FModel; }
  TPictureLoader* Pictures() const { return FPictures; }
  bool Thumbnails() const { return FThumbnails; }
  void SetThumbnails(bool on);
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
  TPictureLoader* FPictures;
  bool FThumbnails = false;
  bool FAcceptFileDrops = true;
};

}  // namespace kelvane
