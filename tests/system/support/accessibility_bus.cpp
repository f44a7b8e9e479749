/*
 * Reads other programs' accessible objects over D-Bus and collects the events they send. The
 * constructor opens the session bus and starts the launcher. Connect() then asks the launcher
 * where its bus is and opens a11y_, so it must have returned true before the queries or
 * ListenToObjectEvents() are used. Queries on an object go through Call() and block; a failed one
 * gives an empty, zero, false or null result, not an error. Events take another way: the
 * Received() slot appends them to events_, which Events() hands out.
 */
#include "system/support/accessibility_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <unistd.h>

namespace systest {

namespace {

constexpr char kLauncher[] = "/usr/libexec/at-spi-bus-launcher";
// Qt keeps connections under these names for the whole process, and connecting again under a name
// in use returns the old connection. So one AccessibilityBus may live at a time, and its
// destructor has to give both names up for the next one.
const QString kSessionName = QStringLiteral("kestrava-test-session");
const QString kA11yName = QStringLiteral("kestrava-test-a11y");

// Reads an array of (service, path) structures. The list is taken by reference and reading moves
// its position, so afterwards the caller stands just behind the array; RelationTargets() counts on
// that.
std::vector<Accessible> References(const QDBusArgument& list) {
    std::vector<Accessible> references;
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        references.push_back({service, path.path()});
    }
    list.endArray();
    return references;
}

// An error or a timeout comes back as another message type. The check for arguments lets callers
// take at(0) without looking again.
bool Answered(const QDBusMessage& m) {
    return m.type() == QDBusMessage::ReplyMessage && !m.arguments().isEmpty();
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Accessible& a) {
    return os << a.service.toStdString() << a.path.toStdString();
}

AccessibilityBus::AccessibilityBus(const XDesktop& desktop)
    : session_(QDBusConnection::connectToBus(
          QString::fromStdString(desktop.ClientEnvironment().at("DBUS_SESSION_BUS_ADDRESS")),
          kSessionName)) {
    ChildProcess::Options bus;
    bus.argv = {kLauncher};
    // The same environment that gave session_ its address, so the launcher registers on the bus
    // where Connect() looks for it.
    bus.env = desktop.ClientEnvironment();
    bus.log = desktop.Home() / "at-spi.log";
    launcher_ = std::make_unique<ChildProcess>(bus);
}

AccessibilityBus::~AccessibilityBus() {
    QDBusConnection::disconnectFromBus(kSessionName);
    QDBusConnection::disconnectFromBus(kA11yName);
    // The launcher, its bus and the registry it starts go with its group.
    launcher_.reset();
}

bool AccessibilityBus::LauncherInstalled() {
    return ::access(kLauncher, X_OK) == 0;
}

bool AccessibilityBus::Connect() {
    const bool up = WaitUntil([&] {
        // The launcher's process exists before it serves anything; its name on the session bus is
        // the sign that it does. isConnected() comes first because interface() is of no use on a
        // connection that didn't open.
        return session_.isConnected() &&
               session_.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
    });
    if (!up)
        return false;
    const QDBusMessage reply = session_.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!Answered(reply))
        return false;
    a11y_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), kA11yName);
    return a11y_.isConnected();
}

QDBusMessage AccessibilityBus::Call(const Accessible& a, const char* interface, const char* method,
                                    const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        a.service, a.path, QString::fromLatin1(interface), QString::fromLatin1(method));
    m.setArguments(args);
    // At most two seconds per call, so a program that hangs gives an error reply instead of
    // stopping the test.
    return a11y_.call(m, QDBus::Block, 2000);
}

QString AccessibilityBus::Property(const Accessible& a, const char* name) {
    const QDBusMessage reply =
        Call(a, "org.freedesktop.DBus.Properties", "Get",
             {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
    if (!Answered(reply))
        return {};
    // Get wraps the value in a D-Bus variant, which is taken off here. A failed call and an empty
    // property both end as an empty string.
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

// Finds the application by asking the bus for the process behind each unique name (":1.5", say);
// other names are only aliases of such connections. A name that vanishes meanwhile gives an
// invalid reply and is passed over. The result is also empty while the application isn't on the
// bus yet.
std::vector<Accessible> AccessibilityBus::Windows(pid_t pid) {
    const QDBusReply<QStringList> names = a11y_.interface()->registeredServiceNames();
    for (const QString& name : names.value()) {
        if (!name.startsWith(QLatin1Char(':')))
            continue;
        const QDBusReply<uint> owner = a11y_.interface()->servicePid(name);
        if (owner.isValid() && static_cast<pid_t>(owner.value()) == pid)
            return Children({name, QStringLiteral("/org/a11y/atspi/accessible/root")});
    }
    return {};
}

unsigned AccessibilityBus::Role(const Accessible& a) {
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Accessible", "GetRole");
    return Answered(reply) ? reply.arguments().at(0).toUInt() : 0;
}

std::string AccessibilityBus::Name(const Accessible& a) {
    return Property(a, "Name").toStdString();
}

std::string AccessibilityBus::Description(const Accessible& a) {
    return Property(a, "Description").toStdString();
}

std::string AccessibilityBus::Text(const Accessible& a) {
    // From offset 0 to -1, which stands for the end of the text.
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Text", "GetText", {0, -1});
    return Answered(reply) ? reply.arguments().at(0).toString().toStdString() : std::string();
}

std::vector<Accessible> AccessibilityBus::Children(const Accessible& a) {
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Accessible", "GetChildren");
    if (!Answered(reply))
        return {};
    return References(reply.arguments().at(0).value<QDBusArgument>());
}

// Property() won't do here, since the value is a (service, path) structure and not a string. The
// reference is passed on as the application gave it.
std::optional<Accessible> AccessibilityBus::Parent(const Accessible& a) {
    const QDBusMessage reply =
        Call(a, "org.freedesktop.DBus.Properties", "Get",
             {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
    if (!Answered(reply))
        return std::nullopt;
    const QDBusArgument reference =
        reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> service >> path;
    reference.endStructure();
    return Accessible{service, path.path()};
}

std::optional<Rect> AccessibilityBus::Extents(const Accessible& a) {
    // The constant is unsigned and so travels as a D-Bus uint32, the type GetExtents takes; an int
    // would not match its signature.
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Component", "GetExtents",
                                    {QVariant::fromValue(atspi::kCoordTypeScreen)});
    if (!Answered(reply))
        return std::nullopt;
    Rect r;
    const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
    box.beginStructure();
    box >> r.x >> r.y >> r.width >> r.height;
    box.endStructure();
    return r;
}

bool AccessibilityBus::HasState(const Accessible& a, unsigned state) {
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Accessible", "GetState");
    if (!Answered(reply))
        return false;
    // Two 32-bit words of flags, the state's number the bit.
    const QDBusArgument words = reply.arguments().at(0).value<QDBusArgument>();
    std::vector<uint> bits;
    words.beginArray();
    while (!words.atEnd()) {
        uint word = 0;
        words >> word;
        bits.push_back(word);
    }
    words.endArray();
    // State 12 is bit 12 of word 0, state 33 would be bit 1 of word 1. A state beyond the words
    // received, such as 64 with two words, counts as not set.
    return state / 32 < bits.size() && (bits[state / 32] >> (state % 32)) & 1u;
}

std::vector<Accessible> AccessibilityBus::RelationTargets(const Accessible& a, unsigned type) {
    const QDBusMessage reply = Call(a, "org.a11y.atspi.Accessible", "GetRelationSet");
    if (!Answered(reply))
        return {};
    std::vector<Accessible> targets;
    const QDBusArgument set = reply.arguments().at(0).value<QDBusArgument>();
    set.beginArray();
    while (!set.atEnd()) {
        uint relation = 0;
        set.beginStructure();
        set >> relation;
        // Read even when the type is not the wanted one: the position must pass the targets before
        // the structure is left.
        const std::vector<Accessible> those = References(set);
        set.endStructure();
        if (relation == type)
            targets.insert(targets.end(), those.begin(), those.end());
    }
    set.endArray();
    return targets;
}

std::vector<Accessible> AccessibilityBus::FindByRole(const Accessible& top, unsigned role) {
    std::vector<Accessible> found;
    std::vector<Accessible> stack{top};
    // Two calls are made per object, and the limit of 500 objects also ends the walk if a tree
    // leads back into itself.
    for (int visited = 0; !stack.empty() && visited < 500; ++visited) {
        const Accessible a = stack.back();
        stack.pop_back();
        if (Role(a) == role)
            found.push_back(a);
        const std::vector<Accessible> children = Children(a);
        // Pushed in reverse, so that the first child is popped next and the results keep the order
        // of the tree.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return found;
}

bool AccessibilityBus::ListenToObjectEvents() {
    // The empty strings match any sender, path and signal name. Subscribing comes before the
    // registry is told, so that no event sent in answer to the registration is missed.
    if (!a11y_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                       QString(), this, SLOT(Received(QDBusMessage))))
        return false;
    for (const char* kind : {"object:property-change", "object:value-changed",
                             "object:text-changed", "object:state-changed"}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        m.setArguments({QString::fromLatin1(kind)});
        if (a11y_.call(m, QDBus::Block, 2000).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

const std::vector<AccessibleEvent>& AccessibilityBus::Events() {
    // Received() runs only from the event loop. Elements of the returned vector may move when
    // later events are appended, so don't hold references to them across calls.
    QCoreApplication::processEvents();
    return events_;
}

void AccessibilityBus::Received(const QDBusMessage& message) {
    AccessibleEvent event;
    event.kind = message.member().toStdString();
    if (!message.arguments().isEmpty())
        event.detail = message.arguments().at(0).toString().toStdString();
    // For a signal, service() is the sender's unique bus name.
    event.source = {message.service(), message.path()};
    events_.push_back(event);
}

} // namespace systest
