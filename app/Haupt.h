#pragma once
// The main window: the image list on the left with the picture pane under
// it, the field set on the right, menu, tool bar and status line; the start
// and end of the run, the data files copyr.dat and lorvik.dat, and the
// commands of the image list, the tagging run, the template from an image,
// exit, help and settings.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>
#include <vector>

#include "app/Einstellungen.h"
#include "core/TagRun.h"
#include "exif/base/DateTime.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QMenu;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace kelvane {

class IUserDialogs;
class TCheckListBox;
class TComboBox;
class TDatePicker;
class TLimitedEdit;
class TMemo;
class TPicturePane;
class TValueListEditor;
struct TFieldSet;
class TfrmFortschritt;
class TfrmXMP;

class TfrmHaupt : public QMainWindow {
  Q_OBJECT
public:
  static constexpr const char* Caption = "Kelvane v1.0.2.0";
  static constexpr const char* StatusPrefix = "Zu bearbeitende Dateien: ";
  // Messages of the tagging run and the template commands.
  static constexpr const char* NoImagesMessage = "Bitte wählen Sie zuerst eine Datei aus !";
  static constexpr const char* ConfirmTaggingMessage = "Wollen Sie wirklich die IPTC-Tags bei den Dateien setzen ?";
  static constexpr const char* NoOutputFolderMessage = "Bitte geben Sie einen neuen Ordner für die Dateien an !";
  static constexpr const char* ProgressMessage = "IPTC-Tags werden in Dateien gesetzt. Bitte warten ...";
  // Followed by a line with the folder.
  static constexpr const char* OutputFolderMissingMessage =
      "Der angegebene Ordner wurde nicht gefunden, es wurde nichts geschrieben:";
  static constexpr const char* TargetExistsMessage =
      "Die ausgewählte Datei existiert bereits im angegebenen Ordner!\n\rWollen Sie die Datei überschreiben ?";
  static constexpr const char* WriteFailedMessage = "Die IPTC-Daten konnten nicht in die Datei geschrieben werden !";
  static constexpr const char* OverlongMessage =
      "Diese Felder sind länger, als IPTC erlaubt; Programme, die sich an die Grenzen von IPTC halten, kürzen sie:";
  static constexpr const char* OverlongQuestion = "Trotzdem schreiben ?";
  static constexpr const char* KeywordCommaQuestion =
      "Die Zeile \"%1\" enthält ein Komma und wird als ein Schlagwort geschrieben. Fortfahren ?";
  // Asked when the newest run's journal cannot be read for its name (undo
  // then says what is wrong with it); otherwise the question names the run.
  static constexpr const char* UndoQuestionText = "Wollen Sie den letzten Lauf wirklich rückgängig machen ?";
  static constexpr const char* NoTemplateEntryMessage = "Bitte fügen Sie zuerst eine Datei zur Auswahl hinzu !";
  static constexpr const char* TemplateDialogTitle = "Datei suchen ...";
  // The write command's text on its tool button and in the menu "Bilder".
  static constexpr const char* WriteCommandText = "IPTC schreiben";
  static const QStringList DefaultCopyrightItems;

  // Builds the window and runs the start sequence (FormCreate). An error in
  // the start sequence is shown by the top-level handler; the window opens
  // all the same.
  explicit TfrmHaupt(IUserDialogs& dialogs, QWidget* parent = nullptr);
  // FormDestroy: deletes the hand-off list.
  ~TfrmHaupt() override;

  // The other three windows, created after this one by the program entry.
  void SetWindows(TfrmFortschritt* fortschritt, TfrmXMP* xmp, TfrmEinstellungen* einstellungen);
  TfrmFortschritt* frmFortschritt() const { return FFortschritt; }
  TfrmXMP* frmXMP() const { return FXMP; }
  TfrmEinstellungen* frmEinstellungen() const { return FEinstellungen; }

  // ---- Places. Folder paths end with the separator.
  static std::string DataDir();            // <config>/Tarnwick/Kelvane/
  static std::string SettingsFileName();   // DataDir() + "Kelvane.ini"
  static std::string CopyrightFileName();  // DataDir() + "copyr.dat"
  static std::string HandOffFileName();    // <temp>/lorvik.dat

  // ---- Settings.
  const TSettings& Settings() const { return FSettings; }
  // Reads Beenden, FullScreen and AutoVoll, each with its current value as
  // default. Never fails.
  void ReadSettings();
  // Takes over saved settings; completion of the copyright field follows
  // AutoVoll at once.
  void ApplySettings(const TSettings& settings);
  // What the window remembers between runs (view, picture pane, the folder
  // of the file dialogs), read at start and saved whenever it changes.
  const TWindowState& WindowState() const { return FWindowState; }
  // The folder the file and folder dialogs open at: the one used last (or
  // the nearest folder above it that is still there), else the home folder.
  QString StartFolder() const;
  // Remembers the folder a dialog chose (for a file, its folder) and saves
  // it; a name the settings file cannot hold on one line is not kept.
  void RememberFolder(const QString& folder);

  // ---- Image list.
  int ImageCount() const;
  int MarkedCount() const;
  QString ImagePath(int index) const;
  // The entry's path as the file system names it, byte for byte (a name
  // that is no UTF-8 shows with replacement characters in ImagePath).
  std::string ImageFileName(int index) const;
  bool IsMarked(int index) const;
  void SetMarked(int index, bool marked);
  // The marked entries in list order, each with its position: what a run
  // works on, read once when it starts.
  std::vector<TTagRunEntry> MarkedEntries() const;
  // Appends the paths in order, each with the given mark; files listed
  // already are left out. The status line follows.
  void AddImages(const QStringList& paths, bool marked);
  // Removes every entry and shows the count 0.
  void ClearImages();
  // True for the whole run when a hand-off list was read at start.
  bool HandOffMode() const { return FHandOffMode; }
  // The list position remembered at the last click or selection change
  // (-1: nothing selected).
  int LastClickedIndex = -1;
  // "Zu bearbeitende Dateien: <marked> von <count>"; for an empty list
  // "Zu bearbeitende Dateien: 0". Follows every change of the list and its
  // marks.
  void UpdateStatusBar();
  QString StatusText() const;

  // ---- Field set.
  zelk::TDateTime GetPickerDate() const;  // 0 in the no-date state
  // A date other than 0 is shown and sets the date-set state; 0 shows today
  // and enters the no-date state.
  void SetPickerDate(zelk::TDateTime date);
  static QStringList GetMemoLines(const TMemo& memo);
  static void SetMemoLines(TMemo& memo, const QStringList& lines);
  // Rewrites copyr.dat with the items of ComboBox1's list, in order.
  void WriteCopyrightFile() const;
  // The whole field set as the tagging run writes it: texts trimmed (keyword
  // and contact lines as they are), the date 0 in the no-date state.
  TFieldSet GetFieldSet() const;
  // The rows of vleBylines as "name=title" texts, and the reverse.
  QStringList GetBylineValues() const;
  void SetBylineValues(const QStringList& rows);
  // The help file (set at start: kelvane.chm in the program's help folder,
  // with the HTML pages beside it).
  QString HelpFile;
  int HelpTopic = 0;

  // ---- Commands. Each is connected through the top-level error handler.
  void ToolButton1Click();  // add single images
  void Bildhinzufgen1Click() { ToolButton1Click(); }
  void ToolButton3Click();  // add a folder tree
  void Ordnerhinzufgen1Click() { ToolButton3Click(); }
  // Appends every JPEG file of the folder (and its subfolders when
  // recursive) to the list, marked, in the search's order.
  void AddFolderImages(const QString& folder, bool recursive);
  void AddFolderImages(const std::string& folder, bool recursive);
  void Allesmarkieren1Click();
  void AlleMarkierungenaufheben1Click();
  void Markierungenumkehren1Click();
  void Entfernen1Click();
  void CheckListBox1Click();
  void Programmbeenden1Click();
  void Einstellungen1Click();
  void Info1Click();
  void Hilfe2Click();
  void SpeedButton1Click();  // output folder
  // The tagging run: the field set into every marked image, in place or
  // into copies in the output folder. A journal of the run is kept in the
  // data folder, so that it can be undone.
  void ToolButton5Click();
  // What the tagging run would change in the marked images, shown in the
  // preview window; nothing is written.
  void Vorschau1Click();
  // Puts back what the last run changed, in every file not changed since.
  void LetztenLaufrueckgaengigmachen1Click();
  // The sidecar command: the dialog, when the list holds an entry.
  void ToolButton7Click();
  // The menu "Ansicht": the list as plain paths or with thumbnails, and the
  // picture pane shown or hidden; each is saved at once.
  void Liste1Click() { SetThumbnails(false); }
  void Miniaturen1Click() { SetThumbnails(true); }
  void SetThumbnails(bool on);
  void Bilddaten1Click();
  // The picture pane's template: the field set from the picture it shows.
  void PicturePaneTemplate();
  // The current entry changed: the picture pane shows it.
  void CurrentEntryChanged();
  // True while a tagging or sidecar run is in progress. The commands that
  // could change the image list under it are disabled meanwhile, and so are
  // the field panel and closing the window.
  bool Running() const { return FRunning; }
  // Enters and leaves that state; the sidecar dialog's run uses it too.
  void SetRunning(bool running);
  // Fills the field set from the IPTC data of the image. The image is read
  // first, so a file that cannot be read changes no field.
  void LoadTemplate(const QString& path);
  void LoadTemplate(const std::string& fileName);
  void IPTCTagsderDateialsVorlageverwenden1Click();  // template from the selected entry
  void SpeedButton2Click();                         // template from a chosen file
  // Files and folders dropped on the list: local files ending in ".jpg" as by
  // "Bild hinzufügen", folders as by "Ordner hinzufügen"; refused in hand-off
  // mode.
  void DropUrls(const QList<QUrl>& urls);
  // Files and folders handed to the program at start (its command line, as
  // "Öffnen mit" of a file manager passes them): each file as it is, each
  // folder as by "Ordner hinzufügen", marked, in the order given. Paths that
  // are neither are named in one error box. Refused in hand-off mode, which
  // keeps to the list handed over. The arguments are the bytes the program
  // was given, so that names that are no UTF-8 stay the files' names.
  void OpenFiles(const std::vector<std::string>& arguments);

  // ---- Controls, named as designed.
  TCheckListBox* CheckListBox1;
  TValueListEditor* vleBylines;
  QCheckBox* CheckBox2;
  TDatePicker* DateTimePicker1;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  TComboBox* ComboBox1;
  TLimitedEdit* Edit1;
  TLimitedEdit* Edit2;
  TLimitedEdit* Edit3;
  TLimitedEdit* Edit4;
  TLimitedEdit* Edit5;
  TLimitedEdit* Edit6;
  TLimitedEdit* Edit7;
  TLimitedEdit* Edit8;
  TMemo* Memo1;
  TMemo* Memo2;
  TMemo* Memo3;
  QCheckBox* CheckBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QStatusBar* StatusBar1;
  QLabel* StatusPanel;
  TPicturePane* PicturePane1;
  QSplitter* Splitter1;  // the list column beside the field panel
  QSplitter* Splitter2;  // the list above the picture pane

  // Tool bar.
  QAction* ToolButton1;
  QAction* ToolButton3;
  QAction* ToolButton5;
  QAction* ToolButton7;
  QAction* Vorschau1;  // "Vorschau ...", beside the tagging command and in the menu
  // Main menu.
  QAction* Bildhinzufgen1;
  QAction* Ordnerhinzufgen1;
  QAction* LetztenLaufrueckgaengigmachen1;
  QAction* Programmbeenden1;
  QAction* Einstellungen1;
  QAction* Info1;
  QAction* Hilfe2;
  QAction* Liste1;
  QAction* Miniaturen1;
  QAction* Bilddaten1;
  QMenu* Datei1;
  QMenu* Bilder1;
  QMenu* Ansicht1;
  // Context menu of the image list.
  QMenu* PopupMenu1;
  QAction* IPTCTagsderDateialsVorlageverwenden1;
  QAction* Allesmarkieren1;
  QAction* AlleMarkierungenaufheben1;
  QAction* Markierungenumkehren1;
  QAction* Entfernen1;

signals:
  // The tagging run is about to read the image at this position of its
  // marked entries (0-based).
  void ImageStarting(int position);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void CreateControls();
  void CreateFieldControls();
  void CreateFieldPages();
  QWidget* CreateFieldPanel();
  void CreateMainArea(QWidget* fieldPanel);
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void ConnectCommands();
  void ApplyWindowState();
  void SaveWindowState();
  // The tagging run with its questions and closing steps. A plan made for
  // the preview is the run the preview showed: its fields, output option and
  // entries, without asking whether to run once more.
  struct TRunPlan {
    TFieldSet Fields;
    bool InPlace = true;
    std::string Folder;
    std::vector<TTagRunEntry> Entries;
  };
  TRunPlan PlanRun() const;
  void RunTagging(const TRunPlan* preview);
  void FormCreate();
  void FormDestroy();
  // Connects a signal to a command through the top-level error handler.
  template <class Sender, class Signal>
  void ConnectCommand(Sender* sender, Signal signal, void (TfrmHaupt::*command)());

  IUserDialogs& FDialogs;
  TSettings FSettings;
  TWindowState FWindowState;
  bool FHandOffMode = false;
  // A hand-off list that could not be read stays where it is: the end of
  // the run and of the program delete it only otherwise.
  bool FKeepHandOffList = false;
  void RemoveHandOffList();
  bool FRunning = false;
  QWidget* FFieldPanel = nullptr;
  TfrmFortschritt* FFortschritt = nullptr;
  TfrmXMP* FXMP = nullptr;
  TfrmEinstellungen* FEinstellungen = nullptr;
};

}  // namespace kelvane
