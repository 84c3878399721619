#pragma once
// Delivers the notifications of a TSearchTool to the Qt thread that owns the
// receiver: posted messages are queued in its event loop, sent messages wait
// until the signal has been handled there (at once when the search runs in
// that thread itself).

#include <QObject>

#include "fs/SearchTool.h"

Q_DECLARE_METATYPE(kelvane::TSearchMessage)

namespace kelvane {

class TQtSearchReceiver : public QObject, public ISearchReceiver {
  Q_OBJECT
public:
  explicit TQtSearchReceiver(QObject* parent = nullptr);

  void PostSearchMessage(const TSearchMessage& msg) override;
  void SendSearchMessage(const TSearchMessage& msg) override;
  void ProcessMessages() override;

signals:
  void SearchMessage(const kelvane::TSearchMessage& msg);
};

}  // namespace kelvane
