/*
 * Turns search notifications into a Qt signal emitted in the receiver's own thread.
 */
#include "app/SearchReceiver.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvane {

TQtSearchReceiver::TQtSearchReceiver(QObject* parent) : QObject(parent) {
  qRegisterMetaType<kelvane::TSearchMessage>();
}

void TQtSearchReceiver::PostSearchMessage(const TSearchMessage& msg) {
  // Captures a copy, because the caller goes on before the signal is emitted.
  QMetaObject::invokeMethod(this, [this, msg] { emit SearchMessage(msg); }, Qt::QueuedConnection);
}

void TQtSearchReceiver::SendSearchMessage(const TSearchMessage& msg) {
  // A blocking queued call into the current thread would deadlock.
  if (QThread::currentThread() == thread()) {
    emit SearchMessage(msg);
    return;
  }
  QMetaObject::invokeMethod(this, [this, &msg] { emit SearchMessage(msg); }, Qt::BlockingQueuedConnection);
}

void TQtSearchReceiver::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace kelvane
