#include "platform/formfont.h"

#include <QStringList>

// Widths at 11 pixels, measured: "Send:" 28.7 in Liberation Sans, 31.4 in
// DejaVu Sans, where the form puts the value at 32; "Max: 80146" 57.4 and
// 64.8, where the form gives it 64. Nimbus Sans has Liberation's widths but
// a line of 16 pixels, too tall for the strip's rows 12 pixels apart.
QFont FormFont(int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}
