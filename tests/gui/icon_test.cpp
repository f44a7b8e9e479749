// The icon as the build draws it into every size it carries (the same files
// the install puts in the hicolor theme): the processor's purple line runs
// unbroken across the graph at each size.

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Purple, or purple blended into its neighbours by antialiasing (a quarter
// of a pixel's cover over the background is enough): red and blue alike and
// above green. The red, green and grey lines and the light background, and
// any blend of them, have red or blue at most a little above green.
bool IsPurplish(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return qAlpha(c) > 128 && std::min(r, b) - g > 15 && std::abs(r - b) < 60;
}

TEST(ProgramIcon, TheProcessorLineRunsUnbrokenAtEverySize) {
    // The line spans x = 8 to 56 of the icon's 64.
    for (const int size : {16, 22, 24, 32, 41, 48, 64, 82, 128}) {
        SCOPED_TRACE(size);
        const QImage icon(QStringLiteral(":/icons/icon-%1.png").arg(size));
        ASSERT_EQ(icon.size(), QSize(size, size));
        const int first = (8 * size + 63) / 64 + 1, last = 56 * size / 64 - 1;
        int pixels = 0;
        QList<int> gaps;
        for (int x = first; x <= last; ++x) {
            int column = 0;
            for (int y = 0; y < size; ++y)
                column += IsPurplish(icon.pixel(x, y)) ? 1 : 0;
            if (column == 0)
                gaps.append(x);
            pixels += column;
        }
        EXPECT_TRUE(gaps.isEmpty()) << "columns with no purple: " << gaps.size() << " of "
                                    << last - first + 1;
        EXPECT_GE(pixels, last - first + 1);
    }
}

} // namespace
