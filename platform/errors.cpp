#include "platform/errors.h"

#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringList>

namespace {

// The message of the report on screen, and those waiting for it to close.
bool reportOpen = false;
QString openMessage;
QStringList waiting;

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
    if (reportOpen) {
        if (message != openMessage && !waiting.contains(message))
            waiting.append(message);
        return;
    }
    reportOpen = true;
    openMessage = message;
    for (;;) {
        ShowModal(openMessage);
        if (waiting.isEmpty())
            break;
        openMessage = waiting.takeFirst();
    }
    openMessage.clear();
    reportOpen = false;
}

} // namespace

namespace Application {

QString ReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

bool ReportOpen() {
    return reportOpen;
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
