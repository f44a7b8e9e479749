#pragma once

// The desktop's accessibility bus, read from outside as assistive tools read
// it: the desktop's own at-spi-bus-launcher serves the bus, and the
// applications' trees of accessible objects are walked over D-Bus.

#include "system/support/xdesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace systest {

// AT-SPI's constants (atspi-constants.h).
namespace atspi {
inline constexpr unsigned kRoleChart = 80;
inline constexpr unsigned kRoleDialog = 16;
inline constexpr unsigned kRoleFiller = 20;
inline constexpr unsigned kRoleFrame = 23;
inline constexpr unsigned kRoleLabel = 29;
inline constexpr unsigned kRolePanel = 39;
inline constexpr unsigned kRelationLabelFor = 1;
inline constexpr unsigned kRelationLabelledBy = 2;
inline constexpr unsigned kStateChecked = 4;
inline constexpr unsigned kStateFocused = 12;
inline constexpr unsigned kCoordTypeScreen = 0;
} // namespace atspi

// One accessible object: the application's bus name and the object's path.
struct Accessible {
    QString service;
    QString path;
    friend bool operator==(const Accessible&, const Accessible&) = default;
};
std::ostream& operator<<(std::ostream& os, const Accessible& a);

// An event an application sent on the bus, as a listener receives it.
struct AccessibleEvent {
    std::string kind;   // "PropertyChange", "StateChanged", ...
    std::string detail; // what changed: "accessible-name", "focused", ...
    Accessible source;
};

class AccessibilityBus : public QObject {
    Q_OBJECT
public:
    // Starts the launcher on the desktop; Connect() then finds its bus.
    explicit AccessibilityBus(const XDesktop& desktop);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Whether the launcher is there (Debian package at-spi2-core).
    static bool LauncherInstalled();
    // Waits for the launcher and connects to its bus; false at the deadline.
    bool Connect();

    // The top-level objects of the application that process `pid` runs.
    std::vector<Accessible> Windows(pid_t pid);

    unsigned Role(const Accessible& a);
    std::string Name(const Accessible& a);
    std::string Description(const Accessible& a);
    // All of the object's text (its Text interface), asked for afresh.
    std::string Text(const Accessible& a);
    std::vector<Accessible> Children(const Accessible& a);
    std::optional<Accessible> Parent(const Accessible& a);
    // In the screen's pixels.
    std::optional<Rect> Extents(const Accessible& a);
    bool HasState(const Accessible& a, unsigned state);
    // The targets of the object's relations of one type.
    std::vector<Accessible> RelationTargets(const Accessible& a, unsigned type);
    // Every object under `top` with this role, depth first, `top` included.
    std::vector<Accessible> FindByRole(const Accessible& top, unsigned role);

    // Listens to the objects' events from now on, as a screen reader does:
    // the registry tells the applications, which send only the kinds some
    // listener asked for.
    bool ListenToObjectEvents();
    // The events received so far; reading them runs the test's event loop.
    const std::vector<AccessibleEvent>& Events();

private slots:
    void Received(const QDBusMessage& message);

private:
    QDBusMessage Call(const Accessible& a, const char* interface, const char* method,
                      const QVariantList& args = {});
    QString Property(const Accessible& a, const char* name);

    std::unique_ptr<ChildProcess> launcher_;
    std::vector<AccessibleEvent> events_;
    QDBusConnection session_;
    QDBusConnection a11y_{QString()};
};

} // namespace systest
