// The progress window and its busy indicator.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include "app/Fortschritt.h"

using namespace kelvane;

// Tests the progress window and its ring as real widgets, without a tagging run behind them.
// ShowProgress starts a run: it resets the position and the cancel request and sets the ring
// turning. CloseProgress hides the window and stops the ring, while an ordinary close is refused.
// Each test builds its own objects, so no state passes between them.
class FortschrittTest : public QObject {
  Q_OBJECT

private slots:
  void windowCannotBeClosedByTheUser() {
    // Declared before the window so that it is destroyed after it; a parent that went first would
    // delete its child on the stack.
    QWidget main;
    main.resize(800, 600);
    TfrmFortschritt window(&main);
    QCOMPARE(window.windowTitle(), QStringLiteral("Fortschritt"));
    QCOMPARE(window.size(), QSize(418, 82));  // the design's 66 and a line for the count and "Abbrechen"
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(window.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
    QVERIFY(!window.isModal());
    QVERIFY(window.Label1->font().bold());
    QCOMPARE(window.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    window.SetText(QStringLiteral("IPTC-Tags werden in Dateien gesetzt. Bitte warten ..."));
    window.ShowProgress();
    QVERIFY(window.isVisible());
    QCOMPARE(window.Label1->text(), QStringLiteral("IPTC-Tags werden in Dateien gesetzt. Bitte warten ..."));
    // close() returns false when the window ignores the close event.
    QVERIFY(!window.close());  // refused
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    window.CloseProgress();
    QVERIFY(!window.isVisible());

    // Which image of how many, and "Abbrechen", which is asked for between
    // images and forgotten when the window is shown again.
    window.AdvCircularProgress1->SetRange(0, 3);
    window.ShowProgress();
    QCOMPARE(window.Label2->text(), QStringLiteral("Bild 1 von 3"));
    window.SetImage(2);
    QCOMPARE(window.Label2->text(), QStringLiteral("Bild 2 von 3"));
    QCOMPARE(window.Button1->text(), QStringLiteral("Abbrechen"));
    QVERIFY(!window.Cancelled());
    // The click only records the wish and disables the button; the window stays open.
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QVERIFY(window.Cancelled() && !window.Button1->isEnabled());
    // Called without CloseProgress before it, so the reset must also work on a window still
    // showing.
    window.ShowProgress();
    QVERIFY(!window.Cancelled() && window.Button1->isEnabled());
    window.CloseProgress();
  }

  void indicatorTurnsOnlyWhileVisible() {
    TfrmFortschritt window(nullptr);
    TCircularProgress& indicator = *window.AdvCircularProgress1;
    QCOMPARE(indicator.size(), QSize(49, 49));
    QVERIFY(!indicator.Turning());
    QTimer* timer = indicator.findChild<QTimer*>();
    QVERIFY(timer != nullptr);
    window.ShowProgress();
    QVERIFY(indicator.Turning());
    // A tick of the timer, delivered at once, moves the ring on by one.
    const int start = indicator.Segment();
    // The event carries the timer's own id, because QTimer ignores others. No event loop runs in
    // between, so exactly one step is counted.
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    // The modulo covers the last segment, which is followed by segment 0.
    QCOMPARE(indicator.Segment(), (start + 1) % TCircularProgress::SegmentCount);
    window.CloseProgress();
    QVERIFY(!indicator.Turning());
    QCOMPARE(timer->timerId(), -1);  // no tick is pending either
    const int stopped = indicator.Segment();
    // Would deliver a tick still waiting in the queue.
    QCoreApplication::processEvents();
    QCOMPARE(indicator.Segment(), stopped);
  }

  void segmentColours() {
    TCircularProgress indicator;
    const int lead = indicator.Segment();
    QCOMPARE(indicator.SegmentColor(lead), QColor(0, 0, 160));
    // Adding SegmentCount - 1 goes one segment back without a negative number: from 0 it gives the
    // last one.
    QCOMPARE(indicator.SegmentColor((lead + TCircularProgress::SegmentCount - 1) % TCircularProgress::SegmentCount),
             QColor(159, 159, 255));
    QCOMPARE(indicator.SegmentColor((lead + 1) % TCircularProgress::SegmentCount), QColor(192, 192, 192));
    QCOMPARE(TCircularProgress::ProgressSegmentColor, QColor(128, 0, 64));
  }

  void positionIsCappedAtItsMaximum() {
    TfrmFortschritt window(nullptr);
    TCircularProgress& indicator = *window.AdvCircularProgress1;
    indicator.SetRange(0, 3);
    // Five steps in a range that ends at 3: the last two must change nothing.
    for (int i = 0; i < 5; ++i) window.StepIt();
    QCOMPARE(indicator.Position(), 3);
    window.ShowProgress();  // a new run starts at the beginning
    QCOMPARE(indicator.Position(), 0);
    window.CloseProgress();
  }
};

QTEST_MAIN(FortschrittTest)
#include "FortschrittTest.moc"
