#include "platform/dialogs.h"
#include "platform/runtimedir.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on Qt's offscreen platform: real widgets painted into
// images, no display needed. KESTRAVA_GUI_TEST_PLATFORM=xcb runs them on the
// X server of DISPLAY instead, for the tests that read back what reached the
// window. The application object is set up as the program's entry sets up
// its own.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("KESTRAVA_GUI_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    StartupRuntimeDir runtime;
    QApplication app(argc, argv);
    runtime.Release();
    KeepQtSettingsOutOfTheUsersFolders();
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
