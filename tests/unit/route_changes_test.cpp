// The route watch and the counter reads against the real kernel: inside a
// pair of network namespaces that the test makes, whose routes and links it
// changes as a user's network would.
#include "platform/collectors/linuxcollector.h"
#include "platform/collectors/routechanges.h"
#include "support/veth_pair.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char kChildFlag[] = "KESTRAVA_ROUTE_CHANGES_CHILD";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command quietly; whether it succeeded.
bool Sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::uint64_t TxBytes(const std::string& device) {
    return std::stoull("0" + Slurp("/sys/class/net/" + device + "/statistics/tx_bytes"));
}

// The sent-bytes count of a fresh snapshot; nothing without a link.
std::optional<std::uint32_t> SentAfterSnapshot(TLinuxCollector& collector,
                                               std::optional<std::uint64_t>* speed = nullptr) {
    const TLinuxSnapshot& snapshot = collector.TakeSnapshot();
    if (speed)
        *speed = snapshot.connectSpeed;
    if (!snapshot.bytes)
        return std::nullopt;
    return snapshot.bytes->sent;
}

bool OperationallyUpWithin(const std::string& device, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Slurp("/sys/class/net/" + device + "/operstate") != "up\n") {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool HasIpv4DefaultRoute() {
    return Slurp("/proc/net/route").find("\t00000000\t") != std::string::npos;
}

} // namespace

TEST(RouteChanges, RoutesAndLinksChangedInANetworkNamespaceAreFollowedAtTheNextSnapshot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make network namespaces";
    testsupport::VethPair namespaces;
    std::string why;
    if (!namespaces.Create(&why))
        GTEST_SKIP() << why;

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv(kChildFlag, "1", 1);
    FILE* child = ::popen(("ip netns exec " + namespaces.A() + " " + self +
                           " --gtest_filter=RouteChanges.InsideTheNamespace 2>&1")
                              .c_str(),
                          "r");
    ::unsetenv(kChildFlag);
    ASSERT_NE(child, nullptr);
    std::string output;
    std::array<char, 4096> chunk;
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), child))
        output.append(chunk.data(), n);
    const int status = ::pclose(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

namespace {

// The half of the test above that runs inside the namespace, in the child it
// starts. It is a test only in that child, so it is in no list of tests.
class InsideTheNamespace : public ::testing::Test {
    void TestBody() override;
};

[[maybe_unused]] const bool kInsideTheNamespaceRegistered =
    std::getenv(kChildFlag) != nullptr &&
    ::testing::RegisterTest("RouteChanges", "InsideTheNamespace", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* { return new InsideTheNamespace; });

} // namespace

void InsideTheNamespace::TestBody() {
    const std::string gateway = testsupport::VethPair::kPeerAddress;
    const std::string addDefault = "ip route add default via " + gateway + " dev kv0";

    TNetlinkRouteChanges watch;
    ASSERT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.Changed()) << "nothing changed since it was made";
    ASSERT_TRUE(Sh("ip route del default"));
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Changed()) << "a change is reported once";
    ASSERT_TRUE(Sh(addDefault));
    EXPECT_TRUE(watch.Changed());

    // The real statistics under "/", which watch the kernel's notifications.
    // Without a link the speed is missing and the counts stand still.
    const std::uint32_t frames = 1000 + 14 + 20 + 8; // UDP, IPv4 and Ethernet headers
    TLinuxCollector collector("/");
    std::optional<std::uint64_t> speed;
    EXPECT_EQ(SentAfterSnapshot(collector, &speed), std::optional<std::uint32_t>(0));
    EXPECT_EQ(speed, 10'000'000'000u);
    ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 2, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(2 * frames));

    // The default route removed and added back. The peer is on the link's
    // own subnet, so bytes still cross it meanwhile; they are not counted.
    ASSERT_TRUE(Sh("ip route del default"));
    ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 3, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector, &speed), std::optional<std::uint32_t>(2 * frames));
    EXPECT_EQ(speed, std::nullopt);
    ASSERT_TRUE(Sh(addDefault));
    EXPECT_EQ(SentAfterSnapshot(collector, &speed), std::optional<std::uint32_t>(2 * frames));
    EXPECT_EQ(speed, 10'000'000'000u);
    ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 1, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(3 * frames));

    // A link taken down takes its routes with it, with no route notification;
    // the same device back up goes on counting.
    ASSERT_TRUE(Sh("ip link set kv0 down"));
    ASSERT_FALSE(HasIpv4DefaultRoute());
    EXPECT_EQ(SentAfterSnapshot(collector, &speed), std::optional<std::uint32_t>(3 * frames));
    EXPECT_EQ(speed, std::nullopt);
    // Taking it down dropped the static neighbour too: put back, so that no
    // address resolution adds bytes of its own.
    ASSERT_TRUE(
        Sh("ip link set kv0 up") && Sh(addDefault) &&
        Sh("ip neigh replace " + gateway + " lladdr 02:00:00:00:00:02 nud permanent dev kv0"));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(3 * frames));
    ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 1, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(4 * frames));

    // A pinned link goes down and comes back up.
    ASSERT_TRUE(OperationallyUpWithin("kv0", std::chrono::seconds(10)));
    TLinuxCollector pinned("/");
    pinned.PinInterface("kv0");
    EXPECT_EQ(SentAfterSnapshot(pinned, &speed), std::optional<std::uint32_t>(0));
    EXPECT_EQ(speed, 10'000'000'000u);
    ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 1, 1000));
    EXPECT_EQ(SentAfterSnapshot(pinned), std::optional<std::uint32_t>(frames));
    ASSERT_TRUE(Sh("ip link set kv0 down"));
    EXPECT_EQ(SentAfterSnapshot(pinned, &speed), std::optional<std::uint32_t>(frames));
    EXPECT_EQ(speed, std::nullopt);
    ASSERT_TRUE(Sh("ip link set kv0 up"));
    // The kernel sets the operational state a moment later, from a work
    // queue, and reports that change too: a snapshot taken before it (as a
    // rule; the moment is the kernel's) still finds the link down, and the
    // next one after it finds it up.
    SentAfterSnapshot(pinned, &speed);
    const bool upAtOnce = speed.has_value();
    ASSERT_TRUE(OperationallyUpWithin("kv0", std::chrono::seconds(10)));
    EXPECT_EQ(SentAfterSnapshot(pinned, &speed), std::optional<std::uint32_t>(frames))
        << "up at once: " << upAtOnce;
    EXPECT_EQ(speed, 10'000'000'000u);

    // Between two reads the pinned name passes to another device: the one
    // that had it, renamed and up again, still gives its speed; the one that
    // has it now (an intermediate functional block or, in a kernel without
    // those, a bridge: neither has a link speed) gives none.
    ASSERT_TRUE(Sh("ip link set kv0 down") && Sh("ip link set kv0 name kvo") &&
                Sh("ip link set kvo up"));
    bool renamedOnto = false;
    for (const char* kind : {"ifb", "bridge"}) {
        if (!Sh(std::string("ip link add kv0 type ") + kind))
            continue;
        SCOPED_TRACE(kind);
        renamedOnto = true;
        ASSERT_TRUE(Sh("ip link set kv0 up"));
        // A device made anew under the name: a new count, from zero.
        EXPECT_EQ(SentAfterSnapshot(pinned, &speed), std::optional<std::uint32_t>(0))
            << "the new kv0 is up";
        EXPECT_EQ(speed, std::nullopt) << "the speed of the device now named kv0";
        // Nor are the bytes the renamed device carries the new one's, also
        // once they come from the statistics files kept open between reads.
        ASSERT_TRUE(testsupport::SendDatagrams(gateway.c_str(), 2, 1000));
        for (int snapshot = 0; snapshot < 3; ++snapshot)
            EXPECT_EQ(SentAfterSnapshot(pinned), std::optional<std::uint32_t>(0)) << snapshot;
        ASSERT_TRUE(Sh("ip link del kv0"));
        break;
    }
    if (!renamedOnto)
        std::printf("This kernel makes neither ifb devices nor bridges: a name passed "
                    "to another device is not checked.\n");
    ASSERT_TRUE(Sh("ip link set kvo down") && Sh("ip link set kvo name kv0") &&
                Sh("ip link set kv0 up") && Sh(addDefault));

    // A new link, listed after 80 others, well past the first page of
    // /proc/net/dev, which the kernel hands out a page per read.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Sh("ip link add kd" + std::to_string(i) + " type veth peer name ke" +
                       std::to_string(i)));
    ASSERT_TRUE(Sh("ip link add kvz address 02:00:00:00:00:03 type veth peer name kvy") &&
                Sh("ip link set kvy up") && Sh("ip link set kvz up") &&
                Sh("ip addr add 198.51.100.1/24 dev kvz") &&
                Sh("ip neigh add 198.51.100.2 lladdr 02:00:00:00:00:04 nud permanent dev kvz") &&
                Sh("ip route replace default dev kvz"));
    const std::string devices = Slurp("/proc/net/dev");
    ASSERT_GT(devices.find("kvz:"), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    const std::uint64_t before = TxBytes("kvz");
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(testsupport::SendDatagrams("198.51.100.2", 5, 1000));
    const std::uint64_t sent = TxBytes("kvz") - before;
    EXPECT_EQ(sent, 5u * (1000 + 14 + 20 + 8)) << "UDP, IPv4 and Ethernet headers";
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(sent));

    // Nothing changed since: the counts of the device's own statistics.
    ASSERT_TRUE(testsupport::SendDatagrams("198.51.100.2", 3, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(8 * frames));

    // The device deleted and made again under its name, as a redial does: a
    // new link, whose count starts from zero.
    ASSERT_TRUE(Sh("ip link del kvz"));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(8 * frames));
    ASSERT_TRUE(Sh("ip link add kvz address 02:00:00:00:00:03 type veth peer name kvy") &&
                Sh("ip link set kvy up") && Sh("ip link set kvz up") &&
                Sh("ip addr add 198.51.100.1/24 dev kvz") &&
                Sh("ip neigh add 198.51.100.2 lladdr 02:00:00:00:00:04 nud permanent dev kvz") &&
                Sh("ip route replace default dev kvz"));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(testsupport::SendDatagrams("198.51.100.2", 2, 1000));
    EXPECT_EQ(SentAfterSnapshot(collector), std::optional<std::uint32_t>(2 * frames));
}
