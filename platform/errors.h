#pragma once

#include <QString>
#include <exception>
#include <string>
#include <utility>

// The class library's error classes. Handlers never catch them: an error ends
// the handler that raised it and reaches the application's default report.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A text that is no integer in the program's integer syntax.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A registry value of the wrong type or size, or one whose data cannot be had.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

namespace Application {

// The text the report shows: a sentence gets its full stop unless it already
// ends in punctuation that sorts at or before ".".
QString ReportText(const QString& message);

// Shows the default error report for `error`: a modal box with the
// application's title, a stop icon, OK and the message as plain text. One
// report is on screen at a time, since a fault that repeats every second
// would otherwise stack boxes without end: while one is open, the same
// message again is not shown, and a different one is shown once the open one
// is closed.
void HandleException(const std::exception& error);

// The same report, shown from the event loop once the running handler has
// returned. For a timer's handler: Qt does not call a timer's handler again
// while it is running, so a report shown from inside it would stop the timer
// for as long as the report is open.
void PostException(const std::exception& error);

// True while a report box is open.
bool ReportOpen();

// Runs `handler` as the message loop runs an event handler: an error it raises
// ends it and goes to the default report, and the program carries on.
template <class F> void Run(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

// Runs a timer's `handler` the same way, with its report posted (see
// PostException), so that the timer keeps firing while the report is open.
template <class F> void RunTimerHandler(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& error) {
        PostException(error);
    }
}

} // namespace Application
