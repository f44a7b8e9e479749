#include "chart/valueformat.h"

#include <gtest/gtest.h>

TEST(ChartValueFormat, Table) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"Send ###0", 0, "Send 0"},
        {"Send ###0", 5, "Send 5"},
        {"Send ###0", -5, "-Send 5"},
        {"Recv ###0", 2.5, "Recv 3"}, // half away from zero
        {"Recv ###0", -2.5, "-Recv 3"},
        {"Recv ###0", 2.4999, "Recv 2"},
        {"Recv ###0", -0.4, "Recv 0"}, // no minus on a value that rounds to zero
        {"CPU ###0", 100, "CPU 100"},
        {"Send ###0", 1234567, "Send 1234567"}, // no thousands separators
        {"Send ###0", 2147483647, "Send 2147483647"},
        {"Send ###0", -2147483648.0, "-Send 2147483648"},
        {"Send ###0", 4294967296.0 * 1000, "Send 4294967296000"},
        {"###0", 42, "42"},
        {"###0 B/s", 42, "42 B/s"},
        {"0000", 42, "0042"},
        {"###", 0, ""},
        {"0.00", 3.14159, "3.14"},
        {"0.0#", 2.5, "2.5"},
        {"0.0#", 2.567, "2.57"},
        {"'#'0", 7, "#7"},
        {"0;(0)", -7, "(7)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSeriesValue(QString::fromUtf8(c.format), c.value).toStdString(), c.expected)
            << c.format << " / " << c.value;
    }
}
