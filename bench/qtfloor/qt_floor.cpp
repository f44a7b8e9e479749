// A Qt Widgets window the monitor's size whose one-second timer does nothing,
// or only reads /proc/stat (--read-proc-stat): what any monitor built on Qt
// Widgets costs before it draws anything, measured with
//   bench/idle-cost --command build/bench/kestrava_qt_floor
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // As the monitor runs: without shared-memory images.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    const bool readProcStat = argc > 1 && std::strcmp(argv[1], "--read-proc-stat") == 0;
    QWidget window;
    window.resize(332, 190);
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.show();
    const int procStat = readProcStat ? ::open("/proc/stat", O_RDONLY | O_CLOEXEC) : -1;
    static std::array<char, 1 << 16> buffer;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [procStat] {
        // Read again from the start, as the monitor does, which makes the
        // kernel write the file anew.
        if (procStat >= 0 && ::pread(procStat, buffer.data(), buffer.size(), 0) < 0)
            QCoreApplication::exit(1);
    });
    timer.start(1000);
    return app.exec();
}
