#include "about95/about95.h"
#include "mainform/mainform.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Staying on top, placing the window and keeping it off the task bar need
    // X11: under Wayland the monitor runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Shared-memory images make every repaint wait for the X server to
    // finish with the last one: two more wake-ups a second. The few hundred
    // bytes a tick repaints go over the socket as cheaply.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // The title of the application object: the caption of every error report.
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    QApplication::setWindowIcon(ProgramIconSet());
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
