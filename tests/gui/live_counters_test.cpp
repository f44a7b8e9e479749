// The figures strip against the kernel's own counters: a real window reading
// the real /proc and /sys inside a pair of network namespaces that the test
// makes, so that a known number of bytes crosses the window's link and
// nothing else does.
#include "chart/fastlineseries.h"
#include "mainform/figurelabel.h"
#include "mainform/mainform.h"
#include "support/veth_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kChildFlag[] = "KESTRAVA_LIVE_COUNTERS_CHILD";
constexpr int kDatagrams = 20;
constexpr int kPayload = 1000;
// Ethernet (14), IPv4 (20) and UDP (8) headers around each payload.
constexpr int kFrameBytes = kPayload + 14 + 20 + 8;

std::uint64_t KernelTxBytes(const char* iface) {
    QFile file(QStringLiteral("/sys/class/net/%1/statistics/tx_bytes").arg(QLatin1String(iface)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toULongLong();
}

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

} // namespace

TEST(LiveCounters, BytesOverTheLinkShowInTheFiguresStrip) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make network namespaces";
    testsupport::VethPair namespaces;
    std::string why;
    if (!namespaces.Create(&why))
        GTEST_SKIP() << why;

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("ip"), {"netns", "exec", QString::fromStdString(namespaces.A()),
                                       QCoreApplication::applicationFilePath(),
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

    ASSERT_TRUE(
        testsupport::SendDatagrams(testsupport::VethPair::kPeerAddress, kDatagrams, kPayload));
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
