// The pictures of the main window: the image list's thumbnails (which
// picture each file shows, read off the window's thread for the rows in
// sight, kept within their bounds, read again after a run), the switch
// between thumbnails and the plain list, and the picture pane with its
// fields and its template.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>

#include <unistd.h>

#include <memory>

#include "FakeDialogs.h"
#include "HauptQueries.h"
#include "TestFolders.h"
#include "app/Controls.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"
#include "app/Thumbnails.h"
#include "exif/iptc/IPTC.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/core/PictureFixtures.h"

using namespace kelvane;
using kelvane_test::TPictureRecipe;
using kelvane_test::TRgb;

namespace {

// The colour in the middle of the picture, within what JPEG compression and
// scaling change in a plain area.
bool Shows(const QImage& image, const TRgb& colour) {
  if (image.isNull()) return false;
  const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
  return std::abs(middle.red() - colour[0]) <= 16 && std::abs(middle.green() - colour[1]) <= 16 &&
         std::abs(middle.blue() - colour[2]) <= 16;
}

TPictureRecipe Camera() {
  TPictureRecipe recipe;
  recipe.Width = 1600;
  recipe.Height = 1200;
  recipe.Exif = true;
  recipe.Thumbnail = true;
  recipe.CaptureDate = zelk::EncodeDate(2024, 6, 14) + zelk::EncodeTime(20, 41, 0, 0);
  return recipe;
}

}  // namespace

class ThumbnailsTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTestFolders> FFolders;
  TFakeDialogs FDialogs;

  std::unique_ptr<TfrmHaupt> Create() {
    auto w = std::make_unique<TfrmHaupt>(FDialogs);
    w->SetWindows(new TfrmFortschritt(w.get()), nullptr, nullptr);
    return w;
  }
  QString Picture(const QString& relative, const TPictureRecipe& recipe) {
    const QString path = FFolders->Root() + u'/' + relative;
    TTestFolders::Write(path, QByteArray::fromStdString(kelvane_test::PictureJpeg(recipe)));
    return path;
  }
  static std::string Name(const QString& path) { return QFile::encodeName(path).toStdString(); }
  // Until nothing is waiting or being read, and what was read is delivered.
  static void WaitForPictures(TfrmHaupt& w) {
    QTRY_VERIFY_WITH_TIMEOUT(!w.CheckListBox1->Pictures()->Busy() && !w.PicturePane1->Loading(), 10000);
    QCoreApplication::processEvents();
  }
  static void Show(TfrmHaupt& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
  }

private slots:
  void init() {
    FFolders.reset();
    FFolders = std::make_unique<TTestFolders>();
    FDialogs = TFakeDialogs();
  }
  void cleanup() { FFolders.reset(); }

  // Each file shows what it offers: the Exif thumbnail, else its own picture
  // scaled down, turned upright by its orientation; a file of no picture
  // (a broken JPEG, a raw file in its TIFF container) shows the neutral
  // picture and no box. The capture date and the caption mark come with it.
  void eachFileShowsItsPicture() {
    const QString camera = Picture("kamera.jpg", Camera());
    TPictureRecipe plain;
    plain.Colour = {40, 200, 60};
    const QString scanned = Picture("scan.jpg", plain);
    TPictureRecipe turned = Camera();
    turned.Orientation = zelk::toRightTop;
    const QString upright = Picture("hochkant.jpg", turned);
    const QString broken = FFolders->Root() + QStringLiteral("/kaputt.jpg");
    TTestFolders::Write(broken, "\xFF\xD8\xFF\xE1\x00\x02 not a picture at all");
    // TIFF 6.0: a little-endian header and an IFD0 of no entries at offset 8.
    const QString raw = FFolders->Root() + QStringLiteral("/roh.nef");
    TTestFolders::Write(raw, QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14));
    zelk::TIPTCData caption;
    caption.SetCaptionOrAbstract("Feuerwerk am Kai");
    caption.SaveToJPEG(Name(scanned));

    auto w = Create();
    w->AddImages({camera, scanned, upright, broken, raw}, true);
    Show(*w);
    WaitForPictures(*w);
    TPictureLoader& pictures = *w->CheckListBox1->Pictures();
    const TThumbnail* first = pictures.Cached(Name(camera));
    const TThumbnail* second = pictures.Cached(Name(scanned));
    const TThumbnail* third = pictures.Cached(Name(upright));
    const TThumbnail* fourth = pictures.Cached(Name(broken));
    const TThumbnail* fifth = pictures.Cached(Name(raw));
    QVERIFY(first && second && third && fourth && fifth);

    QVERIFY(Shows(first->Picture, Camera().ThumbnailColour));
    QCOMPARE(first->Picture.deviceIndependentSize().toSize(), QSize(96, 72));
    QCOMPARE(CaptureDateText(first->CaptureDate), QStringLiteral("14.06.2024 20:41"));
    QVERIFY(!first->HasCaption);
    QVERIFY(Shows(second->Picture, plain.Colour));
    QVERIFY(second->HasCaption);
    QCOMPARE(second->Caption, QStringLiteral("Feuerwerk am Kai"));
    QCOMPARE(second->CaptureDate, 0.0);
    QCOMPARE(third->Picture.deviceIndependentSize().toSize(), QSize(54, 72));  // upright
    QVERIFY(fourth->Picture.isNull());
    QVERIFY(fifth->Picture.isNull());
    QVERIFY(FDialogs.Boxes.isEmpty());
    QVERIFY(FDialogs.Exceptions.isEmpty());
  }

  // Only the rows in sight are read; scrolling brings the next ones, and the
  // window can be closed while pictures are being read.
  void onlyTheRowsInSightAreRead() {
    const QString source = Picture("quelle.jpg", Camera());
    QStringList files;
    for (int i = 0; i < 400; ++i) {
      files << FFolders->Root() + QStringLiteral("/serie/IMG_%1.jpg").arg(1000 + i);
      QDir().mkpath(FFolders->Root() + QStringLiteral("/serie"));
      QVERIFY(::link(QFile::encodeName(source).constData(), QFile::encodeName(files.back()).constData()) == 0);
    }
    auto w = Create();
    w->AddImages(files, true);
    Show(*w);
    WaitForPictures(*w);
    TPictureLoader& pictures = *w->CheckListBox1->Pictures();
    QVERIFY(pictures.Cached(Name(files.first())));
    QVERIFY2(pictures.CachedCount() < 40, qPrintable(QString::number(pictures.CachedCount())));
    QVERIFY(!pictures.Cached(Name(files.last())));

    w->CheckListBox1->scrollToBottom();
    QCoreApplication::processEvents();
    WaitForPictures(*w);
    QVERIFY(pictures.Cached(Name(files.last())));
    QVERIFY(!pictures.Cached(Name(files[200])));

    // Scrolled through quickly: what was asked for on the way is dropped
    // once it is out of sight, and the window closes without waiting for it.
    QScrollBar* bar = w->CheckListBox1->verticalScrollBar();
    for (int value = bar->maximum(); value >= 0; value -= bar->pageStep()) {
      bar->setValue(value);
      QCoreApplication::processEvents();
    }
    w.reset();
  }

  // The thumbnails kept are bounded; the ones used longest ago go first.
  void theCacheKeepsTheNewest() {
    const QString source = Picture("quelle.jpg", Camera());
    TPictureLoader loader;
    loader.SetLimits(3, TPictureLoader::MaxBytes);
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
      names.push_back(Name(FFolders->Root() + QStringLiteral("/%1.jpg").arg(i)));
      QVERIFY(::link(QFile::encodeName(source).constData(), names.back().c_str()) == 0);
    }
    const auto read = [&loader](const std::string& name) {
      QVERIFY(!loader.Thumbnail(name));
      QTRY_VERIFY(!loader.Busy());
      QCoreApplication::processEvents();
      QVERIFY(loader.Cached(name));
    };
    for (int i = 0; i < 3; ++i) read(names[i]);
    QVERIFY(loader.Thumbnail(names[0]));  // used again: the newest
    read(names[3]);
    QVERIFY(loader.Cached(names[0]) && !loader.Cached(names[1]));
    QCOMPARE(loader.CachedCount(), 3);
    loader.SetLimits(100, loader.CachedBytes() + 10);  // the bytes bind too
    read(names[4]);
    QCOMPARE(loader.CachedCount(), 3);
    QVERIFY(!loader.Cached(names[2]));
  }

  // "Ansicht › Liste" shows the plain paths and reads no picture; the
  // choice is saved and comes back at the next start.
  void listOrThumbnailsIsSaved() {
    const QString a = Picture("a.jpg", Camera());
    {
      auto w = Create();
      QVERIFY(w->Miniaturen1->isChecked() && w->CheckListBox1->Thumbnails());
      w->AddImages({a}, true);
      Show(*w);
      const int tall = w->CheckListBox1->visualRect(w->CheckListBox1->model()->index(0, 0)).height();
      QVERIFY(tall >= TPictureLoader::ThumbnailSize.height());
      w->Liste1->trigger();
      QVERIFY(!w->CheckListBox1->Thumbnails() && w->Liste1->isChecked());
      QCoreApplication::processEvents();
      QVERIFY(w->CheckListBox1->visualRect(w->CheckListBox1->model()->index(0, 0)).height() < tall / 2);
      QVERIFY(TTestFolders::Read(FFolders->DataDir() + "/Kelvane.ini").contains("Ansicht=Liste"));
    }
    auto w = Create();
    QVERIFY(w->Liste1->isChecked() && !w->CheckListBox1->Thumbnails());
    w->AddImages({a}, true);
    Show(*w);
    QCoreApplication::processEvents();  // the rows are painted
    QVERIFY(!w->CheckListBox1->Pictures()->Busy());
    QCOMPARE(w->CheckListBox1->Pictures()->CachedCount(), 0);
    w->Miniaturen1->trigger();
    QTRY_VERIFY(w->CheckListBox1->Pictures()->Cached(Name(a)));
  }

  // A run that writes a caption shows it in the list and the pane at once.
  void aRunShowsWhatItWrote() {
    const QString a = Picture("a.jpg", Camera());
    auto w = Create();
    w->AddImages({a}, true);
    w->CheckListBox1->SetItemIndex(0);
    Show(*w);
    WaitForPictures(*w);
    QVERIFY(!w->CheckListBox1->Pictures()->Cached(Name(a))->HasCaption);
    QVERIFY(w->PicturePane1->Rows().isEmpty());
    w->Memo3->setPlainText(QStringLiteral("Neu beschrieben"));
    w->SetPickerDate(0);
    FDialogs.YesNoAnswers = {TModalResult::mrYes};
    w->ToolButton5->trigger();
    QCoreApplication::processEvents();
    WaitForPictures(*w);
    const TThumbnail* after = w->CheckListBox1->Pictures()->Cached(Name(a));
    QVERIFY(after && after->HasCaption);
    QCOMPARE(w->PicturePane1->Rows(), (QList<QPair<QString, QString>>{{"Beschreibung", "Neu beschrieben"}}));
  }

  // The pane follows the current entry: its picture (larger than in the
  // list, from the picture itself when the thumbnail is too small) and the
  // fields it holds, read-only.
  void thePaneShowsTheCurrentPicture() {
    const QString a = Picture("a.jpg", Camera());
    zelk::TIPTCData iptc;
    iptc.SetBylines({"Anna Berger"});
    iptc.SetBylineTitles({"Fotografin"});
    iptc.SetCity("Köln");
    iptc.SetKeywords({"Dom", "Rhein"});
    iptc.SetCaptionOrAbstract("Zeile 1\nZeile 2");
    iptc.Sections(1).SetStringValue(zelk::iptc1::CodedCharacterSet, "\x1B%G");
    iptc.SaveToJPEG(Name(a));
    const QString b = Picture("b.jpg", TPictureRecipe());
    const QString broken = FFolders->Root() + QStringLiteral("/kaputt.jpg");
    TTestFolders::Write(broken, "GIF89a");

    auto w = Create();
    Show(*w);
    QCOMPARE(w->PicturePane1->Title->text(), QString::fromUtf8(TPicturePane::NoEntryText));
    QVERIFY(!w->PicturePane1->Button1->isEnabled());
    w->AddImages({a, b, broken}, true);

    w->CheckListBox1->SetItemIndex(0);
    WaitForPictures(*w);
    QCOMPARE(w->PicturePane1->FileName(), Name(a));
    QVERIFY(Shows(w->PicturePane1->Image(), Camera().Colour));
    QVERIFY(w->PicturePane1->Image().width() >= TPicturePane::MinPictureWidth);
    QCOMPARE(w->PicturePane1->Rows(), (QList<QPair<QString, QString>>{{"Autor", "Anna Berger (Fotografin)"},
                                                                       {"Aufnahmeort", "Köln"},
                                                                       {"Schlagwörter", "Dom; Rhein"},
                                                                       {"Beschreibung", "Zeile 1\nZeile 2"}}));
    QVERIFY(w->PicturePane1->Title->text().startsWith(QStringLiteral("a.jpg")));
    QVERIFY(w->PicturePane1->Title->text().contains(QStringLiteral("14.06.2024 20:41")));
    QVERIFY(w->PicturePane1->Fields->isReadOnly());

    QTest::keyClick(w->CheckListBox1, Qt::Key_Down);
    WaitForPictures(*w);
    QCOMPARE(w->PicturePane1->FileName(), Name(b));
    QVERIFY(w->PicturePane1->Rows().isEmpty());
    QVERIFY(w->PicturePane1->Fields->toPlainText().contains(QString::fromUtf8(TPicturePane::NoFieldsText)));

    w->CheckListBox1->SetItemIndex(2);
    WaitForPictures(*w);
    QVERIFY(w->PicturePane1->Image().isNull());
    QVERIFY(!w->PicturePane1->Picture->pixmap().isNull());  // the neutral picture
    QVERIFY(w->PicturePane1->Fields->toPlainText().contains(QString::fromUtf8(TPicturePane::UnreadableText)));
    QVERIFY(FDialogs.Boxes.isEmpty() && FDialogs.Exceptions.isEmpty());

    w->Entfernen1->trigger();
    QCOMPARE(w->PicturePane1->Title->text(), QString::fromUtf8(TPicturePane::NoEntryText));
  }

  // A picture captioned in XMP alone (as darktable or digiKam caption it)
  // shows its caption in the list and the pane, as MWG readers show it.
  void theXmpCaptionShows() {
    std::string jpeg = kelvane_test::PictureJpeg(Camera());
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Nur im XMP</rdf:li></rdf:Alt></dc:description></rdf:Description>"
        "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    // JPEG T.81: an APP1 segment (FF E1, its length) after SOI, holding the
    // XMP signature and the packet.
    const std::string data = std::string(zelk::XMPSignature) + packet;
    const std::size_t length = data.size() + 2;
    jpeg.insert(2, std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data);
    const QString a = FFolders->Root() + QStringLiteral("/xmp.jpg");
    TTestFolders::Write(a, QByteArray::fromStdString(jpeg));

    auto w = Create();
    w->AddImages({a}, true);
    w->CheckListBox1->SetItemIndex(0);
    Show(*w);
    WaitForPictures(*w);
    const TThumbnail* thumbnail = w->CheckListBox1->Pictures()->Cached(Name(a));
    QVERIFY(thumbnail && thumbnail->HasCaption);
    QCOMPARE(thumbnail->Caption, QStringLiteral("Nur im XMP"));
    QCOMPARE(w->PicturePane1->Rows(), (QList<QPair<QString, QString>>{{"Beschreibung", "Nur im XMP"}}));
  }

  // A double-click on the pane's picture or fields, or "Als Vorlage", fills
  // the form as the template command does; not while a run lasts.
  void thePaneFillsTheFormAsTheTemplateDoes() {
    const QString a = Picture("a.jpg", Camera());
    zelk::TIPTCData iptc;
    iptc.SetBylines({"Anna", "Ben"});
    iptc.SetBylineTitles({"Fotografin"});
    iptc.SetCity("Ulm");
    iptc.SetKeywords({"eins", "zwei"});
    iptc.SetDateCreated(zelk::EncodeDate(2011, 5, 4));
    iptc.SetHeadline("Titel");
    iptc.SaveToJPEG(Name(a));
    auto w = Create();
    w->AddImages({a}, true);
    Show(*w);
    w->CheckListBox1->SetItemIndex(0);
    WaitForPictures(*w);

    // What the template command fills in, for comparison.
    w->LoadTemplate(a);
    const TFieldSet expected = w->GetFieldSet();
    const auto clear = [&w] {
      w->SetBylineValues({});
      for (TLimitedEdit* edit : {w->Edit2, w->Edit3, w->Edit4, w->Edit5, w->Edit6, w->Edit7, w->Edit8}) edit->clear();
      for (TMemo* memo : {w->Memo1, w->Memo2, w->Memo3}) memo->clear();
      w->SetPickerDate(0);
    };
    const auto same = [](const TFieldSet& x, const TFieldSet& y) {
      const std::vector<TFieldValues> a = FieldValues(x), b = FieldValues(y);
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Values != b[i].Values) return false;
      return true;
    };
    QCOMPARE(w->Edit4->text(), QStringLiteral("Ulm"));

    clear();
    QTest::mouseDClick(w->PicturePane1->Picture, Qt::LeftButton);
    QVERIFY(same(w->GetFieldSet(), expected));
    clear();
    QTest::mouseDClick(w->PicturePane1->Fields->viewport(), Qt::LeftButton);
    QVERIFY(same(w->GetFieldSet(), expected));
    clear();
    w->PicturePane1->Button1->click();
    QVERIFY(same(w->GetFieldSet(), expected));

    clear();
    w->SetRunning(true);
    QVERIFY(!w->PicturePane1->Button1->isEnabled());
    QTest::mouseDClick(w->PicturePane1->Picture, Qt::LeftButton);
    QCOMPARE(w->Edit4->text(), QString());
    w->SetRunning(false);
    QVERIFY(w->PicturePane1->Button1->isEnabled());
  }

  // "Ansicht › Bilddaten" hides the pane, which then reads nothing; the
  // choice is saved. Shown again, it catches up with the current entry.
  void thePaneCanBeHidden() {
    const QString a = Picture("a.jpg", Camera());
    {
      auto w = Create();
      Show(*w);
      QVERIFY(w->Bilddaten1->isChecked() && w->PicturePane1->isVisible());
      w->Bilddaten1->trigger();
      QVERIFY(!w->PicturePane1->isVisible());
      w->AddImages({a}, true);
      w->CheckListBox1->SetItemIndex(0);
      QCoreApplication::processEvents();
      QVERIFY(w->PicturePane1->FileName().empty());
      QVERIFY(TTestFolders::Read(FFolders->DataDir() + "/Kelvane.ini").contains("Bilddaten=0"));
    }
    auto w = Create();
    w->AddImages({a}, true);
    Show(*w);
    QVERIFY(!w->Bilddaten1->isChecked() && !w->PicturePane1->isVisible());
    w->CheckListBox1->SetItemIndex(0);
    w->Bilddaten1->trigger();
    QVERIFY(w->PicturePane1->isVisible());
    WaitForPictures(*w);
    QCOMPARE(w->PicturePane1->FileName(), Name(a));
    QVERIFY(!w->PicturePane1->Image().isNull());
  }
};

QTEST_MAIN(ThumbnailsTest)
#include "ThumbnailsTest.moc"
