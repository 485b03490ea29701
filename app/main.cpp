#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendramo"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vendramo"));
    window.show();
    return app.exec();
}
