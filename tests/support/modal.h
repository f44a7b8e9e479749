#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Answers the next modal dialog from inside its own event loop. Make one, then
// run the code that calls exec(): `answer` gets the dialog once it is the
// active modal widget (and, where `matches` is given, one it accepts, so that
// a later dialog can be waited for while an earlier one is still up) and
// should close it. If no dialog turns up in time, or
// one is still open at the deadline, the test fails and the dialog is
// rejected, so a broken test never hangs the run. Lives on the stack; its
// timer dies with it.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer,
                         std::function<bool(QWidget*)> matches = nullptr, int timeoutMs = 10000)
        : answer_(std::move(answer)), matches_(std::move(matches)), deadline_(timeoutMs) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(10);
    }
    ~ModalAnswer() {
        poll_.stop();
        EXPECT_TRUE(answered_) << "no modal dialog appeared";
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

private:
    void Poll() {
        QWidget* const modal = QApplication::activeModalWidget();
        if (modal && !answered_ && modal->isVisible() && (!matches_ || matches_(modal))) {
            answered_ = true;
            answer_(modal);
            return;
        }
        if (!deadline_.hasExpired())
            return;
        poll_.stop();
        if (modal) {
            ADD_FAILURE() << "a modal dialog was left open";
            if (auto* const dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    std::function<void(QWidget*)> answer_;
    std::function<bool(QWidget*)> matches_;
    QDeadlineTimer deadline_;
    QTimer poll_;
    bool answered_ = false;
};

// A key press and release as the keyboard delivers them to `target`; a key
// it does not handle travels on to its parents, as in a real window.
inline void PressKey(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The widget that has the keyboard inside `window`.
inline QWidget* KeyboardTarget(QWidget* window) {
    QWidget* const focus = window->focusWidget();
    return focus ? focus : window;
}

// What an error report showed; filled in when CloseNextReport's answer runs.
struct ReportSeen {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText; // how the box reads its text
};

// Closes the next error report, recording what it showed in `seen`.
inline std::unique_ptr<ModalAnswer> CloseNextReport(ReportSeen& seen) {
    return std::make_unique<ModalAnswer>(
        [&seen](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            seen.shown = true;
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            seen.format = box->textFormat();
            box->close();
        },
        [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
}
