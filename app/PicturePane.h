#pragma once
// The picture pane under the image list: the current entry's picture, larger
// than in the list, and the fields it holds, read-only, as the template
// command would fill the form from them. Double-clicking the picture or the
// fields, or "Als Vorlage", asks for exactly that.

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <string>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace kelvane {

class TPictureLoader;
struct TPanePicture;

class TPicturePane : public QFrame {
  Q_OBJECT
public:
  static constexpr const char* NoEntryText = "Kein Bild ausgewählt";
  static constexpr const char* NoFieldsText = "Das Bild enthält keine IPTC-Daten.";
  static constexpr const char* UnreadableText = "Die IPTC-Daten des Bildes können nicht gelesen werden:";
  // The smallest picture asked for, in device-independent pixels.
  static constexpr int MinPictureWidth = 320;
  static constexpr int MinPictureHeight = 240;

  explicit TPicturePane(TPictureLoader& loader, QWidget* parent = nullptr);

  // Shows the file of the current entry (path as the list shows it); an
  // empty file name shows that no entry is current.
  void ShowFile(const std::string& fileName, const QString& path);
  // Reads the file shown again, after it has been written.
  void Refresh();
  const std::string& FileName() const { return FFileName; }
  // Whether the template may be asked for (not while a run lasts).
  void SetTemplateAllowed(bool allowed);
  // Whether the picture shown is still being read.
  bool Loading() const { return FLoading; }
  // The fields shown, name and text, in order.
  const QList<QPair<QString, QString>>& Rows() const { return FRows; }
  // The picture as read, upright (null when none could be read).
  const QImage& Image() const { return FImage; }

  QLabel* Title;
  QLabel* Picture;
  QTextBrowser* Fields;
  QPushButton* Button1;  // "Als Vorlage"

signals:
  void TemplateRequested();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void Request();
  void PaneReady(const TPanePicture& picture);
  void ShowImage();

  TPictureLoader& FLoader;
  std::string FFileName;
  QString FPath;
  QImage FImage;
  bool FLoading = false;
  bool FRead = false;
  bool FTemplateAllowed = true;
  QList<QPair<QString, QString>> FRows;
};

}  // namespace kelvane
