/*
 * Shows one picture with its title and its IPTC fields, and keeps them in step with a loader that
 * answers later. ShowFile and Refresh both ask through Request; the answer arrives in PaneReady,
 * which compares file names, fills the rows and has ShowImage draw the image. FFileName decides
 * which answer counts, and FLoading and FRead let ShowFile skip a repeated call. A resize only
 * rescales the image already held.
 */
#include "app/PicturePane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Controls.h"
#include "app/Icons.h"
#include "app/Thumbnails.h"

namespace kelvane {

TPicturePane::TPicturePane(TPictureLoader& loader, QWidget* parent)
    : QFrame(parent),
      Title(new QLabel),
      Picture(new QLabel),
      Fields(new QTextBrowser),
      Button1(new QPushButton(QStringLiteral("Als Vorlage"))),
      FLoader(loader) {
  setObjectName(QStringLiteral("PicturePane1"));
  setFrameShape(QFrame::StyledPanel);
  QFont bold = Title->font();
  bold.setBold(true);
  Title->setFont(bold);
  Title->setTextFormat(Qt::PlainText);
  // Without this a long file name would set the label's minimum width and keep the pane from
  // getting narrower.
  Title->setMinimumWidth(1);
  Picture->setObjectName(QStringLiteral("Bild"));
  Picture->setAlignment(Qt::AlignCenter);
  Picture->setMinimumSize(120, 90);
  // ShowImage sizes the pixmap by the label. Were the label to follow its pixmap in turn, the pane
  // could not shrink below the picture last shown.
  Picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Picture->setToolTip(QStringLiteral("Doppelklick: die Felder des Bildes als Vorlage übernehmen"));
  Fields->setReadOnly(true);
  Fields->setOpenLinks(false);
  Fields->setFrameShape(QFrame::NoFrame);
  Fields->setMinimumHeight(60);
  Fields->viewport()->setToolTip(Picture->toolTip());
  Button1->setToolTip(QStringLiteral("Die Felder dieses Bildes in das Formular übernehmen, "
                                     "wie \"IPTC-Tags der Datei als Vorlage verwenden\""));
  Button1->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(Title);
  layout->addWidget(Picture, 3);
  layout->addWidget(Fields, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  layout->addLayout(buttons);

  Picture->installEventFilter(this);
  // A scroll area gets its mouse events on the viewport, so a filter on Fields itself would miss
  // the double-click.
  Fields->viewport()->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, &TPicturePane::TemplateRequested);
  connect(&FLoader, &TPictureLoader::PaneReady, this, &TPicturePane::PaneReady);
  ShowFile({}, {});
}

void TPicturePane::ShowFile(const std::string& fileName, const QString& path) {
  // A repeated call for the same file neither clears the pane nor reads again. An empty name
  // passes, so the constructor's call can set the text although FFileName is empty already.
  if (fileName == FFileName && !fileName.empty() && (FLoading || FRead)) return;
  FFileName = fileName;
  FPath = path;
  FImage = QImage();
  FRows.clear();
  FRead = false;
  Fields->clear();
  Picture->clear();
  Button1->setEnabled(FTemplateAllowed && !fileName.empty());
  if (fileName.empty()) {
    // An answer still on its way for the former file is dropped by PaneReady, as FFileName is now
    // empty.
    FLoading = false;
    Title->setText(QString::fromUtf8(NoEntryText));
    Title->setToolTip(QString());
    return;
  }
  const qsizetype slash = path.lastIndexOf(u'/');
  Title->setText(slash < 0 ? path : path.mid(slash + 1));
  Title->setToolTip(path);
  Request();
}

void TPicturePane::SetTemplateAllowed(bool allowed) {
  FTemplateAllowed = allowed;
  Button1->setEnabled(allowed && !FFileName.empty());
}

void TPicturePane::Refresh() {
  if (FFileName.empty()) return;
  // The old picture and rows stay visible until the answer comes. Call this after the loader's
  // Forget: a read begun before Forget is dropped there, and no PaneReady would follow it.
  FRead = false;
  Request();
}

void TPicturePane::Request() {
  FLoading = true;
  const qreal ratio = devicePixelRatioF();
  // The label may still be tiny before the first layout, hence the lower bound. At a ratio of 2
  // the smallest request is 640 by 480 device pixels.
  const QSize size(std::max(Picture->width(), MinPictureWidth), std::max(Picture->height(), MinPictureHeight));
  FLoader.RequestPane(FFileName, size * ratio);
}

void TPicturePane::PaneReady(const TPanePicture& picture) {
  if (picture.FileName != FFileName || FFileName.empty()) return;
  // Cleared before ShowImage, which draws the placeholder icon only when nothing is loading.
  FLoading = false;
  FRead = true;
  FImage = picture.Picture;
  ShowImage();

  const qsizetype slash = FPath.lastIndexOf(u'/');
  QString title = slash < 0 ? FPath : FPath.mid(slash + 1);
  if (picture.CaptureDate != 0) title += QStringLiteral("  ·  ") + CaptureDateText(picture.CaptureDate);
  Title->setText(title);

  FRows.clear();
  QString html;
  // No field set means that reading failed; a set without any values leads to NoFieldsText below.
  if (!picture.Fields) {
    html = QStringLiteral("<p>%1<br>%2</p>")
               .arg(QString::fromUtf8(UnreadableText).toHtmlEscaped(), picture.FieldsError.toHtmlEscaped());
  } else {
    for (const TFieldValues& field : FieldValues(*picture.Fields)) {
      if (field.Values.empty()) continue;
      FRows.append({QString::fromUtf8(field.Field), FromUtf8(field.Values).join(QStringLiteral("; "))});
    }
    if (FRows.isEmpty()) html = QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(NoFieldsText).toHtmlEscaped());
    const QString muted = palette().color(QPalette::PlaceholderText).name();
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    for (const auto& [name, text] : FRows) {
      // Escaped before the line breaks are replaced, or the <br> tags would be escaped as well.
      // FRows keeps the plain text.
      QString value = text.toHtmlEscaped();
      // The pair goes first, otherwise "\r\n" would give two breaks.
      value.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
          .replace(u'\n', QStringLiteral("<br>"))
          .replace(u'\r', QStringLiteral("<br>"));
      html += QStringLiteral("<tr><td valign=\"top\" style=\"color:%1; padding-right:8px\">%2</td><td>%3</td></tr>")
                  .arg(muted, name.toHtmlEscaped(), value);
    }
    html += QStringLiteral("</table>");
  }
  Fields->setHtml(html);
}

void TPicturePane::ShowImage() {
  if (FImage.isNull()) {
    if (!FLoading && !FFileName.empty())
      Picture->setPixmap(MakeIcon(TIconKind::ikNoPicture).pixmap(QSize(64, 64), QIcon::Disabled));
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const QSize room = Picture->size() * ratio;
  QImage shown = FImage;
  // Only shrinks: 1600 by 1200 in a room of 800 by 800 becomes 800 by 600, while a smaller picture
  // keeps its pixels.
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap pixmap = QPixmap::fromImage(shown);
  pixmap.setDevicePixelRatio(ratio);
  Picture->setPixmap(pixmap);
}

void TPicturePane::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Scales from FImage again, not from the pixmap shown, so repeated resizing does not blur the
  // picture.
  ShowImage();
}

bool TPicturePane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && (watched == Picture || watched == Fields->viewport())) {
    if (FTemplateAllowed && !FFileName.empty()) emit TemplateRequested();
    // Consumed even when no template may be asked for, so the text browser does not select a word.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace kelvane
