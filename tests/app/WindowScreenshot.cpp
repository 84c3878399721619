// Developer tool, not a test: shows the windows with a few pictures in the
// image list and saves a picture of each, to check the layout by eye.
//   xvfb-run -a -s "-screen 0 1280x900x24" build/tests/app/window_screenshot /tmp/kelvane-shot
// writes /tmp/kelvane-shot.png (main window with thumbnails and the picture
// pane) and -bilddaten (the picture pane alone), -liste (the plain list),
// -location, -fortschritt, -einstellungen, -xmp, -dateidialog, -vorlage
// (picture dialog) and -vorschau (preview of a run) pictures beside it. The
// pictures of the list are drawn here and written with Exif data and
// captions, as a camera and an earlier run would. Data and temporary folders
// are redirected to a fresh temporary folder, so the user's own files are
// never touched.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "app/Controls.h"
#include "app/Einstellungen.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "app/Thumbnails.h"
#include "app/UserDialogs.h"
#include "app/Vorschau.h"
#include "app/Xmpsidecar.h"
#include "core/Preview.h"
#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/tiff/Exif.h"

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

// Scenes of a harbour festival, drawn so that the list shows pictures that
// can be told apart.
QImage Scene(int kind, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  QRandomGenerator random(static_cast<quint32>(kind + 7));
  const auto sky = [&](QColor top, QColor bottom, qreal horizon) {
    QLinearGradient g(0, 0, 0, h * horizon);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, w, h * horizon), g);
  };
  const auto sea = [&](QColor top, QColor bottom, qreal horizon) {
    QLinearGradient g(0, h * horizon, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(0, h * horizon, w, h * (1 - horizon)), g);
  };
  const auto boat = [&](qreal x, qreal y, qreal s, QColor hull) {
    QPainterPath path;
    path.moveTo(x - s, y);
    path.lineTo(x + s, y);
    path.lineTo(x + s * 0.7, y + s * 0.35);
    path.lineTo(x - s * 0.7, y + s * 0.35);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(hull);
    p.drawPath(path);
    p.fillRect(QRectF(x - s * 0.05, y - s * 1.2, s * 0.1, s * 1.2), hull.darker(150));
    p.setBrush(QColor(245, 240, 230));
    p.drawPolygon(QPolygonF({QPointF(x + s * 0.08, y - s * 1.1), QPointF(x + s * 0.08, y - s * 0.1),
                             QPointF(x + s * 0.8, y - s * 0.1)}));
  };
  switch (kind) {
    case 0:  // sunset over the water
      sky(QColor(70, 60, 140), QColor(250, 150, 70), 0.6);
      sea(QColor(60, 70, 120), QColor(20, 30, 60), 0.6);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 210, 110));
      p.drawEllipse(QPointF(w * 0.62, h * 0.56), h * 0.09, h * 0.09);
      boat(w * 0.3, h * 0.7, h * 0.12, QColor(30, 25, 35));
      break;
    case 1:  // fireworks at night
      sky(QColor(5, 8, 30), QColor(30, 30, 70), 0.75);
      sea(QColor(20, 20, 50), QColor(5, 5, 15), 0.75);
      for (int burst = 0; burst < 4; ++burst) {
        const QPointF c(w * (0.2 + 0.2 * burst), h * (0.2 + 0.12 * (burst % 2)));
        const QColor colour = QColor::fromHsv((burst * 80 + 20) % 360, 200, 255);
        p.setPen(QPen(colour, h * 0.006, Qt::SolidLine, Qt::RoundCap));
        for (int ray = 0; ray < 24; ++ray) {
          const qreal angle = ray * 3.14159 / 12, r = h * (0.1 + 0.05 * random.generateDouble());
          p.drawLine(c + QPointF(std::cos(angle), std::sin(angle)) * r * 0.3,
                     c + QPointF(std::cos(angle), std::sin(angle)) * r);
        }
      }
      break;
    case 2:  // the lighthouse at noon
      sky(QColor(60, 140, 230), QColor(180, 220, 250), 0.65);
      sea(QColor(40, 110, 170), QColor(20, 60, 110), 0.65);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 220));
      for (int cloud = 0; cloud < 5; ++cloud)
        p.drawEllipse(QPointF(w * (0.1 + 0.2 * cloud), h * (0.15 + 0.05 * (cloud % 3))), w * 0.08, h * 0.05);
      for (int band = 0; band < 6; ++band) {
        p.setBrush(band % 2 ? QColor(240, 240, 240) : QColor(200, 40, 40));
        p.drawRect(QRectF(w * 0.7, h * (0.25 + band * 0.07), w * 0.07, h * 0.07));
      }
      boat(w * 0.25, h * 0.75, h * 0.1, QColor(180, 60, 40));
      break;
    case 3:  // bunting over the quay
      sky(QColor(120, 180, 240), QColor(220, 235, 250), 1.0);
      for (int line = 0; line < 3; ++line) {
        const qreal y = h * (0.2 + line * 0.25);
        p.setPen(QPen(QColor(60, 60, 60), h * 0.004));
        p.drawLine(QPointF(0, y), QPointF(w, y + h * 0.05));
        for (int flag = 0; flag < 12; ++flag) {
          const qreal x = w * flag / 12.0, yy = y + h * 0.05 * flag / 12.0;
          p.setPen(Qt::NoPen);
          p.setBrush(QColor::fromHsv((flag * 47 + line * 90) % 360, 210, 240));
          p.drawPolygon(QPolygonF({QPointF(x + w * 0.01, yy), QPointF(x + w * 0.07, yy + h * 0.004),
                                   QPointF(x + w * 0.04, yy + h * 0.12)}));
        }
      }
      break;
    default:  // a mast against the evening sky, taken upright
      sky(QColor(40, 60, 120), QColor(230, 120, 90), 1.0);
      p.fillRect(QRectF(w * 0.48, h * 0.1, w * 0.04, h * 0.9), QColor(30, 30, 40));
      p.setPen(QPen(QColor(30, 30, 40), h * 0.004));
      p.drawLine(QPointF(w * 0.5, h * 0.1), QPointF(w * 0.1, h * 0.9));
      p.drawLine(QPointF(w * 0.5, h * 0.1), QPointF(w * 0.9, h * 0.9));
      break;
  }
  return image;
}

QByteArray Jpeg(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", quality);
  return bytes;
}

// A camera's picture: the scene with an Exif block (capture date,
// orientation, a 160 x 120 thumbnail) after SOI. A picture taken upright is
// stored turned, as cameras store it.
void WritePicture(const QString& file, int kind, const QDateTime& taken) {
  const bool upright = kind == 4;
  QImage scene = Scene(kind, upright ? QSize(1200, 1600) : QSize(1600, 1200));
  const QImage stored = upright ? scene.transformed(QTransform().rotate(-90)) : scene;
  zelk::TExifData exif;
  exif.SetDateTimeOriginal(zelk::EncodeDate(taken.date().year(), taken.date().month(), taken.date().day()) +
                           zelk::EncodeTime(taken.time().hour(), taken.time().minute(), 0, 0));
  exif.SetOrientation(upright ? zelk::toRightTop : zelk::toTopLeft);
  const QByteArray thumbnailBytes = Jpeg(stored.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 80);
  zelk::TJPEGImage thumbnail;
  thumbnail.LoadFromBytes(std::as_bytes(std::span(thumbnailBytes.constData(), std::size_t(thumbnailBytes.size()))));
  exif.SetThumbnail(&thumbnail);
  zelk::TMemoryStream block;
  exif.SaveExifBlock(block);
  const QByteArray picture = Jpeg(stored, 85);
  const int length = static_cast<int>(block.GetSize()) + 2;
  QByteArray out("\xFF\xD8\xFF\xE1", 4);
  out += char(length >> 8);
  out += char(length & 0xFF);
  out += QByteArray(reinterpret_cast<const char*>(block.Memory()), length - 2);
  out += picture.mid(2);
  QDir().mkpath(QFileInfo(file).path());
  QFile f(file);
  if (f.open(QIODevice::WriteOnly)) f.write(out);
}

// Until every picture in sight and the pane's picture have been read.
void WaitForPictures(TfrmHaupt& window) {
  QElapsedTimer timer;
  timer.start();
  do {
    Wait(100);
  } while ((window.CheckListBox1->Pictures()->Busy() || window.PicturePane1->Loading()) && timer.elapsed() < 10000);
  Wait(200);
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

  // A shoot as a camera left it, two pictures captioned by an earlier run.
  const QString shootFolder = home.filePath(QStringLiteral("anna/Bilder/2024-06 Hafenfest"));
  const QStringList shots = {QStringLiteral("IMG_4711.JPG"), QStringLiteral("IMG_4712.JPG"),
                             QStringLiteral("IMG_4713.JPG"), QStringLiteral("Details/IMG_4720.jpg"),
                             QStringLiteral("Details/IMG_4721.jpg")};
  QStringList shotFiles;
  for (int i = 0; i < shots.size(); ++i) {
    shotFiles << shootFolder + u'/' + shots[i];
    WritePicture(shotFiles.back(), i, QDateTime(QDate(2024, 6, 14), QTime(20, 41)).addSecs(420 * i));
  }
  {
    zelk::TIPTCData caption;
    caption.SetBylines({"Anna Berger"});
    caption.SetBylineTitles({"Fotografin"});
    caption.SetHeadline("Hafenfest 2024");
    caption.SetCaptionOrAbstract("Feuerwerk über dem Hafen zum Abschluss des Hafenfests.");
    caption.SetKeywords({"Hafen", "Feuerwerk", "Sommer"});
    caption.SetCity("Hamburg");
    caption.SetCountryName("Deutschland");
    caption.SetCopyrightNotice("© 2024 Anna Berger");
    caption.Sections(1).SetStringValue(zelk::iptc1::CodedCharacterSet, "\x1B%G");
    caption.SaveToJPEG(QFile::encodeName(shotFiles[1]).toStdString());
    caption.SetCaptionOrAbstract("Der Leuchtturm am Kai in der Mittagssonne.");
    caption.SaveToJPEG(QFile::encodeName(shotFiles[2]).toStdString());
  }
  frmHaupt.AddImages(shotFiles, true);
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

  frmHaupt.show();
  WaitForPictures(frmHaupt);
  Save(frmHaupt, base + QStringLiteral(".png"));
  frmHaupt.PicturePane1->grab().save(base + QStringLiteral("-bilddaten.png"));
  frmHaupt.Edit4->setText(QStringLiteral("Hamburg"));
  frmHaupt.Edit5->setText(QStringLiteral("Deutschland"));
  frmHaupt.Edit3->setText(QStringLiteral("Hamburg"));
  frmHaupt.Edit6->setText(QStringLiteral("Landungsbrücken"));
  frmHaupt.PageControl1->setCurrentIndex(1);
  Wait(100);
  frmHaupt.grab().save(base + QStringLiteral("-location.png"));
  frmHaupt.PageControl1->setCurrentIndex(0);
  frmHaupt.SetThumbnails(false);
  Wait(100);
  frmHaupt.grab().save(base + QStringLiteral("-liste.png"));
  frmHaupt.SetThumbnails(true);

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
