// Program entry: the application with its title, German texts in Qt's own
// dialogs, and the four windows of the run in their order.
#include "app/Einstellungen.h"
#include "app/ErrorHandler.h"
#include "app/Fortschritt.h"
#include "app/Haupt.h"
#include "app/UserDialogs.h"
#include "app/Xmpsidecar.h"

int main(int argc, char* argv[]) {
  using namespace kelvane;
  TKelvaneApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvane"));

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
  return QApplication::exec();
}
