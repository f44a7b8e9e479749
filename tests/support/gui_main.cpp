#include "platform/dialogs.h"
#include "platform/runtimedir.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on Qt's offscreen platform: real widgets painted into
// images, no display needed. The application object is set up as the
// program's entry sets up its own.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StartupRuntimeDir runtime;
    QApplication app(argc, argv);
    runtime.Release();
    KeepQtSettingsOutOfTheUsersFolders();
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
