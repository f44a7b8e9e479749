#include "platform/errors.h"

#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
bool reportOpen = false;
}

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
    if (reportOpen)
        return;
    const auto* ours = dynamic_cast<const Exception*>(&error);
    const QString message = ours ? ours->Message() : QString::fromUtf8(error.what());

    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), ReportText(message),
                    QMessageBox::Ok);
    // Our main window stays on top of other windows; the report must not
    // open underneath it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setObjectName(QStringLiteral("ErrorReport"));
    OfferMoveAndCloseOnly(&box);
    reportOpen = true;
    box.exec();
    reportOpen = false;
}

} // namespace Application
