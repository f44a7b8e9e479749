#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Answers the next modal dialog the code under test opens that `matches`:
// polls until one is up (or the deadline passes) and hands it to `answer`,
// which must close it.
inline void WhenModalOpens(std::function<void(QWidget*)> answer,
                           std::function<bool(QWidget*)> matches = nullptr, int deadlineMs = 5000) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer = std::move(answer), matches = std::move(matches), clock, poll,
             deadlineMs]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && (!matches || matches(modal))) {
            answer(modal);
            *poll = nullptr; // break the cycle
            return;
        }
        if (clock->elapsed() < deadlineMs)
            QTimer::singleShot(5, *poll);
    };
    QTimer::singleShot(0, *poll);
}

// Closes the next error report and records its text and look.
struct ReportSeen {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};
inline std::shared_ptr<ReportSeen> CloseNextReport() {
    auto seen = std::make_shared<ReportSeen>();
    WhenModalOpens(
        [seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            seen->shown = true;
            seen->text = box->text();
            seen->title = box->windowTitle();
            seen->icon = box->icon();
            box->close();
        },
        [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
    return seen;
}
