#pragma once
// Every modal interaction of the windows goes through IUserDialogs: message
// boxes, the file and folder dialogs, the program's own modal dialogs and the
// desktop's document viewer. The program uses TUserDialogs; tests put in a
// fake that records what was shown and answers as scripted.

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QLabel;

namespace kelvane {

enum class TMsgDlgType { mtError, mtConfirmation, mtInformation };
enum class TMsgDlgButtons { mbOK, mbYesNo };
enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

class IUserDialogs {
public:
  virtual ~IUserDialogs() = default;

  // A message box of the given kind ("Fehler", "Bestätigung", "Information")
  // with the buttons "OK" or "Ja" and "Nein".
  virtual TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  // The box of the application's top-level error handler: the program's
  // title as caption, the error's message as text, an "OK" button.
  virtual void ShowException(const QString& message) = 0;
  // Open dialog for several existing files, opened at folder. filter is
  // "Text|pattern|...", patterns separated by ';'. Empty when cancelled.
  virtual QStringList GetOpenFileNames(const QString& filter, const QString& folder) = 0;
  // Open dialog for one existing picture file, opened at folder; empty when
  // cancelled.
  virtual QString GetOpenPicture(const QString& title, const QString& filter, const QString& folder) = 0;
  // Folder chooser opened at folder; the chosen folder without trailing
  // separator (except "/"), empty when cancelled.
  virtual QString BrowseFolder(const QString& title, const QString& folder) = 0;
  // Open dialog for one existing file of the filter, and save dialog for a
  // file name (the filter's extension added when the name has none; asks
  // before an existing file is replaced), each with its title, opened at
  // folder; empty when cancelled.
  virtual QString GetOpenFile(const QString& title, const QString& filter, const QString& folder) = 0;
  virtual QString GetSaveFile(const QString& title, const QString& filter, const QString& folder) = 0;
  // Shows one of the program's own dialogs modally; its result code.
  virtual int ShowModal(QDialog& dialog) = 0;
  // Whether the desktop has a program registered to open files of one of
  // the MIME types.
  virtual bool HasViewerFor(const QStringList& mimeTypes) = 0;
  // Opens a document (a local file's URL) in the desktop's program for its
  // type; false when no program could be started.
  virtual bool OpenDocument(const QUrl& url) = 0;
};

class TUserDialogs : public IUserDialogs {
public:
  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowException(const QString& message) override;
  QStringList GetOpenFileNames(const QString& filter, const QString& folder) override;
  QString GetOpenPicture(const QString& title, const QString& filter, const QString& folder) override;
  QString BrowseFolder(const QString& title, const QString& folder) override;
  QString GetOpenFile(const QString& title, const QString& filter, const QString& folder) override;
  QString GetSaveFile(const QString& title, const QString& filter, const QString& folder) override;
  int ShowModal(QDialog& dialog) override;
  bool HasViewerFor(const QStringList& mimeTypes) override;
  bool OpenDocument(const QUrl& url) override;
};

// The picture-open dialog: one existing file, resizable, and beside the
// folder view a preview of the file under the cursor. Qt's own dialog is
// used on every platform, since native dialogs take no extra widget.
class TOpenPictureDialog : public QFileDialog {
  Q_OBJECT
public:
  static constexpr int PreviewSize = 200;
  TOpenPictureDialog(QWidget* parent, const QString& title, const QString& filter, const QString& folder = {});
  // Shows the picture of the file scaled into the preview, or a note when
  // the file is no picture.
  void ShowPreview(const QString& fileName);
  QLabel* Preview;
};

// The folder chooser itself: opened at folder, shows folders only. No
// trailing separator except for "/".
QString BrowseFolder(const QString& title, const QString& folder);

// German texts for the program: the default locale (dates, numbers) and
// Qt's own translations of its dialogs and standard buttons, when the system
// has them (Debian package qt6-translations-l10n). Call once after the
// application object exists.
void InstallGermanTranslations();

// "JPG (*.jpg)|*.jpg" → "JPG (*.jpg)": a filter of the open dialogs in the
// form Qt's file dialog takes.
QString FileDialogFilter(const QString& filter);

}  // namespace kelvane
