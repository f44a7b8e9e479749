// The caption and the figures strip with real traffic, read from outside as a
// screen reader reads them: the real program inside a network namespace whose
// only link is a veth pair (10 Gbit/s), hundreds of kB/s crossing it, and the
// strip's labels taken from the accessibility bus that the desktop's own
// at-spi-bus-launcher serves.

#include "support/veth_pair.h"
#include "system/support/desktop_test.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace systest;

namespace {

// AT-SPI's constants (atspi-constants.h): the role of a label, and extents
// relative to the window.
constexpr unsigned kRoleLabel = 29;
constexpr unsigned kCoordTypeWindow = 1;

struct AccessibleLabel {
    std::string text;
    Rect extents;
};
std::ostream& operator<<(std::ostream& os, const AccessibleLabel& l) {
    return os << '"' << l.text << "\" " << l.extents;
}

// A client of the accessibility bus, as assistive tools are: it asks the
// session bus's org.a11y.Bus for the bus's address and walks the
// applications' trees of accessible objects on it.
class AccessibilityClient {
public:
    explicit AccessibilityClient(const std::string& sessionBusAddress)
        : session_(QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress),
                                                 QStringLiteral("kestrava-test-session"))) {}
    ~AccessibilityClient() {
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrava-test-session"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrava-test-a11y"));
    }

    bool LauncherReady() {
        return session_.isConnected() &&
               session_.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
    }

    bool Connect() {
        QDBusMessage reply = session_.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        a11y_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(),
                                              QStringLiteral("kestrava-test-a11y"));
        return a11y_.isConnected();
    }

    // Every label of every application on the bus, each once: the registry
    // lists the applications again as its children.
    std::vector<AccessibleLabel> Labels() {
        std::vector<AccessibleLabel> labels;
        visited_.clear();
        const QDBusReply<QStringList> names = a11y_.interface()->registeredServiceNames();
        for (const QString& name : names.value())
            if (name.startsWith(QLatin1Char(':')))
                Walk(name, QStringLiteral("/org/a11y/atspi/accessible/root"), labels, 0);
        return labels;
    }

private:
    QDBusMessage Call(const QString& service, const QString& path, const char* interface,
                      const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            service, path, QString::fromLatin1(interface), QString::fromLatin1(method));
        m.setArguments(args);
        return a11y_.call(m, QDBus::Block, 2000);
    }

    void Walk(const QString& service, const QString& path, std::vector<AccessibleLabel>& labels,
              int depth) {
        if (depth > 12 || !visited_.insert({service, path}).second)
            return;
        const QDBusMessage role = Call(service, path, "org.a11y.atspi.Accessible", "GetRole");
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty() &&
            role.arguments().at(0).toUInt() == kRoleLabel) {
            if (auto label = Label(service, path))
                labels.push_back(*label);
        }
        const QDBusMessage children =
            Call(service, path, "org.a11y.atspi.Accessible", "GetChildren");
        if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
            return;
        const QDBusArgument list = children.arguments().at(0).value<QDBusArgument>();
        std::vector<std::pair<QString, QString>> references;
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            references.emplace_back(childService, childPath.path());
        }
        list.endArray();
        for (const auto& [childService, childPath] : references)
            Walk(childService, childPath, labels, depth + 1);
    }

    std::optional<AccessibleLabel> Label(const QString& service, const QString& path) {
        const QDBusMessage name =
            Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        const QDBusMessage extents = Call(service, path, "org.a11y.atspi.Component", "GetExtents",
                                          {QVariant::fromValue(kCoordTypeWindow)});
        if (name.type() != QDBusMessage::ReplyMessage || name.arguments().isEmpty() ||
            extents.type() != QDBusMessage::ReplyMessage || extents.arguments().isEmpty())
            return std::nullopt;
        AccessibleLabel label;
        label.text =
            name.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
        const QDBusArgument box = extents.arguments().at(0).value<QDBusArgument>();
        box.beginStructure();
        box >> label.extents.x >> label.extents.y >> label.extents.width >> label.extents.height;
        box.endStructure();
        return label;
    }

    std::set<std::pair<QString, QString>> visited_;
    QDBusConnection session_;
    QDBusConnection a11y_{QString()};
};

// The strip's two rows, each from left to right; a row is the labels at one
// height.
std::vector<std::vector<AccessibleLabel>> Rows(std::vector<AccessibleLabel> labels) {
    std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) {
        return std::pair(a.extents.y, a.extents.x) < std::pair(b.extents.y, b.extents.x);
    });
    std::vector<std::vector<AccessibleLabel>> rows;
    for (const AccessibleLabel& l : labels) {
        if (rows.empty() || rows.back().front().extents.y != l.extents.y)
            rows.emplace_back();
        rows.back().push_back(l);
    }
    return rows;
}

// The number at the end of a label's text ("Max: 123" gives 123).
long long Figure(const std::string& text) {
    const std::size_t digits = text.find_last_not_of("0123456789");
    const std::string tail = digits == std::string::npos ? text : text.substr(digits + 1);
    return tail.empty() ? -1 : std::stoll(tail);
}

class StripFromOutside : public DesktopTest {
protected:
    void TearDown() override {
        traffic.reset();
        client.reset();
        // The launcher, its bus and the registry it starts, before the
        // desktop's own check for processes left behind.
        launcher.reset();
        qt.reset();
        DesktopTest::TearDown();
    }

    // QtDBus needs an application object for its connections.
    std::unique_ptr<QCoreApplication> qt;
    std::unique_ptr<testsupport::TrafficFrom> traffic;
    std::unique_ptr<AccessibilityClient> client;
    std::unique_ptr<ChildProcess> launcher;
};

TEST_F(StripFromOutside, TheLinksTrueSpeedAndLabelsThatNeverTouchWithTrafficFlowing) {
    testsupport::VethPair link;
    std::string why;
    if (!link.Create(&why))
        GTEST_SKIP() << why;
    if (::access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0)
        GTEST_SKIP() << "no at-spi-bus-launcher (Debian package at-spi2-core)";
    static int argc = 1;
    static char name[] = "system_tests";
    static char* argv[] = {name, nullptr};
    qt = std::make_unique<QCoreApplication>(argc, argv);

    ASSERT_NO_FATAL_FAILURE(StartDesktop("openbox"));
    const auto environment = desktop->ClientEnvironment();
    ChildProcess::Options bus;
    bus.argv = {"/usr/libexec/at-spi-bus-launcher"};
    bus.env = environment;
    bus.log = desktop->Home() / "at-spi.log";
    launcher = std::make_unique<ChildProcess>(bus);
    client = std::make_unique<AccessibilityClient>(environment.at("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(WaitUntil([&] { return client->LauncherReady(); })) << "no org.a11y.Bus";
    ASSERT_TRUE(client->Connect()) << "no accessibility bus";

    // The program's only link is the veth; Qt offers its accessible objects
    // where an assistive tool asks for them, as a screen reader's presence does.
    const std::string ns = link.A();
    ASSERT_NO_FATAL_FAILURE(StartApp({}, [ns](const std::vector<std::string>& command) {
        std::vector<std::string> wrapped = {"ip", "netns", "exec",
                                            ns,   "env",   "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        return wrapped;
    }));
    // 300 kB/s of payload: six-digit figures every second.
    traffic = std::make_unique<testsupport::TrafficFrom>(link.A(), link.kPeerAddress, 300'000);
    ASSERT_TRUE(traffic->Started()) << traffic->Error();

    EXPECT_TRUE(WaitUntil([&] { return desktop->WindowName(window) == "Kestrava 10000000000"; }))
        << desktop->WindowName(window);

    // Once the peak and the total have six digits and more, the strip's eight
    // labels stand in two rows, captions first, none touching the next.
    std::vector<std::vector<AccessibleLabel>> rows;
    const bool flowing = WaitUntil([&] {
        rows = Rows(client->Labels());
        return rows.size() == 2 && rows[0].size() == 4 && rows[1].size() == 4 &&
               Figure(rows[0][2].text) >= 100'000 && Figure(rows[0][3].text) >= 1'000'000;
    });
    ASSERT_TRUE(flowing) << ::testing::PrintToString(rows);
    SCOPED_TRACE(::testing::PrintToString(rows));
    EXPECT_EQ(rows[0][0].text, "Send:");
    EXPECT_EQ(rows[1][0].text, "Recv:");
    for (const auto& row : rows) {
        EXPECT_EQ(row[2].text.rfind("Max: ", 0), 0u);
        EXPECT_EQ(row[3].text.rfind("Total: ", 0), 0u);
        for (std::size_t i = 1; i < row.size(); ++i) {
            const Rect before = row[i - 1].extents;
            const Rect label = row[i].extents;
            EXPECT_GT(before.width, 0);
            EXPECT_GT(label.x, before.Right() + 1)
                << "\"" << row[i].text << "\" touches \"" << row[i - 1].text << "\"";
        }
    }
    // The sent figures move with the traffic.
    EXPECT_GE(Figure(rows[0][1].text), 100'000);
}

} // namespace
