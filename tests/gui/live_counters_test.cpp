// The figures strip against the kernel's own counters: a real window reading
// the real /proc and /sys inside a pair of network namespaces that the test
// makes, so that a known number of bytes crosses the window's link and
// nothing else does.
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kChildFlag[] = "KESTRAVA_LIVE_COUNTERS_CHILD";
const char kPeerAddress[] = "192.0.2.2";
constexpr int kDatagrams = 20;
constexpr int kPayload = 1000;
// Ethernet (14), IPv4 (20) and UDP (8) headers around each payload.
constexpr int kFrameBytes = kPayload + 14 + 20 + 8;

bool Run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool Ip(const QStringList& args) {
    return Run(QStringLiteral("ip"), args);
}

std::uint64_t KernelTxBytes(const char* iface) {
    QFile file(QStringLiteral("/sys/class/net/%1/statistics/tx_bytes").arg(QLatin1String(iface)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toULongLong();
}

// Two namespaces joined by a veth pair; the window's side has its only
// default route over it. IPv6 is off and the neighbours are static, so no
// neighbour discovery, router solicitation or ARP adds bytes of its own.
class NamespacePair {
public:
    NamespacePair() {
        const QString tag = QString::number(QCoreApplication::applicationPid());
        a = QStringLiteral("kestrava-a-") + tag;
        b = QStringLiteral("kestrava-b-") + tag;
    }
    ~NamespacePair() {
        Ip({"netns", "del", a});
        Ip({"netns", "del", b});
    }
    bool Create(QString* why) {
        const QList<QStringList> steps = {
            {"netns", "add", a},
            {"netns", "add", b},
            {"-n", a, "link", "add", "kv0", "address", "02:00:00:00:00:01", "type", "veth", "peer",
             "name", "kv1", "address", "02:00:00:00:00:02", "netns", b},
        };
        for (const QStringList& step : steps)
            if (!Ip(step)) {
                *why = QStringLiteral("cannot make network namespaces here (ip ") +
                       step.join(QLatin1Char(' ')) + QStringLiteral(")");
                return false;
            }
        for (const auto& [ns, dev] :
             {std::pair{a, QStringLiteral("kv0")}, std::pair{b, QStringLiteral("kv1")}})
            Run(QStringLiteral("ip"),
                {"netns", "exec", ns, "sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1",
                 "net.ipv6.conf.default.disable_ipv6=1"});
        const QList<QStringList> config = {
            {"-n", a, "addr", "add", "192.0.2.1/24", "dev", "kv0"},
            {"-n", b, "addr", "add", kPeerAddress + QStringLiteral("/24"), "dev", "kv1"},
            {"-n", a, "neigh", "add", kPeerAddress, "lladdr", "02:00:00:00:00:02", "nud",
             "permanent", "dev", "kv0"},
            {"-n", b, "neigh", "add", "192.0.2.1", "lladdr", "02:00:00:00:00:01", "nud",
             "permanent", "dev", "kv1"},
            {"-n", a, "link", "set", "kv0", "up"},
            {"-n", b, "link", "set", "kv1", "up"},
            {"-n", a, "route", "add", "default", "via", kPeerAddress, "dev", "kv0"},
        };
        for (const QStringList& step : config)
            if (!Ip(step)) {
                *why =
                    QStringLiteral("ip ") + step.join(QLatin1Char(' ')) + QStringLiteral(" failed");
                return false;
            }
        return true;
    }
    QString a, b;
};

// This process's generic netlink sockets (nl80211 is a generic netlink
// family): the sockets of its descriptors that /proc/net/netlink lists with
// protocol NETLINK_GENERIC.
int GenericNetlinkSockets() {
    QFile table(QStringLiteral("/proc/net/netlink"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    QSet<QString> generic;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
        if (fields.size() >= 10 && fields[1] == QByteArray::number(NETLINK_GENERIC))
            generic.insert(QString::fromLatin1(fields[9]));
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        char link[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
        const QByteArray target(link, n > 0 ? n : 0);
        if (target.startsWith("socket:[") && target.endsWith(']') &&
            generic.contains(QString::fromLatin1(target.mid(8).chopped(1))))
            ++count;
    }
    return count;
}

void SendDatagrams() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // discard; nobody listens in the peer namespace
    ::inet_pton(AF_INET, kPeerAddress, &to.sin_addr);
    const std::vector<char> payload(kPayload, 'k');
    for (int i = 0; i < kDatagrams; ++i)
        ASSERT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to),
                  kPayload);
    ::close(fd);
}

} // namespace

TEST(LiveCounters, BytesOverTheLinkShowInTheFiguresStrip) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make network namespaces";
    NamespacePair namespaces;
    QString why;
    if (!namespaces.Create(&why))
        GTEST_SKIP() << why.toStdString();

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("ip"),
                {"netns", "exec", namespaces.a, QCoreApplication::applicationFilePath(),
                 "--gtest_filter=LiveCounters.InsideTheNamespace"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

namespace {

// The half of the test above that runs inside the namespace, in the child it
// starts. It is a test only in that child, so it is in no list of tests.
class InsideTheNamespace : public ::testing::Test {
    void TestBody() override;
};

[[maybe_unused]] const bool kInsideTheNamespaceRegistered =
    !qEnvironmentVariableIsEmpty(kChildFlag) &&
    ::testing::RegisterTest("LiveCounters", "InsideTheNamespace", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* { return new InsideTheNamespace; });

} // namespace

void InsideTheNamespace::TestBody() {
    QTemporaryDir dir;
    TForm1Environment environment; // the real statistics under "/"
    environment.ExeDir = dir.path();
    TForm1 form(std::move(environment));
    form.Timer1->stop();

    const std::uint64_t before = KernelTxBytes("kv0");
    form.Timer1Timer(); // first sight of the link: counting starts here
    form.Timer1Timer();
    EXPECT_EQ(form.NowS->text(), QStringLiteral("0"));

    SendDatagrams();
    form.Timer1Timer();
    const std::uint64_t sent = KernelTxBytes("kv0") - before;
    EXPECT_EQ(sent, std::uint64_t(kDatagrams) * kFrameBytes);
    EXPECT_EQ(form.NowS->text(), QString::number(sent));
    EXPECT_EQ(form.TotS->text(), QStringLiteral("Total: ") + QString::number(sent));
    EXPECT_EQ(form.MaxS->text(), QStringLiteral("Max: ") + QString::number(sent));
    EXPECT_EQ(form.Series2->YValue(form.Series2->Count() - 1), double(sent));
    // veth reports 10 Gbit/s, beyond what 32 bits hold in bits per second.
    EXPECT_EQ(form.Caption(), QStringLiteral("Kestrava 10000000000"));

    // A wired or virtual link never opens the Wi-Fi path: no nl80211 socket.
    EXPECT_EQ(GenericNetlinkSockets(), 0);
    // The count sees such a socket once it is bound, as sending binds it.
    const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    ASSERT_GE(probe, 0);
    sockaddr_nl any{};
    any.nl_family = AF_NETLINK;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    EXPECT_EQ(GenericNetlinkSockets(), 1);
    ::close(probe);
}
