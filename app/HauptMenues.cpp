// The main window's commands as actions: the main menu with its shortcut
// keys, the tool bar with its hints, the context menu of the image list, and
// each command connected through the top-level error handler.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/ErrorHandler.h"
#include "app/Haupt.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/PicturePane.h"

namespace kelvane {

// Builds one QAction for each command, owned by the window, and stores it in a member that the
// other methods share. CreateMenus and CreateToolBar then place these same objects, so a changed
// text, mark or visibility shows wherever the action appears. ConnectCommands ties them and the
// list's signals to the handlers. CreateActions has to run first, since the others use its
// pointers, and CheckListBox1 must exist before CreateMenus and ConnectCommands.
void TfrmHaupt::CreateActions() {
  // The icon comes as a pointer so that null can mean "no icon". The window as parent deletes the
  // action along with itself.
  auto action = [this](const QString& text, TIconKind* icon = nullptr) {
    auto* a = new QAction(text, this);
    if (icon) a->setIcon(MakeIcon(*icon));
    return a;
  };
  // These are named variables because the helper takes an address. It reads the value during the
  // call only, so they may end with this method.
  TIconKind addImage = TIconKind::ikAddImage, addFolder = TIconKind::ikAddFolder;
  TIconKind setTags = TIconKind::ikSetTags, xmpFile = TIconKind::ikXmpFile;

  Bildhinzufgen1 = action(QStringLiteral("Bild hinzufügen"), &addImage);
  Bildhinzufgen1->setShortcut(QKeySequence(Qt::Key_F5));
  Ordnerhinzufgen1 = action(QStringLiteral("Ordner hinzufügen"), &addFolder);
  Ordnerhinzufgen1->setShortcut(QKeySequence(Qt::Key_F6));
  Vorschau1 = action(QStringLiteral("Vorschau ..."));
  Vorschau1->setToolTip(QStringLiteral("Zeigen, was das Setzen der IPTC-Tags ändern würde"));
  Vorschau1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
  // The toolbar would drop the dots, which tell that a window follows.
  Vorschau1->setIconText(Vorschau1->text());
  LetztenLaufrueckgaengigmachen1 = action(QStringLiteral("Letzten Lauf rückgängig machen"));
  Feldsatzspeichern1 = action(QString::fromUtf8(SaveFieldSetTitle));
  Feldsatzspeichern1->setToolTip(QStringLiteral("Die Felder mit ihren Haken als XMP-Datei speichern"));
  Feldsatzladen1 = action(QString::fromUtf8(LoadFieldSetTitle));
  Feldsatzladen1->setToolTip(QStringLiteral("Felder und Haken aus einer XMP-Datei übernehmen, auch aus einer "
                                            "Vorlage von Bridge oder Photo Mechanic"));
  // The loop takes each pointer by reference, so the new actions land in the array itself. They
  // start nameless and hidden: a hidden action takes no room in the menu, yet already has its
  // place there and its connection.
  for (QAction*& recent : LetzteFeldsaetze) {
    recent = action(QString());
    recent->setVisible(false);
  }
  Programmbeenden1 = action(QStringLiteral("Programm beenden"));
  Programmbeenden1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  Einstellungen1 = action(QStringLiteral("Einstellungen"));
  Info1 = action(QStringLiteral("Info ..."));
  Hilfe2 = action(QStringLiteral("Hilfe"));
  Hilfe2->setShortcut(QKeySequence(Qt::Key_F1));

  // A separate action from Bildhinzufgen1, with the same icon but its own wording and handler. It
  // has no shortcut: with F5 on two actions of the window, Qt would find the key ambiguous and
  // trigger neither.
  ToolButton1 = action(QStringLiteral("Einzelne Bilder hinzufügen"), &addImage);
  ToolButton3 = action(QStringLiteral("Ordner mit Bildern hinzufügen"), &addFolder);
  ToolButton5 = action(QString::fromUtf8(WriteCommandText), &setTags);
  ToolButton7 = action(QStringLiteral("XMP-Datei aus erzeugen"), &xmpFile);
  for (QAction* a : {ToolButton1, ToolButton3, ToolButton7}) a->setToolTip(a->text());
  ToolButton5->setToolTip(QStringLiteral("IPTC-Tag bei ausgewählten Bildern setzen"));
  // From any field of the form; Enter of the keypad too.
  ToolButton5->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  ToolButton7->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));

  IPTCTagsderDateialsVorlageverwenden1 = action(QStringLiteral("IPTC-Tags der Datei als Vorlage verwenden"));
  IPTCTagsderDateialsVorlageverwenden1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  Allesmarkieren1 = action(QStringLiteral("Alles markieren"));
  AlleMarkierungenaufheben1 = action(QStringLiteral("Alle Markierungen aufheben"));
  Markierungenumkehren1 = action(QStringLiteral("Markierungen umkehren"));
  Entfernen1 = action(QStringLiteral("Auswahl komplett entfernen"));

  Liste1 = action(QStringLiteral("Liste"));
  Liste1->setToolTip(QStringLiteral("Die Bilder als Liste ihrer Pfade zeigen"));
  Miniaturen1 = action(QStringLiteral("Miniaturen"));
  Miniaturen1->setToolTip(QStringLiteral("Die Bilder mit Miniatur, Name, Ordner und Aufnahmedatum zeigen"));
  // An action group is exclusive by default, so checking one view unchecks the other.
  auto* view = new QActionGroup(this);
  for (QAction* a : {Liste1, Miniaturen1}) {
    a->setCheckable(true);
    view->addAction(a);
  }
  // setChecked emits toggled but not triggered, and the commands are connected to triggered.
  // Setting a mark from code therefore never runs the command.
  Miniaturen1->setChecked(true);
  Bilddaten1 = action(QStringLiteral("Bilddaten"));
  Bilddaten1->setToolTip(QStringLiteral("Unter der Liste das gewählte Bild und seine IPTC-Daten zeigen"));
  // Outside the group, so it switches on and off independently of the chosen view.
  Bilddaten1->setCheckable(true);
  Bilddaten1->setChecked(true);
}

void TfrmHaupt::CreateMenus() {
  Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
  Datei1->addAction(Bildhinzufgen1);
  Datei1->addAction(Ordnerhinzufgen1);
  Datei1->addSeparator();
  Datei1->addAction(Feldsatzspeichern1);
  Datei1->addAction(Feldsatzladen1);
  // Every slot is added now, hidden ones too; showing one later needs no change to the menu and
  // keeps the order.
  for (QAction* recent : LetzteFeldsaetze) Datei1->addAction(recent);
  Datei1->addSeparator();
  Datei1->addAction(LetztenLaufrueckgaengigmachen1);
  Datei1->addSeparator();
  Datei1->addAction(Programmbeenden1);
  // The commands on pictures, where people look for them, with their keys.
  Bilder1 = menuBar()->addMenu(QStringLiteral("&Bilder"));
  // The same object as in the first menu, not a copy, so its shortcut is registered once and stays
  // unambiguous.
  Bilder1->addAction(Bildhinzufgen1);
  Bilder1->addAction(Ordnerhinzufgen1);
  Bilder1->addSeparator();
  Bilder1->addAction(IPTCTagsderDateialsVorlageverwenden1);
  Bilder1->addSeparator();
  Bilder1->addAction(Vorschau1);
  Bilder1->addAction(ToolButton5);
  Bilder1->addAction(ToolButton7);
  Bilder1->addSeparator();
  Bilder1->addAction(Allesmarkieren1);
  Bilder1->addAction(AlleMarkierungenaufheben1);
  Bilder1->addAction(Markierungenumkehren1);
  Bilder1->addSeparator();
  Bilder1->addAction(Entfernen1);
  Ansicht1 = menuBar()->addMenu(QStringLiteral("&Ansicht"));
  Ansicht1->addAction(Liste1);
  Ansicht1->addAction(Miniaturen1);
  Ansicht1->addSeparator();
  Ansicht1->addAction(Bilddaten1);
  QMenu* optionen = menuBar()->addMenu(QStringLiteral("&Optionen"));
  optionen->addAction(Einstellungen1);
  QMenu* hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
  hilfe->addAction(Info1);
  hilfe->addSeparator();
  hilfe->addAction(Hilfe2);

  // Unlike the menus above, this one isn't created by the menu bar, so the window is given as its
  // owner.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(IPTCTagsderDateialsVorlageverwenden1);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(Allesmarkieren1);
  PopupMenu1->addAction(AlleMarkierungenaufheben1);
  PopupMenu1->addAction(Markierungenumkehren1);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(Entfernen1);
  // The list emits customContextMenuRequested only under this policy.
  CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area the position is relative to the viewport, not to the outer widget, so the
  // viewport must map it; otherwise the menu would be off by the frame. popup returns at once and
  // doesn't wait for a choice.
  connect(CheckListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(CheckListBox1->viewport()->mapToGlobal(pos)); });
}

void TfrmHaupt::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Werkzeugleiste"));
  // QMainWindow identifies a tool bar by its object name when it saves and restores its layout.
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(24, 24));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Greys out the bar's own show/hide entry, so that the user can't hide the bar with it.
  bar->toggleViewAction()->setEnabled(false);
  // Keeps QMainWindow from offering its built-in menu of tool bars on a right click. The image
  // list has its own policy and keeps its menu.
  setContextMenuPolicy(Qt::NoContextMenu);
  const QList<QAction*> buttons = {ToolButton1, ToolButton3, ToolButton5, ToolButton7};
  for (QAction* a : buttons) {
    // A separator goes before each button but the first: four buttons get three separators.
    if (a != buttons.front()) bar->addSeparator();
    bar->addAction(a);
    // The bar creates the button in addAction, so widgetForAction finds it only afterwards.
    if (QWidget* button = bar->widgetForAction(a)) button->setFixedSize(31, 30);
    // The write command says what it does; the preview sits beside it, as text.
    if (a == ToolButton5) {
      // The fixed size set just above would cut off the text. The width is released again, from 31
      // pixels upwards, while the height stays at 30 like the others. A later change of the bar's
      // own button style would reach this button too and override the one set here.
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(ToolButton5))) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMinimumWidth(31);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        button->setFixedHeight(30);
      }
      // Added within ToolButton5's turn of the loop, so it lands directly after it, without a
      // separator and before ToolButton7.
      bar->addAction(Vorschau1);
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(Vorschau1)))
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
  }
}

// Connects a signal to a handler without parameters. The outer lambda takes no arguments, so Qt
// drops whatever the signal carries, and triggered(bool) and clicked(QModelIndex) both fit. With
// the window as context, the connection ends when the window is destroyed. Exceptions must not
// escape from a slot into Qt's event loop, hence the call through Guarded.
template <class Sender, class Signal>
void TfrmHaupt::ConnectCommand(Sender* sender, Signal signal, void (TfrmHaupt::*command)()) {
  connect(sender, signal, this, [this, command] { Guarded(FDialogs, [this, command] { (this->*command)(); }); });
}

void TfrmHaupt::ConnectCommands() {
  ConnectCommand(Bildhinzufgen1, &QAction::triggered, &TfrmHaupt::Bildhinzufgen1Click);
  ConnectCommand(Ordnerhinzufgen1, &QAction::triggered, &TfrmHaupt::Ordnerhinzufgen1Click);
  ConnectCommand(Programmbeenden1, &QAction::triggered, &TfrmHaupt::Programmbeenden1Click);
  ConnectCommand(Einstellungen1, &QAction::triggered, &TfrmHaupt::Einstellungen1Click);
  ConnectCommand(Info1, &QAction::triggered, &TfrmHaupt::Info1Click);
  ConnectCommand(Hilfe2, &QAction::triggered, &TfrmHaupt::Hilfe2Click);
  ConnectCommand(ToolButton1, &QAction::triggered, &TfrmHaupt::ToolButton1Click);
  ConnectCommand(ToolButton3, &QAction::triggered, &TfrmHaupt::ToolButton3Click);
  ConnectCommand(ToolButton5, &QAction::triggered, &TfrmHaupt::ToolButton5Click);
  ConnectCommand(Vorschau1, &QAction::triggered, &TfrmHaupt::Vorschau1Click);
  ConnectCommand(LetztenLaufrueckgaengigmachen1, &QAction::triggered, &TfrmHaupt::LetztenLaufrueckgaengigmachen1Click);
  ConnectCommand(ToolButton7, &QAction::triggered, &TfrmHaupt::ToolButton7Click);
  ConnectCommand(Feldsatzspeichern1, &QAction::triggered, &TfrmHaupt::Feldsatzspeichern1Click);
  ConnectCommand(Feldsatzladen1, &QAction::triggered, &TfrmHaupt::Feldsatzladen1Click);
  // The handler needs the slot's index, which ConnectCommand can't pass on, so i is captured by
  // value for each action.
  for (std::size_t i = 0; i < MaxRecentFieldSets; ++i)
    connect(LetzteFeldsaetze[i], &QAction::triggered, this, [this, i] {
      // Both conditions are checked when the entry is chosen, not when it is connected. With two
      // stored field sets, index 2 fails 2 < 2 and nothing is loaded.
      Guarded(FDialogs, [this, i] {
        if (!FRunning && i < FWindowState.Feldsaetze.size()) LoadFieldSet(FWindowState.Feldsaetze[i]);
      });
    });
  ConnectCommand(IPTCTagsderDateialsVorlageverwenden1, &QAction::triggered,
                 &TfrmHaupt::IPTCTagsderDateialsVorlageverwenden1Click);
  ConnectCommand(SpeedButton2, &QToolButton::clicked, &TfrmHaupt::SpeedButton2Click);
  ConnectCommand(Allesmarkieren1, &QAction::triggered, &TfrmHaupt::Allesmarkieren1Click);
  ConnectCommand(AlleMarkierungenaufheben1, &QAction::triggered, &TfrmHaupt::AlleMarkierungenaufheben1Click);
  ConnectCommand(Markierungenumkehren1, &QAction::triggered, &TfrmHaupt::Markierungenumkehren1Click);
  ConnectCommand(Entfernen1, &QAction::triggered, &TfrmHaupt::Entfernen1Click);
  ConnectCommand(SpeedButton1, &QToolButton::clicked, &TfrmHaupt::SpeedButton1Click);
  // Connected to two signals: clicked also comes for an entry already selected, selectionChanged
  // also for keyboard and program changes. A click that changes the selection runs the handler
  // twice, so it must bear repetition.
  ConnectCommand(CheckListBox1, &QAbstractItemView::clicked, &TfrmHaupt::CheckListBox1Click);
  ConnectCommand(CheckListBox1->selectionModel(), &QItemSelectionModel::selectionChanged,
                 &TfrmHaupt::CheckListBox1Click);
  // Qt emits triggered even when the view already checked is chosen again, so the view handlers
  // can run without a change.
  ConnectCommand(Liste1, &QAction::triggered, &TfrmHaupt::Liste1Click);
  ConnectCommand(Miniaturen1, &QAction::triggered, &TfrmHaupt::Miniaturen1Click);
  ConnectCommand(Bilddaten1, &QAction::triggered, &TfrmHaupt::Bilddaten1Click);
  ConnectCommand(PicturePane1, &TPicturePane::TemplateRequested, &TfrmHaupt::PicturePaneTemplate);
  // The selection model belongs to the list's present model. Setting another model on the view
  // would create a new one, without these connections.
  ConnectCommand(CheckListBox1->selectionModel(), &QItemSelectionModel::currentChanged,
                 &TfrmHaupt::CurrentEntryChanged);
  // On a model reset the selection model drops its current entry without emitting currentChanged,
  // so the reset has to be listened to separately.
  ConnectCommand(CheckListBox1->Model(), &QAbstractItemModel::modelReset, &TfrmHaupt::CurrentEntryChanged);
  // The status line counts what a run would touch, whatever changed the marks.
  connect(CheckListBox1->Model(), &TCheckListModel::CountsChanged, this, &TfrmHaupt::UpdateStatusBar);
  // DropUrls needs the signal's list, which ConnectCommand would drop, so this is connected by
  // hand, still through Guarded.
  connect(CheckListBox1, &TCheckListBox::UrlsDropped, this,
          [this](const QList<QUrl>& urls) { Guarded(FDialogs, [this, &urls] { DropUrls(urls); }); });
}

}  // namespace kelvane
