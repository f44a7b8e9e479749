#include "platform/errors.h"

#include "platform/appowned.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringList>

namespace {

// The message of the report on screen, and those waiting for it to close:
// the application's, which shows one report at a time for all its windows.
struct ReportQueue {
    bool open = false;
    QString openMessage;
    QStringList waiting;
};

QString MessageOf(const std::exception& error) {
    const auto* ours = dynamic_cast<const Exception*>(&error);
    return ours ? ours->Message() : QString::fromUtf8(error.what());
}

void ShowModal(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    Application::ReportText(message), QMessageBox::Ok);
    // A message carries text from outside (a number as typed, a file name):
    // shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    // Our main window stays on top of other windows; the report must not
    // open underneath it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setObjectName(QStringLiteral("ErrorReport"));
    OfferMoveAndCloseOnly(&box);
    GiveFocusBackOnClose(&box);
    box.exec();
}

void Report(const QString& message) {
    ReportQueue* const queue = ApplicationOwned<ReportQueue>();
    if (!queue) {
        // Without an application object no box can open, and Qt ends the
        // program saying why.
        ShowModal(message);
        return;
    }
    if (queue->open) {
        if (message != queue->openMessage && !queue->waiting.contains(message))
            queue->waiting.append(message);
        return;
    }
    queue->open = true;
    queue->openMessage = message;
    for (;;) {
        ShowModal(queue->openMessage);
        if (queue->waiting.isEmpty())
            break;
        queue->openMessage = queue->waiting.takeFirst();
    }
    queue->openMessage.clear();
    queue->open = false;
}

} // namespace

namespace Application {

QString ReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

bool ReportOpen() {
    const ReportQueue* const queue = ApplicationOwned<ReportQueue>();
    return queue && queue->open;
}

void HandleException(const std::exception& error) {
    Report(MessageOf(error));
}

void PostException(const std::exception& error) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message = MessageOf(error)] { Report(message); },
        Qt::QueuedConnection);
}

} // namespace Application
