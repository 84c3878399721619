// The search's notifications through Qt: from a search thread into the
// receiver's thread, posted or sent, and a cancel that has to handle sent
// messages while it waits.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "TestFolders.h"
#include "app/SearchReceiver.h"

using namespace kelvane;

class SearchReceiverTest : public QObject {
  Q_OBJECT

private slots:
  void threadedSearchDeliversInTheReceiversThread_data() {
    QTest::addColumn<quint32>("foundMode");
    QTest::newRow("post") << SEARCH_MODE_POST;
    QTest::newRow("send") << SEARCH_MODE_SEND;
  }
  void threadedSearchDeliversInTheReceiversThread() {
    QFETCH(quint32, foundMode);
    TTestFolders folders;
    for (int i = 0; i < 50; ++i) TTestFolders::Write(folders.Root() + QStringLiteral("/t/%1.jpg").arg(i), "x");

    TQtSearchReceiver receiver;
    QList<TSearchMessage> messages;
    bool otherThread = false;
    connect(&receiver, &TQtSearchReceiver::SearchMessage, this, [&](const TSearchMessage& msg) {
      otherThread |= QThread::currentThread() != thread();
      messages << msg;
    });
    TSearchTool search;
    search.NotifyReceiver = &receiver;
    search.FoundMode = foundMode;
    search.Start((folders.Root() + QStringLiteral("/t")).toStdString(), "*.jpg", true, false);
    QTRY_VERIFY(!messages.isEmpty() && messages.last().Msg == WM_SEARCHFINISHED);
    search.CancelAndWait();
    QVERIFY(!otherThread);
    QCOMPARE(messages.first().Msg, WM_SEARCHSTARTED);
    int found = 0;
    for (const auto& msg : messages)
      if (msg.Msg == WM_SEARCHFILEFOUND) {
        QCOMPARE(QString::fromStdString(msg.Text), QString::fromStdString(search.Files()[msg.Index]));
        ++found;
      }
    QCOMPARE(found, 50);
  }

  // The search thread waits in a sent message; CancelAndWait in the
  // receiver's thread must let it be handled instead of waiting forever.
  void cancelHandlesSentMessagesWhileWaiting() {
    TTestFolders folders;
    for (int i = 0; i < 200; ++i) TTestFolders::Write(folders.Root() + QStringLiteral("/t/%1.jpg").arg(i), "x");
    TQtSearchReceiver receiver;
    int handled = 0;
    connect(&receiver, &TQtSearchReceiver::SearchMessage, this, [&](const TSearchMessage&) { ++handled; });
    TSearchTool search;
    search.NotifyReceiver = &receiver;
    search.FoundMode = SEARCH_MODE_SEND;
    search.Start((folders.Root() + QStringLiteral("/t")).toStdString(), "*.jpg", true, false);
    search.CancelAndWait();
    QVERIFY(!search.Busy());
    QVERIFY(handled >= 1);  // at least the start message went through
  }
};

QTEST_MAIN(SearchReceiverTest)
#include "SearchReceiverTest.moc"
