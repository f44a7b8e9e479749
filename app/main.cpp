#include "mainform/mainform.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The title of the application object: the caption of every error report.
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
