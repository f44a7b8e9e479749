#include "platform/errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Errors raised while a report is open (by ticks behind it, or by a command
// whose dialog was open): none is stacked on the open report, the same
// message is not shown twice in a row, and a different one is not lost.
TEST(ErrorReport, OneAtATimeAndNoneLost) {
    QStringList shown;
    int mostAtOnce = 0;
    bool raised = false;
    // Every few milliseconds: the topmost report is read, and closed once
    // the further errors have been raised behind the first one.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QList<QMessageBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                open.append(box);
        mostAtOnce = std::max(mostAtOnce, static_cast<int>(open.size()));
        if (open.isEmpty())
            return;
        QMessageBox* top = QApplication::activeModalWidget() == nullptr
                               ? open.last()
                               : qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!top)
            return;
        if (!raised) {
            raised = true;
            // From an event handler of its own, as a tick or a command
            // would raise them.
            QTimer::singleShot(0, [] {
                Application::HandleException(Exception(QStringLiteral("Second")));
                Application::HandleException(Exception(QStringLiteral("First")));
                Application::HandleException(Exception(QStringLiteral("Second")));
            });
            return;
        }
        shown.append(top->text());
        top->close();
    });
    answer.start(5);
    Application::HandleException(Exception(QStringLiteral("First")));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("First."), QStringLiteral("Second.")}));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_FALSE(Application::ReportOpen());
}

} // namespace
