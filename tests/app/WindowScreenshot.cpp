// Developer tool, not a test: shows the windows with a few entries in the
// image list and saves a picture of each, to check the layout by eye.
//   xvfb-run -a -s "-screen 0 1280x900x24" build/tests/app/window_screenshot /tmp/kelvane-shot
// writes /tmp/kelvane-shot.png (main window) and -fortschritt, -einstellungen,
// -xmp, -dateidialog, -vorlage (picture dialog) and -vorschau (preview of a
// run) pictures beside it. Data and temporary folders are redirected to a
// fresh temporary folder, so the user's own files are never touched.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Controls.h"
#include "app/Einstellungen.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/UserDialogs.h"
#include "app/Vorschau.h"
#include "app/Xmpsidecar.h"
#include "core/Preview.h"
#include "core/TagRun.h"

using namespace kelvane;

namespace {

void Wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Save(QWidget& window, const QString& file) {
  window.show();
  Wait(400);
  window.grab().save(file);
}

}  // namespace

int main(int argc, char* argv[]) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvane"));
  InstallGermanTranslations();
  const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/kelvane-shot");

  TUserDialogs dialogs;
  TfrmHaupt frmHaupt(dialogs);
  auto* frmFortschritt = new TfrmFortschritt(&frmHaupt);
  auto* frmXMP = new TfrmXMP(frmHaupt, dialogs);
  auto* frmEinstellungen = new TfrmEinstellungen(&frmHaupt, dialogs, TfrmHaupt::SettingsFileName(),
                                                 [&frmHaupt](const TSettings& s) { frmHaupt.ApplySettings(s); });
  frmHaupt.SetWindows(frmFortschritt, frmXMP, frmEinstellungen);

  frmHaupt.AddImages({QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/IMG_4711.JPG"),
                      QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/IMG_4712.JPG"),
                      QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/IMG_4713.JPG"),
                      QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/Details/IMG_4720.jpg"),
                      QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/Details/IMG_4721.jpg")},
                     true);
  frmHaupt.SetMarked(2, false);
  frmHaupt.UpdateStatusBar();
  frmHaupt.CheckListBox1->SetItemIndex(1);
  frmHaupt.SetBylineValues({QStringLiteral("Anna Berger=Fotografin"), QStringLiteral("Tom Weiss=Assistent")});
  frmHaupt.Edit2->setText(QStringLiteral("Hafenfest 2024"));
  frmHaupt.ComboBox1->setEditText(QStringLiteral("© 2024 Anna Berger"));
  frmHaupt.Edit7->setText(QStringLiteral("Bildagentur Nord"));
  frmHaupt.Edit8->setText(QStringLiteral("Foto: Anna Berger"));
  frmHaupt.Memo3->setPlainText(QStringLiteral("Besucher am Kai beim Feuerwerk des Hafenfests."));
  frmHaupt.Memo1->setPlainText(QStringLiteral("Hafen\nFeuerwerk\nSommer"));
  frmHaupt.Memo2->setPlainText(QStringLiteral("anna@example.org\n+49 40 1234567"));

  Save(frmHaupt, base + QStringLiteral(".png"));
  frmHaupt.Edit4->setText(QStringLiteral("Hamburg"));
  frmHaupt.Edit5->setText(QStringLiteral("Deutschland"));
  frmHaupt.Edit3->setText(QStringLiteral("Hamburg"));
  frmHaupt.Edit6->setText(QStringLiteral("Landungsbrücken"));
  frmHaupt.PageControl1->setCurrentIndex(1);
  Wait(100);
  frmHaupt.grab().save(base + QStringLiteral("-location.png"));
  frmHaupt.PageControl1->setCurrentIndex(0);

  frmFortschritt->SetText(QStringLiteral("IPTC-Tags werden in Dateien gesetzt. Bitte warten ..."));
  frmFortschritt->AdvCircularProgress1->SetPosition(40);
  Save(*frmFortschritt, base + QStringLiteral("-fortschritt.png"));
  frmFortschritt->CloseProgress();
  Save(*frmEinstellungen, base + QStringLiteral("-einstellungen.png"));
  frmEinstellungen->hide();
  Save(*frmXMP, base + QStringLiteral("-xmp.png"));
  frmXMP->hide();

  // Qt's own dialogs, to see their German texts.
  QFileDialog files(&frmHaupt, QString(), QStringLiteral("/tmp"), FileDialogFilter(QStringLiteral("JPG (*.jpg)|*.jpg")));
  files.setFileMode(QFileDialog::ExistingFiles);
  files.setOption(QFileDialog::DontUseNativeDialog);
  Save(files, base + QStringLiteral("-dateidialog.png"));
  files.hide();

  // The template's picture dialog with its preview, on a picture made here.
  const QString pictures = home.filePath(QStringLiteral("Bilder"));
  QDir().mkpath(pictures);
  QImage picture(900, 600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 255 / 900, 90, y * 255 / 600));
  const QString pictureFile = pictures + QStringLiteral("/IMG_4711.jpg");
  picture.save(pictureFile, "JPG");
  TOpenPictureDialog open(&frmHaupt, QStringLiteral("Datei suchen ..."), QStringLiteral("JPG (*.jpg)|*.jpg"));
  open.setDirectory(pictures);
  open.selectFile(pictureFile);
  open.ShowPreview(pictureFile);
  Save(open, base + QStringLiteral("-vorlage.png"));
  open.hide();

  // The preview of a run with the window's fields over four pictures: one
  // captioned before with other values, one without IPTC data, two that
  // hold the fields already. The table shows names like those of the list
  // above; the captioned picture's rows come first as the table opens.
  const QString shoot = QStringLiteral("/home/anna/Bilder/2024-06 Hafenfest/");
  const QStringList names = {QStringLiteral("IMG_4713.JPG"), QStringLiteral("IMG_4711.JPG"),
                             QStringLiteral("IMG_4712.JPG"), QStringLiteral("Details/IMG_4720.jpg")};
  const TFieldSet fields = frmHaupt.GetFieldSet();
  TFieldSet earlier;
  earlier.Bylines = std::vector<std::pair<std::string, std::string>>{{"Anna Berger", ""}};
  earlier.Headline = "Hafenfest";
  earlier.CaptionOrAbstract = "Besucher am Kai.";
  earlier.Keywords = std::vector<std::string>{"Hafen", "Sommer"};
  earlier.City = "Hamburg";
  std::vector<TTagRunEntry> entries;
  for (int i = 0; i < names.size(); ++i) {
    const std::string file = QFile::encodeName(pictures + QStringLiteral("/shot%1.jpg").arg(i)).toStdString();
    QFile::copy(pictureFile, QString::fromStdString(file));
    if (i != 1) {
      TImageTagger tagger(i == 0 ? earlier : fields);
      tagger.Load(file);
      tagger.Apply();
      tagger.Save(file);
    }
    entries.push_back({i, file});
  }
  TRunPreview preview = PreviewRun(fields, entries);
  for (TImagePreview& image : preview.Images)
    image.Path = (shoot + names[image.Index]).toStdString();
  TfrmVorschau vorschau(&frmHaupt);
  vorschau.ShowPreview(preview);
  Save(vorschau, base + QStringLiteral("-vorschau.png"));
  vorschau.hide();
  return 0;
}
