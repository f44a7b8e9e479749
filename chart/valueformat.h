#pragma once

#include <QString>

// A number written with a format mask such as "Send ###0": '0' is a digit
// that is always written, '#' one written only when needed, '.' the decimal
// point; text in quotes and every other character is copied as it stands.
// The value is rounded half away from zero to the decimals the mask shows,
// and written without thousands separators. A negative value puts its minus
// sign in front of everything, literal text included ("-Send 5"), unless the
// mask has a second, ';'-separated section for negative values (written
// without a sign); a third section serves values that round to zero.
QString FormatSeriesValue(const QString& valueFormat, double value);
