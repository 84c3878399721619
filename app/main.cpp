// Program entry: the application with its title, German texts in Qt's own
// dialogs, the four windows of the run in their order, and the files and
// folders the program was started with.
#include <QTimer>
#include <string>
#include <vector>

#include "app/Einstellungen.h"
#include "app/ErrorHandler.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/UserDialogs.h"
#include "app/Xmpsidecar.h"

int main(int argc, char* argv[]) {
  using namespace kelvane;
  TKelvaneApplication app(argc, argv);
  // What is left once Qt has taken its own options out, byte for byte.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QApplication::setApplicationName(QStringLiteral("Kelvane"));
  // The desktop shows the window with the name and icon of its menu entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(KELVANE_APP_ID));

  // The windows speak German, and so do the file dialogs and standard buttons.
  InstallGermanTranslations();

  TUserDialogs dialogs;
  app.SetDialogs(&dialogs);

  // The main window's start sequence runs before the other windows exist.
  TfrmHaupt frmHaupt(dialogs);
  auto* frmFortschritt = new TfrmFortschritt(&frmHaupt);
  auto* frmXMP = new TfrmXMP(frmHaupt, dialogs);
  auto* frmEinstellungen = new TfrmEinstellungen(&frmHaupt, dialogs, TfrmHaupt::SettingsFileName(),
                                                 [&frmHaupt](const TSettings& s) { frmHaupt.ApplySettings(s); });
  frmHaupt.SetWindows(frmFortschritt, frmXMP, frmEinstellungen);

  frmHaupt.show();
  // Files and folders on the command line ("Öffnen mit Kelvane"), once the
  // window is on the screen and shows the list filling.
  QTimer::singleShot(0, &frmHaupt, [&frmHaupt, &dialogs, &arguments] {
    Guarded(dialogs, [&frmHaupt, &arguments] { frmHaupt.OpenFiles(arguments); });
  });
  return QApplication::exec();
}
