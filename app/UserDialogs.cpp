/*
 * Shows the program's modal dialogs: messages, the choice of files and folders, and a picture
 * dialog with a preview. The file dialogs pass their filter through FileDialogFilter, which turns
 * a list separated by "|" into Qt's form, and they return an empty result when cancelled.
 * TOpenPictureDialog adds a label to Qt's own dialog, which ShowPreview refills whenever the
 * current file changes. InstallGermanTranslations sets the default locale and loads Qt's German
 * texts.
 */
#include "app/UserDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>

#include "app/Help.h"

namespace kelvane {

namespace {

// Null when no window of the program is active; the dialog then has no parent.
QWidget* ActiveWindow() { return QApplication::activeWindow(); }

}  // namespace

TModalResult TUserDialogs::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(ActiveWindow());
  switch (type) {
    case TMsgDlgType::mtError:
      box.setIcon(QMessageBox::Critical);
      box.setWindowTitle(QStringLiteral("Fehler"));
      break;
    case TMsgDlgType::mtConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setWindowTitle(QStringLiteral("Bestätigung"));
      break;
    case TMsgDlgType::mtInformation:
      box.setIcon(QMessageBox::Information);
      box.setWindowTitle(QStringLiteral("Information"));
      break;
  }
  box.setText(text);
  if (buttons == TMsgDlgButtons::mbYesNo) {
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape and closing the box count as "Nein", so only a click on "Ja", or Enter as its
    // default, gives mrYes.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? TModalResult::mrYes : TModalResult::mrNo;
  }
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // Named explicitly, so that Escape closes the box as well.
  box.setEscapeButton(ok);
  box.exec();
  return TModalResult::mrOk;
}

void TUserDialogs::ShowException(const QString& message) {
  QMessageBox box(ActiveWindow());
  box.setIcon(QMessageBox::Critical);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(message);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

QStringList TUserDialogs::GetOpenFileNames(const QString& filter, const QString& folder) {
  // Several files; they must exist (the mode ensures it), the dialog can be
  // resized; the title is the platform's.
  return QFileDialog::getOpenFileNames(ActiveWindow(), QString(), folder, FileDialogFilter(filter));
}

QString TUserDialogs::GetOpenFile(const QString& title, const QString& filter, const QString& folder) {
  return QFileDialog::getOpenFileName(ActiveWindow(), title, folder, FileDialogFilter(filter));
}

QString TUserDialogs::GetSaveFile(const QString& title, const QString& filter, const QString& folder) {
  // A dialog object instead of the static function, which has no way to set a default suffix.
  QFileDialog dialog(ActiveWindow(), title, folder, FileDialogFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // "*.xmp" of the filter: the extension a name without one gets.
  const QString pattern = filter.section(u'|', 1, 1).section(u';', 0, 0);
  // "XMP|*.xmp;*.xml" gives the pattern "*.xmp" and the suffix "xmp", so "bild" is returned as
  // "bild.xmp". Only the first pattern of the first filter counts.
  if (pattern.startsWith(QStringLiteral("*."))) dialog.setDefaultSuffix(pattern.mid(2));
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

QString TUserDialogs::GetOpenPicture(const QString& title, const QString& filter, const QString& folder) {
  TOpenPictureDialog dialog(ActiveWindow(), title, filter, folder);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& folder)
    : QFileDialog(parent, title, folder, FileDialogFilter(filter)), Preview(new QLabel) {
  // Comes first, because a native dialog has no Qt layout that could take the preview.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setSizeGripEnabled(true);
  Preview->setObjectName(QStringLiteral("Preview"));
  // A fixed size keeps the dialog's grid from shifting with each picture.
  Preview->setFixedSize(PreviewSize, PreviewSize);
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setFrameShape(QFrame::StyledPanel);
  Preview->setWordWrap(true);
  // Qt's dialog lays itself out in a grid; the preview takes a column of its
  // own at the right, over all rows.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(Preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
  connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::ShowPreview);
}

void TOpenPictureDialog::ShowPreview(const QString& fileName) {
  // Emptied first, so that no early return leaves the former file's picture standing.
  Preview->setPixmap(QPixmap());
  Preview->clear();
  // A folder can become the current entry too; it leaves the preview empty.
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return;
  QImageReader reader(fileName);
  reader.setAutoTransform(true);
  // Taken from the reader before decoding and before the orientation is applied. As the box is
  // square, a picture turned by 90 degrees still fits. The lower bound of 1 below matters for
  // strips: 10000 by 10 scaled to a width of 100 would get a height of 0.
  const QSize size = reader.size();
  if (!size.isValid()) {
    Preview->setText(QStringLiteral("Keine Vorschau"));
    return;
  }
  // The decoder scales while it reads (a JPEG at 1/2, 1/4 or 1/8 of its
  // size), which keeps the preview quick for large camera files.
  reader.setScaledSize(size.scaled(PreviewSize - 4, PreviewSize - 4, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  const QImage image = reader.read();
  // Reading can still fail after a valid size, for instance when the file is cut off.
  if (image.isNull()) {
    Preview->setText(QStringLiteral("Keine Vorschau"));
    return;
  }
  Preview->setPixmap(QPixmap::fromImage(image));
}

QString TUserDialogs::BrowseFolder(const QString& title, const QString& folder) {
  // The qualification is needed: the bare name would find this method and call it without end.
  return kelvane::BrowseFolder(title, folder);
}

int TUserDialogs::ShowModal(QDialog& dialog) { return dialog.exec(); }

bool TUserDialogs::HasViewerFor(const QStringList& mimeTypes) { return DesktopHasDefaultFor(mimeTypes); }

bool TUserDialogs::OpenDocument(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString BrowseFolder(const QString& title, const QString& start) {
  // Trailing slashes are cut off below, so "/home/bilder/" becomes "/home/bilder", while "/" alone
  // stays. A cancelled dialog gives an empty string, which passes unchanged.
  QString folder = QFileDialog::getExistingDirectory(ActiveWindow(), title, start, QFileDialog::ShowDirsOnly);
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

void InstallGermanTranslations() {
  const QLocale german(QLocale::German, QLocale::Germany);
  QLocale::setDefault(german);
  // Owned by the application object, which must therefore exist before this call; an installed
  // translator has to live as long as its texts are used.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // If the file cannot be loaded, nothing is installed and Qt's built-in texts remain.
  if (translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

// "Bilder|*.jpg;*.tif|Alle (*.*)|*.*" becomes "Bilder (*.jpg *.tif);;Alle (*.*)".
QString FileDialogFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Steps over pairs of text and patterns. A last text without patterns is ignored, and an empty
  // filter gives an empty string.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Qt takes the patterns from the parentheses of the text; a text that
    // shows them already is kept as it is.
    filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + patterns + u')');
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace kelvane
