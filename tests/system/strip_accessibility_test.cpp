// The caption and the figures strip with real traffic, read from outside as a
// screen reader reads them: the real program inside a network namespace whose
// only link is a veth pair (10 Gbit/s), hundreds of kB/s crossing it, and the
// strip's labels taken from the accessibility bus that the desktop's own
// at-spi-bus-launcher serves.

#include "support/veth_pair.h"
#include "system/support/accessibility_bus.h"
#include "system/support/desktop_test.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace systest;

namespace {

struct AccessibleLabel {
    std::string text;
    Rect extents;
};
std::ostream& operator<<(std::ostream& os, const AccessibleLabel& l) {
    return os << '"' << l.text << "\" " << l.extents;
}

// Every label of the program's windows, with its place on screen.
std::vector<AccessibleLabel> Labels(AccessibilityBus& bus, pid_t pid) {
    std::vector<AccessibleLabel> labels;
    for (const Accessible& window : bus.Windows(pid))
        for (const Accessible& label : bus.FindByRole(window, atspi::kRoleLabel))
            if (const auto extents = bus.Extents(label))
                labels.push_back({bus.Name(label), *extents});
    return labels;
}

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
        // The launcher, its bus and the registry it starts, before the
        // desktop's own check for processes left behind.
        bus.reset();
        qt.reset();
        DesktopTest::TearDown();
    }

    // QtDBus needs an application object for its connections.
    std::unique_ptr<QCoreApplication> qt;
    std::unique_ptr<testsupport::TrafficFrom> traffic;
    std::unique_ptr<AccessibilityBus> bus;

    void Start(testsupport::VethPair& link, int bytesPerSecond);
};

// The program on a desktop with the accessibility bus, inside the link's
// first namespace, with `bytesPerSecond` of payload crossing the link from
// there. A fixture's SetUp cannot skip the test, so each test calls it.
void StripFromOutside::Start(testsupport::VethPair& link, int bytesPerSecond) {
    std::string why;
    if (!link.Create(&why))
        GTEST_SKIP() << why;
    if (!AccessibilityBus::LauncherInstalled())
        GTEST_SKIP() << "no at-spi-bus-launcher (Debian package at-spi2-core)";
    static int argc = 1;
    static char name[] = "system_tests";
    static char* argv[] = {name, nullptr};
    qt = std::make_unique<QCoreApplication>(argc, argv);

    ASSERT_NO_FATAL_FAILURE(StartDesktop("openbox"));
    bus = std::make_unique<AccessibilityBus>(*desktop);
    ASSERT_TRUE(bus->Connect()) << "no accessibility bus";

    // Listening as a screen reader listens, from before the program starts.
    ASSERT_TRUE(bus->ListenToObjectEvents());

    // The program's only link is the veth; Qt offers its accessible objects
    // where an assistive tool asks for them, as a screen reader's presence does.
    const std::string ns = link.A();
    ASSERT_NO_FATAL_FAILURE(StartApp({}, [ns](const std::vector<std::string>& command) {
        std::vector<std::string> wrapped = {"ip", "netns", "exec",
                                            ns,   "env",   "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        return wrapped;
    }));
    traffic =
        std::make_unique<testsupport::TrafficFrom>(link.A(), link.kPeerAddress, bytesPerSecond);
    ASSERT_TRUE(traffic->Started()) << traffic->Error();
}

TEST_F(StripFromOutside, TheLinksTrueSpeedAndLabelsThatNeverTouchWithTrafficFlowing) {
    testsupport::VethPair link;
    // 300 kB/s of payload: six-digit figures every second.
    Start(link, 300'000);
    if (IsSkipped() || HasFatalFailure())
        return;

    EXPECT_TRUE(WaitUntil([&] { return desktop->WindowName(window) == "Kestrava 10000000000"; }))
        << desktop->WindowName(window);

    // Once the peak and the total have six digits and more, the strip's eight
    // labels stand in two rows, captions first, none touching the next.
    std::vector<std::vector<AccessibleLabel>> rows;
    const bool flowing = WaitUntil([&] {
        rows = Rows(Labels(*bus, app->Pid()));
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

    // Seconds of changing figures, and the graph never announced a change:
    // a screen reader would speak it every second. The labels' own name
    // changes keep the readers' copies of their texts current.
    std::vector<Accessible> charts;
    for (const Accessible& w : bus->Windows(app->Pid())) {
        const auto found = bus->FindByRole(w, atspi::kRoleChart);
        charts.insert(charts.end(), found.begin(), found.end());
    }
    ASSERT_EQ(charts.size(), 1u);
    int labelChanges = 0;
    ASSERT_TRUE(WaitUntil([&] {
        labelChanges = 0;
        for (const AccessibleEvent& e : bus->Events())
            labelChanges += e.kind == "PropertyChange" && e.detail == "accessible-name";
        return labelChanges >= 12;
    })) << labelChanges
        << " name changes";
    // Each row's name changes with its labels, and the readers' copy with it.
    std::vector<Accessible> rowObjects;
    for (const Accessible& w : bus->Windows(app->Pid()))
        for (const Accessible& panel : bus->FindByRole(w, atspi::kRolePanel))
            if (bus->Name(panel) == "Figures")
                rowObjects = bus->Children(panel);
    ASSERT_EQ(rowObjects.size(), 2u);
    for (const Accessible& row : rowObjects) {
        const auto& events = bus->Events();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const AccessibleEvent& e) {
            return e.source == row && e.kind == "PropertyChange" && e.detail == "accessible-name";
        })) << bus->Name(row);
    }
    // The graph tells of its description only as the focus arrives on it.
    int chartChanges = 0;
    for (const AccessibleEvent& e : bus->Events()) {
        if (e.source == charts[0] && e.detail == "accessible-description")
            ++chartChanges;
        else if (e.detail == "accessible-description")
            ADD_FAILURE() << e.source << " told of a new description";
        EXPECT_NE(e.kind, "ValueChanged") << e.source;
    }
    EXPECT_LE(chartChanges, 1) << "the graph announced its values every second";
}

// The strip's six figures, signed, as the screen reader reads them; each
// reading is one moment's, none missing.
struct Figures {
    long long nowS = 0, maxS = 0, totS = 0, nowR = 0, maxR = 0, totR = 0;
    friend bool operator==(const Figures&, const Figures&) = default;
};
std::ostream& operator<<(std::ostream& os, const Figures& f) {
    return os << "sent " << f.nowS << " max " << f.maxS << " total " << f.totS << ", received "
              << f.nowR << " max " << f.maxR << " total " << f.totR;
}

// The number at the end of a label's text, with its sign; nothing if none.
std::optional<long long> SignedFigure(const std::string& text) {
    const std::size_t space = text.rfind(' ');
    const std::string tail = space == std::string::npos ? text : text.substr(space + 1);
    if (tail.empty() || tail.find_first_not_of("-0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(tail);
}

// What a user watching the strip of a link that drops, comes back, is made
// anew and loses the default route to another link sees, second by second:
// no peak that the traffic never had, and a total that goes back only when
// the link is another one.
class LinkChanges : public StripFromOutside {
protected:
    // The figures now, or nothing while the strip is not two rows of four.
    // Each label is a question of its own, and a tick can come between two:
    // a reading counts when the next one finds the same.
    std::optional<Figures> Read() {
        for (;;) {
            const auto first = ReadOnce();
            const auto second = ReadOnce();
            if (!first || !second)
                return std::nullopt;
            if (*first == *second) {
                if (seen.empty() || seen.back() != *first)
                    seen.push_back(*first);
                return first;
            }
        }
    }
    std::optional<Figures> ReadOnce() {
        const auto rows = Rows(Labels(*bus, app->Pid()));
        if (rows.size() != 2 || rows[0].size() != 4 || rows[1].size() != 4)
            return std::nullopt;
        const auto nowS = SignedFigure(rows[0][1].text), maxS = SignedFigure(rows[0][2].text),
                   totS = SignedFigure(rows[0][3].text), nowR = SignedFigure(rows[1][1].text),
                   maxR = SignedFigure(rows[1][2].text), totR = SignedFigure(rows[1][3].text);
        if (!nowS || !maxS || !totS || !nowR || !maxR || !totR)
            return std::nullopt;
        return Figures{*nowS, *maxS, *totS, *nowR, *maxR, *totR};
    }
    // Reads until `condition` holds of a reading and the caption.
    bool WaitFor(const std::function<bool(const Figures&, const std::string&)>& condition) {
        return WaitUntil([&] {
            const auto f = Read();
            return f && condition(*f, desktop->WindowName(window));
        });
    }
    // Every reading that changed from the one before, in order.
    std::vector<Figures> seen;
};

TEST_F(LinkChanges, NoPeakFromADropAReturnOrANewLink) {
    testsupport::VethPair link;
    // 100 datagrams of 1000 bytes a second: 104,200 bytes a second on the
    // link with their headers, and a reply now and then.
    Start(link, 100'000);
    if (IsSkipped() || HasFatalFailure())
        return;
    // A tick can close more than a second when the machine is loaded; no
    // interval of this traffic comes near three.
    constexpr long long kBound = 3 * 104'200;
    const std::string up = "Kestrava 10000000000", gone = "Kestrava 0";
    ASSERT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.totS >= 2 * kBound && f.nowS > 50'000;
    })) << ::testing::PrintToString(seen);
    const Figures beforeDrop = seen.back();

    // The cable out for a while, and back with its route: the counts stand
    // still meanwhile, and then go on.
    ASSERT_TRUE(link.TakeDown());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == gone && f.nowS == 0 && f.nowR == 0;
    })) << ::testing::PrintToString(seen);
    // Three seconds without the link, as the user waits for it.
    const auto outage = std::chrono::steady_clock::now() + 3s;
    WaitFor([&](const Figures&, const std::string&) {
        return std::chrono::steady_clock::now() > outage;
    });
    ASSERT_TRUE(link.BringUp());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.nowS > 50'000 && f.totS > beforeDrop.totS + kBound;
    })) << ::testing::PrintToString(seen);
    const Figures beforeAnew = seen.back();
    for (std::size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(seen[i]));
        EXPECT_GE(seen[i].nowS, 0);
        EXPECT_LE(seen[i].nowS, kBound);
        EXPECT_GE(seen[i].nowR, 0);
        EXPECT_LE(seen[i].nowR, kBound);
        EXPECT_GE(seen[i].totS, seen[i - 1].totS) << "the total went back";
        EXPECT_LE(seen[i].maxS, kBound);
        EXPECT_LE(seen[i].maxR, kBound);
    }

    // A new device under the same name: one negative interval of minus the
    // total, the total from zero, the peaks as they were.
    const std::size_t anewAt = seen.size();
    ASSERT_TRUE(link.MakeAnew());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.totS < beforeAnew.totS && f.nowS > 50'000;
    })) << ::testing::PrintToString(seen);
    int negative = 0;
    for (std::size_t i = anewAt; i < seen.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(seen[i]));
        // The tick before it may have gone unread: its total was at least
        // the last one read before.
        if (seen[i].nowS < 0) {
            ++negative;
            EXPECT_LE(seen[i].nowS, -beforeAnew.totS);
            EXPECT_EQ(seen[i].totS, 0);
        }
        EXPECT_LE(seen[i].nowS, kBound);
        EXPECT_LE(seen[i].nowR, kBound);
        EXPECT_LE(seen[i].maxS, kBound);
        EXPECT_LE(seen[i].maxR, kBound);
    }
    // At most: the reading of that one second can be missed on a loaded machine.
    EXPECT_LE(negative, 1) << ::testing::PrintToString(seen);

    // The default route to another link: the same, once more.
    const Figures beforeSwitch = seen.back();
    const std::size_t switchAt = seen.size();
    ASSERT_TRUE(link.RouteThroughSecondLink());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.totS < beforeSwitch.totS;
    })) << ::testing::PrintToString(seen);
    negative = 0;
    for (std::size_t i = switchAt; i < seen.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(seen[i]));
        if (seen[i].nowS < 0) {
            ++negative;
            EXPECT_LE(seen[i].nowS, -beforeSwitch.totS);
            EXPECT_EQ(seen[i].totS, 0);
        }
        EXPECT_LE(seen[i].nowS, kBound);
        EXPECT_LE(seen[i].maxS, kBound);
        EXPECT_LE(seen[i].maxR, kBound);
    }
    // At most: the reading of that one second can be missed on a loaded machine.
    EXPECT_LE(negative, 1) << ::testing::PrintToString(seen);
}

// Past 2^31 bytes a drop to zero is a positive 32-bit difference, which
// would raise the peak: neither the link dropping nor a new one under its
// name may raise it.
TEST_F(LinkChanges, AboveTwoGiBNeitherADropNorANewLinkRaisesThePeak) {
    testsupport::VethPair link;
    Start(link, 100'000);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link.SetLargestMtu());
    const std::string up = "Kestrava 10000000000", gone = "Kestrava 0";
    ASSERT_TRUE(WaitFor([&](const Figures&, const std::string& caption) { return caption == up; }));
    // Three bulks of 900 MiB, each shown before the next is sent, so that no
    // interval holds two: 2.7 GiB in all, no interval reaching 2^31.
    constexpr long long kBulk = 900ll << 20;
    for (int bulk = 1; bulk <= 3; ++bulk) {
        ASSERT_TRUE(testsupport::SendBytesFrom(link.A(), link.kPeerAddress, kBulk, 65000));
        ASSERT_TRUE(WaitFor([&](const Figures& f, const std::string&) {
            return f.totS >= bulk * kBulk;
        })) << ::testing::PrintToString(seen);
    }
    const Figures loaded = seen.back();
    ASSERT_GT(loaded.totS, 0x80000000ll + (512ll << 20));
    ASSERT_GT(loaded.maxS, kBulk / 2);
    ASSERT_LT(loaded.maxS, 0x80000000ll);
    const std::size_t loadedAt = seen.size() - 1;

    ASSERT_TRUE(link.TakeDown());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == gone && f.nowS == 0;
    })) << ::testing::PrintToString(seen);
    ASSERT_TRUE(link.BringUp());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.nowS > 50'000 && f.totS > loaded.totS;
    })) << ::testing::PrintToString(seen);

    // Steps down through 2^31: two negative intervals, the total from zero.
    ASSERT_TRUE(link.MakeAnew());
    EXPECT_TRUE(WaitFor([&](const Figures& f, const std::string& caption) {
        return caption == up && f.totS < 0x80000000ll && f.nowS > 50'000;
    })) << ::testing::PrintToString(seen);
    for (std::size_t i = loadedAt; i < seen.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(seen[i]));
        EXPECT_EQ(seen[i].maxS, loaded.maxS);
        EXPECT_LE(seen[i].nowS, loaded.maxS);
    }
}

} // namespace
