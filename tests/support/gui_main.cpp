#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on Qt's offscreen platform: real widgets painted into
// images, no display needed.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvarin"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
