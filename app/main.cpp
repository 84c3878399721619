// Program entry: the application with its title and the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kelvane");
  QMainWindow window;
  window.setWindowTitle("Kelvane v1.0.2.0");
  window.resize(1016, 738);
  window.show();
  return app.exec();
}
