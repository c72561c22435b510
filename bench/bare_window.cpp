// A bare Qt Widgets window: the reference the tool's idle figures are measured against
// (bench/wake-ups).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(640, 480);
    window.show();
    return application.exec();
}
