#include "platform/errors.h"

#include <gtest/gtest.h>

TEST(ErrorReport, AppendsFullStopOnlyAfterCharactersSortingAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Unable to write to /x/KESTRAVA.INI", "Unable to write to /x/KESTRAVA.INI."},
        {"Invalid data type for 'KERNEL\\CPUUsage'", "Invalid data type for 'KERNEL\\CPUUsage'"},
        {"'1E' is not a valid integer value", "'1E' is not a valid integer value."},
        {"Done.", "Done."},
        {"Really?", "Really?."},
        {"Wait!", "Wait!"},
        {"Half-", "Half-"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Application::ReportText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}
