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
#include <memory>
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
};

TEST_F(StripFromOutside, TheLinksTrueSpeedAndLabelsThatNeverTouchWithTrafficFlowing) {
    testsupport::VethPair link;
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
    // 300 kB/s of payload: six-digit figures every second.
    traffic = std::make_unique<testsupport::TrafficFrom>(link.A(), link.kPeerAddress, 300'000);
    ASSERT_TRUE(traffic->Started()) << traffic->Error();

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
    })) << labelChanges << " name changes";
    for (const AccessibleEvent& e : bus->Events()) {
        EXPECT_FALSE(e.source == charts[0])
            << "the graph announced " << e.kind << " " << e.detail;
        EXPECT_NE(e.detail, "accessible-description") << e.source;
        EXPECT_NE(e.kind, "ValueChanged") << e.source;
    }
}

} // namespace
