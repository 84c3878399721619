#pragma once
// The progress window of the batch commands: a busy indicator that turns by
// itself while the window is visible, a text line saying what runs, which
// image of how many is in hand, and "Abbrechen" to stop after it. The user
// cannot close it; the command hides it when it is done.

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

namespace kelvane {

// Circular busy indicator: a ring of segments whose lit part steps round
// every 100 ms while the widget is visible, and an inner arc that shows the
// position between Min and Max.
class TCircularProgress : public QWidget {
  Q_OBJECT
public:
  static constexpr int SegmentCount = 12;
  static constexpr int TailLength = 4;  // lit segments behind the leading one
  static const QColor ActiveSegmentColor;
  static const QColor InactiveSegmentColor;
  static const QColor TransitionSegmentColor;
  static const QColor ProgressSegmentColor;

  explicit TCircularProgress(QWidget* parent = nullptr);

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetRange(int min, int max);
  // Position, held within Min and Max.
  void SetPosition(int position);
  // One step on; the position stops at Max.
  void StepIt() { SetPosition(FPosition + 1); }
  // The leading segment of the turning ring (0 .. SegmentCount - 1).
  int Segment() const { return FSegment; }
  bool Turning() const { return FTimer.isActive(); }
  // The colour of a segment at the current step.
  QColor SegmentColor(int segment) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QTimer FTimer{this};  // a child, so that tests can find it and make it tick
  int FSegment = 0;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

class TfrmFortschritt : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFortschritt(QWidget* mainWindow);

  // The protocol of the batch commands: set the text, set the indicator's
  // range to the number of images, show the window (it is painted before
  // the work starts), name each image as it starts ("Bild i von N"), step
  // after each image, close at the end.
  void SetText(const QString& text);
  void ShowProgress();
  void SetImage(int number);
  void StepIt() { AdvCircularProgress1->StepIt(); }
  void CloseProgress();
  // True once "Abbrechen" was pressed since the window was shown: the
  // command stops after the image in hand.
  bool Cancelled() const { return FCancelled; }

  TCircularProgress* AdvCircularProgress1;
  QLabel* Label1;
  QLabel* Label2;        // "Bild i von N"
  QPushButton* Button1;  // "Abbrechen"

public slots:
  // Only the program closes the window; Esc does nothing.
  void reject() override {}

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  bool FCancelled = false;
};

}  // namespace kelvane
