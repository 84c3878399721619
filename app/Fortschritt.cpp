#include "app/Fortschritt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace kelvane {

const QColor TCircularProgress::ActiveSegmentColor(159, 159, 255);
const QColor TCircularProgress::InactiveSegmentColor(192, 192, 192);  // silver
const QColor TCircularProgress::TransitionSegmentColor(0, 0, 160);
const QColor TCircularProgress::ProgressSegmentColor(128, 0, 64);

TCircularProgress::TCircularProgress(QWidget* parent) : QWidget(parent) {
  setFixedSize(49, 49);
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FSegment = (FSegment + 1) % SegmentCount;
    update();
  });
}

void TCircularProgress::SetRange(int min, int max) {
  FMin = min;
  FMax = std::max(min, max);
  SetPosition(FPosition);
}

void TCircularProgress::SetPosition(int position) {
  const int bounded = std::clamp(position, FMin, FMax);
  if (bounded == FPosition) return;
  FPosition = bounded;
  update();
}

QColor TCircularProgress::SegmentColor(int segment) const {
  if (segment == FSegment) return TransitionSegmentColor;
  const int behind = (FSegment - segment + SegmentCount) % SegmentCount;
  return behind <= TailLength ? ActiveSegmentColor : InactiveSegmentColor;
}

void TCircularProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const qreal outer = std::min(width(), height()) / 2.0 - 1.0;
  const qreal inner = outer * 0.55;

  // The ring: rounded bars pointing outwards, the first one at twelve o'clock.
  for (int i = 0; i < SegmentCount; ++i) {
    p.save();
    p.translate(centre);
    p.rotate(360.0 * i / SegmentCount);
    p.setPen(Qt::NoPen);
    p.setBrush(SegmentColor(i));
    const qreal w = outer * 0.26;
    p.drawRoundedRect(QRectF(-w / 2, -outer, w, outer - inner), w / 2, w / 2);
    p.restore();
  }

  // The position: an arc inside the ring, clockwise from twelve o'clock.
  if (FMax > FMin && FPosition > FMin) {
    const qreal r = inner * 0.62;
    const int span = static_cast<int>(-360.0 * 16 * (FPosition - FMin) / (FMax - FMin));
    p.setPen(QPen(ProgressSegmentColor, inner * 0.35, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 90 * 16, span);
  }
}

void TCircularProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FTimer.start();
}

void TCircularProgress::hideEvent(QHideEvent* event) {
  FTimer.stop();
  QWidget::hideEvent(event);
}

TfrmFortschritt::TfrmFortschritt(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      AdvCircularProgress1(new TCircularProgress),
      Label1(new QLabel),
      Label2(new QLabel),
      Button1(new QPushButton(QStringLiteral("Abbrechen"))) {
  setObjectName(QStringLiteral("frmFortschritt"));
  setWindowTitle(QStringLiteral("Fortschritt"));
  setModal(false);
  setFixedSize(418, 82);
  // The window is small by design: 8 point text, as the window was laid out for.
  QFont small = font();
  if (small.pointSizeF() > 8) small.setPointSizeF(8);
  setFont(small);

  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  QPalette palette = Label1->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  Label1->setPalette(palette);
  Label1->setWordWrap(false);
  Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  // Under the text: which image of how many, and the way to stop the run
  // after the image in hand.
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(Label1);
  auto* row = new QHBoxLayout;
  row->addWidget(Label2, 1);
  row->addWidget(Button1);
  texts->addLayout(row);
  connect(Button1, &QPushButton::clicked, this, [this] {
    FCancelled = true;
    Button1->setEnabled(false);
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 6, 6, 6);
  layout->setSpacing(8);
  layout->addWidget(AdvCircularProgress1, 0, Qt::AlignVCenter);
  layout->addLayout(texts, 1);
}

void TfrmFortschritt::SetText(const QString& text) { Label1->setText(text); }

void TfrmFortschritt::SetImage(int number) {
  const int total = AdvCircularProgress1->Max() - AdvCircularProgress1->Min();
  Label2->setText(total > 0 ? QStringLiteral("Bild %1 von %2").arg(std::clamp(number, 1, total)).arg(total) : QString());
}

void TfrmFortschritt::ShowProgress() {
  AdvCircularProgress1->SetPosition(AdvCircularProgress1->Min());
  FCancelled = false;
  Button1->setEnabled(true);
  SetImage(1);
  if (QWidget* main = parentWidget()) {
    const QRect area = main->frameGeometry();
    move(area.center() - rect().center());
  }
  // Over a modal dialog (the sidecar dialog runs its command) the window is
  // modal itself, or the dialog would keep "Abbrechen" from being pressed.
  if (!isVisible())
    setWindowModality(QApplication::activeModalWidget() != nullptr ? Qt::ApplicationModal : Qt::NonModal);
  show();
  raise();
  // Let the window paint itself before the work starts.
  QApplication::processEvents();
}

void TfrmFortschritt::CloseProgress() { hide(); }

void TfrmFortschritt::closeEvent(QCloseEvent* event) {
  // A close from the window manager (Alt+F4) is refused; hide() is the way out.
  event->ignore();
}

}  // namespace kelvane
