#include "platform/collectors/linuxcollector.h"

#include "support/proc_tree.h"
#include "text/procfs_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::Slurp;
using testsupport::TempTree;

namespace {

const fs::path kFixtures = testsupport::kProcFixtures;

using Value = std::optional<std::uint32_t>;

struct Tick {
    Value cpu, sent, recvd;
    std::optional<std::uint64_t> speed;
};

// One snapshot and what it read; the usage only when `readCpu`, as the
// tick reads it.
Tick ReadTick(TLinuxCollector& collector, bool readCpu = true) {
    const TLinuxSnapshot& snapshot = collector.TakeSnapshot();
    Tick t;
    if (readCpu) {
        t.cpu = collector.ReadProcessorUsage();
        collector.EndProcessorInterval();
    }
    if (snapshot.bytes) {
        t.sent = snapshot.bytes->sent;
        t.recvd = snapshot.bytes->received;
    }
    t.speed = snapshot.connectSpeed;
    return t;
}

// Expects the difference between two ticks to be the bump of `device`.
void ExpectCountsFrom(const TempTree& tree, TLinuxCollector& collector, const std::string& device) {
    const Tick before = ReadTick(collector);
    tree.BumpAllCounters();
    const Tick after = ReadTick(collector);
    const int n = tree.DeviceNumber(device);
    ASSERT_GT(n, 0) << device;
    ASSERT_TRUE(before.sent && after.sent && before.recvd && after.recvd);
    EXPECT_EQ(*after.recvd - *before.recvd, 1000u * n) << "received bytes not from " << device;
    EXPECT_EQ(*after.sent - *before.sent, 10u * n) << "sent bytes not from " << device;
}

// A Wi-Fi rate source whose answers the test sets, counting the questions.
class FakeWifiRate : public TWifiRate {
public:
    std::optional<std::uint64_t> TxBitrate(const std::string& interface) override {
        ++asked[interface];
        return rate;
    }
    std::optional<std::uint64_t> rate;
    std::map<std::string, int> asked;
};

TEST(LinuxCollector, CapturedMachinesGiveTheirLinkAndProcessorUsage) {
    struct Case {
        const char* fixture;
        const char* adapter; // nullptr: no link to the internet
        std::optional<std::uint64_t> speed;
        std::uint32_t cpuSinceBoot;
    } cases[] = {
        // ppp0 is the link although only eth0 holds a default route.
        {"ppp", "ppp0", std::nullopt, 4},
        // The VPN's default route (metric 50) beats Wi-Fi's (600); the tunnel
        // is listed after 34 veths, past the first 4 KiB of /proc/net/dev.
        {"laptop", "tun0", 10'000'000u, 4},
        // 25 Gbit/s needs more than 32 bits; /proc/stat runs to nearly 10 KiB.
        {"manycore", "eno1", 25'000'000'000u, 5},
        {"noroute", nullptr, std::nullopt, 5},
        // The IPv6 default route counts; lo's unreachable ::/0 does not.
        {"ipv6only", "eth0", 1'000'000'000u, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempTree tree(c.fixture);
        TLinuxCollector collector(tree.root());
        const Tick first = ReadTick(collector);
        EXPECT_EQ(first.cpu, Value(c.cpuSinceBoot));
        EXPECT_EQ(first.speed, c.speed);
        if (!c.adapter) {
            EXPECT_EQ(first.sent, std::nullopt);
            EXPECT_EQ(first.recvd, std::nullopt);
            continue;
        }
        // Counted from the moment the link is first seen.
        EXPECT_EQ(first.sent, Value(0));
        EXPECT_EQ(first.recvd, Value(0));
        ExpectCountsFrom(tree, collector, c.adapter);
    }
}

TEST(LinuxCollector, APppLinkCountsOnlyWhileUp) {
    // The rule itself is the InterfaceUp table's; here, that the files it
    // reads are the ppp device's own.
    struct Case {
        const char* flags;
        const char* operstate; // nullptr: no such file
        const char* adapter;
    } cases[] = {
        {"0x10d1\n", "unknown\n", "ppp0"},
        {"0x10d1\n", nullptr, "ppp0"},
        {"0x1090\n", "unknown\n", "eth0"},
        {"0x10d1\n", "down\n", "eth0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + (c.operstate ? c.operstate : "(none)"));
        TempTree tree("ppp");
        tree.Put("sys/class/net/ppp0/flags", c.flags);
        if (c.operstate)
            tree.Put("sys/class/net/ppp0/operstate", c.operstate);
        else
            fs::remove(tree / "sys/class/net/ppp0/operstate");
        TLinuxCollector collector(tree.root());
        ExpectCountsFrom(tree, collector, c.adapter);
    }
}

TEST(LinuxCollector, ARouteChangeIsFollowedAndStartsItsOwnCount) {
    TempTree tree("laptop");
    auto wifi = std::make_unique<FakeWifiRate>();
    FakeWifiRate& rates = *wifi;
    TLinuxCollector collector(tree.root(), std::move(wifi));
    ReadTick(collector);
    tree.Bump("tun0", 5000, 700);
    EXPECT_EQ(ReadTick(collector).recvd, Value(5000));

    // The VPN goes down: Wi-Fi carries the traffic, counted from zero.
    tree.Edit("proc/net/route", "tun0\t00000000", "");
    tree.Bump("wlp2s0", 123, 45);
    Tick t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(0));
    EXPECT_EQ(t.sent, Value(0));
    EXPECT_EQ(t.speed, std::nullopt) << "no rate from nl80211";
    tree.Bump("wlp2s0", 300, 30);
    t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(300));
    EXPECT_EQ(t.sent, Value(30));

    // All routes gone for a moment: the counts stand still, and the same
    // link coming back goes on from them, without what it carried meanwhile.
    const std::string routes = Slurp(tree / "proc/net/route");
    tree.Put("proc/net/route", routes.substr(0, 128));
    tree.Bump("wlp2s0", 1, 1);
    t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(300));
    EXPECT_EQ(t.sent, Value(30));
    EXPECT_EQ(t.speed, std::nullopt);
    tree.Put("proc/net/route", routes);
    tree.Bump("wlp2s0", 2, 2);
    EXPECT_EQ(ReadTick(collector).recvd, Value(300));
    tree.Bump("wlp2s0", 5, 5);
    EXPECT_EQ(ReadTick(collector).recvd, Value(305));

    // The VPN comes back: a new count again.
    tree.Put("proc/net/route", routes.substr(0, 128) +
                                   "tun0\t00000000\t0100080A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n" +
                                   routes.substr(128));
    t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(0));
    EXPECT_EQ(t.speed, 10'000'000u);
    EXPECT_EQ(rates.asked.count("tun0"), 0u) << "a wired link never asks nl80211";
    EXPECT_EQ(rates.asked["wlp2s0"], 4);
}

// A /proc/net/dev line for `device` with these byte counts.
std::string DevLine(const std::string& device, std::uint64_t rx, std::uint64_t tx) {
    return device + ": " + std::to_string(rx) + " 10 0 0 0 0 0 0 " + std::to_string(tx) +
           " 10 0 0 0 0 0 0";
}

// A dual-stack machine, the IPv4 default route on the wire and the IPv6 one
// over Wi-Fi, through the changes a user's network makes. Each step changes
// the tree, then one snapshot publishes these counts and this speed.
TEST(LinuxCollector, DualStackRoutesThroughDropsSwitchesAndDevicesMadeAnew) {
    constexpr std::uint64_t GiB = 1ull << 30;
    constexpr std::uint64_t kWired = 1'000'000'000, kWifi = 144'400'000;
    TempTree tree("dualstack");
    auto wifi = std::make_unique<FakeWifiRate>();
    wifi->rate = kWifi;
    TLinuxCollector collector(tree.root(), std::move(wifi));
    const std::string route4 = "enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0";
    const std::string route6 = Slurp(tree / "proc/net/ipv6_route");
    const std::string dev = Slurp(tree / "proc/net/dev");
    const auto noDefault6 = [&] {
        tree.Edit("proc/net/ipv6_route",
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe80",
                  "");
    };
    const struct Step {
        const char* what;
        std::function<void()> change;
        Value sent, recvd;
        std::optional<std::uint64_t> speed;
    } steps[] = {
        {"IPv4 first: the wire", [] {}, 0, 0, kWired},
        {"wired traffic", [&] { tree.Bump("enp3s0", 5000, 700); }, 700, 5000, kWired},
        {"Wi-Fi's bytes are not counted", [&] { tree.Bump("wlp4s0", 999, 99); }, 700, 5000, kWired},
        // A route switch starts the new link's own count.
        {"cable out: IPv6 over Wi-Fi",
         [&] {
             tree.Edit("proc/net/route", "enp3s0\t00000000", "");
             tree.Bump("wlp4s0", 300, 30);
         },
         0, 0, kWifi},
        {"Wi-Fi traffic", [&] { tree.Bump("wlp4s0", 400, 40); }, 40, 400, kWifi},
        // No link: the counts stand still, the speed is missing.
        {"Wi-Fi drops", noDefault6, 40, 400, std::nullopt},
        {"the same device back, without what it carried meanwhile",
         [&] {
             tree.Bump("wlp4s0", 50, 5);
             tree.Put("proc/net/ipv6_route", route6);
         },
         40, 400, kWifi},
        {"goes on counting", [&] { tree.Bump("wlp4s0", 10, 1); }, 41, 410, kWifi},
        {"Wi-Fi made anew: a new index",
         [&] {
             tree.Edit("proc/net/dev", "wlp4s0:", DevLine("wlp4s0", 2000, 200));
             tree.Put("sys/class/net/wlp4s0/ifindex", "9\n");
         },
         0, 0, kWifi},
        {"its own bytes", [&] { tree.Bump("wlp4s0", 100, 10); }, 10, 100, kWifi},
        {"3 GiB down over Wi-Fi", [&] { tree.Bump("wlp4s0", 3 * GiB, 0); }, 10, 100 + 3 * GiB,
         kWifi},
        // Zero would be a positive 32-bit difference from there.
        {"cable back: the switch steps down through 2^31",
         [&] {
             tree.Edit("proc/net/route", "enp3s0\t0001A8C0",
                       route4 + "\nenp3s0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0");
         },
         0, 0x80000000u, kWired},
        {"then counts from zero", [&] { tree.Bump("enp3s0", 200, 20); }, 20, 200, kWired},
        {"wired device deleted, no IPv6 route",
         [&] {
             tree.Edit("proc/net/dev", "enp3s0:", "");
             tree.Edit("proc/net/route", "enp3s0", "");
             fs::remove_all(tree / "sys/class/net/enp3s0");
             noDefault6();
         },
         20, 200, std::nullopt},
        {"made again under its name",
         [&] {
             tree.Put("proc/net/dev", dev);
             tree.Edit("proc/net/dev", "enp3s0:", DevLine("enp3s0", 1000, 100));
             tree.Put("proc/net/route", Slurp(kFixtures / "dualstack/proc/net/route"));
             fs::copy(kFixtures / "dualstack/sys/class/net/enp3s0", tree / "sys/class/net/enp3s0");
             tree.Put("sys/class/net/enp3s0/ifindex", "10\n");
         },
         0, 0, kWired},
        {"its own bytes again", [&] { tree.Bump("enp3s0", 70, 7); }, 7, 70, kWired},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Tick t = ReadTick(collector);
        EXPECT_EQ(t.sent, step.sent);
        EXPECT_EQ(t.recvd, step.recvd);
        EXPECT_EQ(t.speed, step.speed);
    }
}

// Route changes as the test reports them, counting the looks.
class FakeRouteChanges : public TRouteChanges {
public:
    bool Changed() override {
        ++looks;
        return changed;
    }
    bool changed = false;
    int looks = 0;
};

TEST(LinuxCollector, TheRouteTablesAreReadAgainOnlyAfterAChange) {
    TempTree tree("laptop");
    auto changes = std::make_unique<FakeRouteChanges>();
    FakeRouteChanges& routes = *changes;
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(), std::move(changes));
    // The first snapshot reads the tables whatever the watch says.
    ReadTick(collector);
    tree.Bump("tun0", 5000, 700);
    EXPECT_EQ(ReadTick(collector).recvd, Value(5000));

    // The VPN's route goes, but no change was reported: still the tunnel.
    tree.Edit("proc/net/route", "tun0\t00000000", "");
    tree.Bump("tun0", 10, 1);
    EXPECT_EQ(ReadTick(collector).recvd, Value(5010));
    // Reported: the next snapshot follows, with a count of its own.
    routes.changed = true;
    tree.Bump("wlp2s0", 123, 45);
    EXPECT_EQ(ReadTick(collector).recvd, Value(0));
    routes.changed = false;
    tree.Bump("wlp2s0", 300, 30);
    EXPECT_EQ(ReadTick(collector).recvd, Value(300));

    // Asked at every snapshot, so a change is never left for later.
    EXPECT_EQ(routes.looks, 5);
}

TEST(LinuxCollector, ARouteTableThatCouldNotBeReadIsReadAgainWithoutAChange) {
    TempTree tree("laptop");
    const std::string routes4 = Slurp(tree / "proc/net/route");
    fs::remove(tree / "proc/net/route");
    fs::create_directories(tree / "proc/net/route");
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(),
                              std::make_unique<FakeRouteChanges>());
    EXPECT_EQ(ReadTick(collector).recvd, std::nullopt);
    fs::remove(tree / "proc/net/route");
    tree.Put("proc/net/route", routes4);
    tree.Bump("tun0", 5000, 700);
    EXPECT_EQ(ReadTick(collector).recvd, Value(0));
    tree.Bump("tun0", 5000, 700);
    EXPECT_EQ(ReadTick(collector).recvd, Value(5000));
}

TEST(LinuxCollector, BetweenChangesTheAdapterCountsComeFromItsStatisticsFiles) {
    TempTree tree("laptop");
    auto changes = std::make_unique<FakeRouteChanges>();
    FakeRouteChanges& routes = *changes;
    const auto row = [&] {
        for (const NetDevCounters& d : ParseNetDev(Slurp(tree / "proc/net/dev")))
            if (d.name == "tun0")
                return d;
        return NetDevCounters{};
    };
    const auto putStatistics = [&](std::uint64_t rx, std::uint64_t tx) {
        tree.Put("sys/class/net/tun0/statistics/rx_bytes", std::to_string(rx) + "\n");
        tree.Put("sys/class/net/tun0/statistics/tx_bytes", std::to_string(tx) + "\n");
    };
    const NetDevCounters start = row();
    ASSERT_GT(start.rxBytes, 0u);
    putStatistics(start.rxBytes, start.txBytes);
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(), std::move(changes));
    EXPECT_EQ(ReadTick(collector).recvd, Value(0));

    // The kernel's two files for the one device; the list is not read.
    putStatistics(start.rxBytes + 700, start.txBytes + 70);
    Tick t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(700));
    EXPECT_EQ(t.sent, Value(70));

    // Statistics that give no count: the list, which holds the same counters.
    tree.Bump("tun0", 705, 75);
    tree.Put("sys/class/net/tun0/statistics/rx_bytes", "");
    t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(705));
    EXPECT_EQ(t.sent, Value(75));

    // A change: the list again, then the files, found afresh.
    routes.changed = true;
    tree.Bump("tun0", 5, 5);
    EXPECT_EQ(ReadTick(collector).recvd, Value(710));
    routes.changed = false;
    putStatistics(start.rxBytes + 1000, start.txBytes + 100);
    t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(1000));
    EXPECT_EQ(t.sent, Value(100));
}

// The statistics files kept open are told apart by the whole name: a device
// pinned next, of a name as long as the last one's, is read from its own.
TEST(LinuxCollector, AnotherPinnedDeviceIsReadFromItsOwnStatisticsFiles) {
    TempTree tree("laptop");
    const auto putDevice = [&](const std::string& name, std::uint64_t rx, std::uint64_t tx) {
        const std::string folder = "sys/class/net/" + name + "/";
        tree.Put((folder + "flags").c_str(), "0x1003\n");
        tree.Put((folder + "operstate").c_str(), "up\n");
        tree.Put((folder + "statistics/rx_bytes").c_str(), std::to_string(rx) + "\n");
        tree.Put((folder + "statistics/tx_bytes").c_str(), std::to_string(tx) + "\n");
    };
    // Their counters as the fixture's /proc/net/dev lists them.
    putDevice("veth52a814d", 8662655, 3442936);
    putDevice("vethb9379e6", 2459582, 9112921);
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(),
                              std::make_unique<FakeRouteChanges>());
    collector.PinInterface("veth52a814d");
    EXPECT_EQ(ReadTick(collector).recvd, Value(0));
    putDevice("veth52a814d", 8662655 + 100, 3442936 + 10);
    EXPECT_EQ(ReadTick(collector).recvd, Value(100));

    collector.PinInterface("vethb9379e6");
    EXPECT_EQ(ReadTick(collector).recvd, Value(0)) << "a new link";
    putDevice("vethb9379e6", 2459582 + 700, 9112921 + 70);
    putDevice("veth52a814d", 8662655 + 5000, 3442936 + 500);
    const Tick t = ReadTick(collector);
    EXPECT_EQ(t.recvd, Value(700));
    EXPECT_EQ(t.sent, Value(70));
}

TEST(LinuxCollector, WhetherADeviceIsUpIsReadAgainOnlyAfterAChange) {
    TempTree tree("ppp");
    auto changes = std::make_unique<FakeRouteChanges>();
    FakeRouteChanges& routes = *changes;
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(), std::move(changes));
    ExpectCountsFrom(tree, collector, "ppp0");
    // Taken down with no change reported: still the ppp link.
    tree.Put("sys/class/net/ppp0/flags", "0x1090\n");
    ExpectCountsFrom(tree, collector, "ppp0");
    // Reported: the default route's interface from the next snapshot on.
    routes.changed = true;
    ReadTick(collector);
    ExpectCountsFrom(tree, collector, "eth0");
    // And back up.
    tree.Put("sys/class/net/ppp0/flags", "0x10d1\n");
    ReadTick(collector);
    ExpectCountsFrom(tree, collector, "ppp0");
}

TEST(LinuxCollector, ASpeedThatCouldNotBeReadIsReadAgainOnlyAfterAChange) {
    TempTree tree("manycore");
    const std::string speed = Slurp(tree / "sys/class/net/eno1/speed");
    fs::remove(tree / "sys/class/net/eno1/speed");
    fs::create_directories(tree / "sys/class/net/eno1/speed"); // refused, as for a link down
    auto changes = std::make_unique<FakeRouteChanges>();
    FakeRouteChanges& routes = *changes;
    TLinuxCollector collector(tree.root(), std::make_unique<FakeWifiRate>(), std::move(changes));
    EXPECT_EQ(ReadTick(collector).speed, std::nullopt);
    fs::remove(tree / "sys/class/net/eno1/speed");
    tree.Put("sys/class/net/eno1/speed", speed);
    EXPECT_EQ(ReadTick(collector).speed, std::nullopt) << "no change reported";
    routes.changed = true;
    EXPECT_EQ(ReadTick(collector).speed, 25'000'000'000u);
    routes.changed = false;
    tree.Put("sys/class/net/eno1/speed", "40000\n");
    EXPECT_EQ(ReadTick(collector).speed, 40'000'000'000u)
        << "a speed that reads is read every tick";
}

TEST(LinuxCollector, AWifiLinkTakesItsSpeedFromItsTransmitRateAtEverySnapshot) {
    TempTree tree("laptop");
    tree.Edit("proc/net/route", "tun0\t00000000", "");
    auto wifi = std::make_unique<FakeWifiRate>();
    FakeWifiRate& rates = *wifi;
    TLinuxCollector collector(tree.root(), std::move(wifi));
    const struct {
        const char* what;
        std::optional<std::uint64_t> rate;
    } ticks[] = {
        {"associated", 866'700'000u},      {"the rate changes", 130'000'000u},
        {"past 32 bits", 9'607'700'000u},  {"no association", std::nullopt},
        {"associated again", 54'000'000u},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.what);
        rates.rate = t.rate;
        EXPECT_EQ(ReadTick(collector).speed, t.rate);
    }
    EXPECT_EQ(rates.asked["wlp2s0"], 5);
    // The older wireless extensions' folder marks a Wi-Fi device too.
    fs::remove_all(tree / "sys/class/net/wlp2s0/phy80211");
    fs::create_directories(tree / "sys/class/net/wlp2s0/wireless");
    TLinuxCollector older(tree.root(), std::make_unique<FakeWifiRate>(rates));
    EXPECT_EQ(ReadTick(older).speed, 54'000'000u);
}

TEST(Nl80211Rate, AnInterfaceWithoutWifiHasNoRate) {
    // The kernel's own answers on this machine: an error reply for a device
    // that is no Wi-Fi device, or no nl80211 at all.
    TNl80211Rate rate;
    EXPECT_EQ(rate.TxBitrate("lo"), std::nullopt);
    EXPECT_EQ(rate.TxBitrate("lo"), std::nullopt) << "the socket kept open answers again";
    EXPECT_EQ(rate.TxBitrate("no-such-if"), std::nullopt);
    EXPECT_EQ(rate.TxBitrate(""), std::nullopt);
}

TEST(LinuxCollector, APinnedInterfaceIsMeasuredWhateverTheRoutes) {
    // The laptop's routes lead through tun0 (10 Mbit/s).
    struct Case {
        const char* pinned;
        const char* measured; // nullptr: no values
    } cases[] = {
        {"wlp2s0", "wlp2s0"},   {"docker0", "docker0"},
        {"tun0", "tun0"},       {"", "tun0"}, // the automatic choice
        {"enp0s31f6", nullptr},               // down
        {"eth9", nullptr},                    // no such interface
        {"../tun0", nullptr},                 // no name the kernel would take
        {"lo\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinned);
        TempTree tree("laptop");
        TLinuxCollector collector(tree.root());
        collector.PinInterface(c.pinned);
        if (c.measured) {
            ExpectCountsFrom(tree, collector, c.measured);
            continue;
        }
        const Tick t = ReadTick(collector);
        EXPECT_EQ(t.sent, std::nullopt);
        EXPECT_EQ(t.recvd, std::nullopt);
        EXPECT_EQ(t.speed, std::nullopt);
        EXPECT_EQ(t.cpu, Value(4)) << "the processor usage does not depend on it";
    }

    // A pinned interface that comes up is measured from then on.
    TempTree tree("laptop");
    TLinuxCollector collector(tree.root());
    collector.PinInterface("enp0s31f6");
    EXPECT_EQ(ReadTick(collector).sent, std::nullopt);
    tree.Put("sys/class/net/enp0s31f6/operstate", "up\n");
    EXPECT_EQ(ReadTick(collector).sent, Value(0));
    tree.Bump("enp0s31f6", 100, 10);
    EXPECT_EQ(ReadTick(collector).sent, Value(10));
}

TEST(LinuxCollector, ProcessorUsageSpansTicksThatDidNotAskForIt) {
    TempTree tree("ppp");
    tree.Put("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n");
    TLinuxCollector collector(tree.root());
    EXPECT_EQ(ReadTick(collector).cpu, Value(0));
    tree.Put("proc/stat", "cpu  100 0 0 100 0 0 0 0 0 0\n");
    EXPECT_EQ(ReadTick(collector, false).cpu, std::nullopt);
    tree.Put("proc/stat", "cpu  100 0 0 300 0 0 0 0 0 0\n");
    // 100 busy of 400 since the last read, not 0 of 300 since the last tick.
    EXPECT_EQ(ReadTick(collector).cpu, Value(25));
}

// A tick that shows no processor line leaves /proc/stat, the costliest file
// of a tick, unread.
TEST(LinuxCollector, TheProcessorTimesAreReadOnceASnapshotAtItsFirstAsk) {
    TempTree tree("ppp");
    tree.Put("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n");
    TLinuxCollector collector(tree.root());
    EXPECT_EQ(collector.ReadProcessorUsage(), std::nullopt) << "before any snapshot";
    EXPECT_EQ(ReadTick(collector).cpu, Value(0));

    collector.TakeSnapshot();
    EXPECT_EQ(collector.Snapshot().cpuUsage, std::nullopt) << "not read with the snapshot";
    tree.Put("proc/stat", "cpu  100 0 0 300 0 0 0 0 0 0\n");
    EXPECT_EQ(collector.ReadProcessorUsage(), Value(25));
    tree.Put("proc/stat", "cpu  400 0 0 300 0 0 0 0 0 0\n");
    EXPECT_EQ(collector.ReadProcessorUsage(), Value(25)) << "kept for the rest of the snapshot";
    EXPECT_EQ(collector.Snapshot().cpuUsage, Value(25));
    collector.EndProcessorInterval();
    collector.EndProcessorInterval();

    // 300 busy of 300 since the times of the interval's end.
    collector.TakeSnapshot();
    EXPECT_EQ(collector.ReadProcessorUsage(), Value(100));
}

TEST(LinuxCollector, UnreadableFilesAreMissingValues) {
    // What odd contents give is the parsers' tables; here, that a file that
    // cannot be read, or a very long one, costs only its own values.
    struct Case {
        const char* what;
        const char* file;
        std::string contents; // "<dir>": a directory, whose read fails
        bool counters, speed, cpu;
    } cases[] = {
        {"dev unreadable", "proc/net/dev", "<dir>", false, true, true},
        {"route unreadable", "proc/net/route", "<dir>", false, false, true},
        {"speed unreadable", "sys/class/net/eno1/speed", "<dir>", true, false, true},
        {"speed unknown", "sys/class/net/eno1/speed", "-1\n", true, false, true},
        {"stat unreadable", "proc/stat", "<dir>", true, true, false},
        {"stat endless line", "proc/stat", "cpu  " + std::string(1 << 20, '1'), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree("manycore");
        if (c.contents == "<dir>") {
            fs::remove(tree / c.file);
            fs::create_directories(tree / c.file);
        } else {
            tree.Put(c.file, c.contents);
        }
        TLinuxCollector collector(tree.root());
        for (int tick = 0; tick < 2; ++tick) {
            const Tick t = ReadTick(collector);
            EXPECT_EQ(t.sent.has_value(), c.counters);
            EXPECT_EQ(t.recvd.has_value(), c.counters);
            EXPECT_EQ(t.speed.has_value(), c.speed);
            EXPECT_EQ(t.cpu.has_value(), c.cpu);
        }
    }
}

// The resident memory of this process, in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(LinuxCollector, AnOversizedFileLeavesNoMemoryBehind) {
    TempTree tree("manycore");
    TLinuxCollector collector(tree.root());
    ReadTick(collector);
    const std::string normal = Slurp(tree / "proc/stat");
    // Twice: the C library would keep the second time's memory for itself.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tree.Put("proc/stat", normal + std::string(17u << 20, '\n'));
        const long before = ResidentKiB();
        EXPECT_EQ(ReadTick(collector).cpu, std::nullopt); // over the cap: a missing value
        EXPECT_LT(ResidentKiB() - before, 4096) << "KiB kept after the read";
        tree.Put("proc/stat", normal);
        EXPECT_NE(ReadTick(collector).cpu, std::nullopt);
    }
}

} // namespace
