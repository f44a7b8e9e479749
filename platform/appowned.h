#pragma once

#include <QCoreApplication>
#include <QObject>

// The one `T` of the application object: made at the first ask, destroyed
// with the application, and made afresh for a later one (tests make
// several). For what the whole program shares, such as the error report on
// screen, so that it has an owner rather than living in a static that
// outlives the application. Nothing while there is no application object.
template <class T> T* ApplicationOwned() {
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    struct Holder : QObject {
        explicit Holder(QObject* parent) : QObject(parent) {}
        T value{};
    };
    // An application has a handful of direct children, so a look costs little.
    for (QObject* child : app->children())
        if (auto* holder = dynamic_cast<Holder*>(child))
            return &holder->value;
    return &(new Holder(app))->value;
}
