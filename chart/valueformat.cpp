#include "chart/valueformat.h"

#include <QStringList>
#include <cmath>
#include <cstdint>

namespace {

QStringList SplitSections(const QString& format) {
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

struct FormatMask {
    QString prefix; // literal text before the first digit placeholder
    QString suffix; // literal text after it
    bool hasDigits = false;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
};

FormatMask ParseFormatMask(const QString& section) {
    FormatMask p;
    bool inFraction = false;
    bool seenZero = false;
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (p.hasDigits ? p.suffix : p.prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            p.hasDigits = true;
            if (inFraction) {
                ++p.maxDecimals;
                if (c == u'0')
                    p.minDecimals = p.maxDecimals;
            } else {
                // Every placeholder from the first '0' on is a forced digit.
                seenZero = seenZero || c == u'0';
                if (seenZero)
                    ++p.minIntegerDigits;
            }
        } else if (c == u'.' && !inFraction) {
            p.hasDigits = true;
            inFraction = true;
        } else if (c == u',') {
            // A thousands-separator request: numbers here are written without.
        } else {
            (p.hasDigits ? p.suffix : p.prefix) += c;
        }
    }
    return p;
}

// The magnitude rounded to the mask's decimals, as digits with a '.';
// false when it does not fit in 64 bits.
bool Digits(double magnitude, const FormatMask& p, QString* out, bool* isZero) {
    const double scaled = magnitude * std::pow(10.0, p.maxDecimals);
    if (!(scaled < 9.0e18))
        return false;
    const auto n = static_cast<std::uint64_t>(std::llround(scaled));
    *isZero = n == 0;
    std::uint64_t scale = 1;
    for (int i = 0; i < p.maxDecimals; ++i)
        scale *= 10;
    const std::uint64_t whole = n / scale;
    QString integer = whole == 0 ? QString() : QString::number(whole);
    if (integer.size() < p.minIntegerDigits)
        integer = QString(p.minIntegerDigits - integer.size(), u'0') + integer;
    QString fraction;
    if (p.maxDecimals > 0) {
        fraction = QString::number(n % scale).rightJustified(p.maxDecimals, u'0');
        while (fraction.size() > p.minDecimals && fraction.endsWith(u'0'))
            fraction.chop(1);
    }
    *out = fraction.isEmpty() ? integer : integer + u'.' + fraction;
    return true;
}

} // namespace

QString FormatSeriesValue(const QString& valueFormat, double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const QStringList sections = SplitSections(valueFormat);
    const bool negative = value < 0;
    QString section = sections.value(0);
    bool signInSection = false;
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        signInSection = true;
    }
    FormatMask p = ParseFormatMask(section);
    if (!p.hasDigits)
        return (negative && !signInSection ? QStringLiteral("-") : QString()) + p.prefix;

    bool isZero = false;
    QString digits;
    if (!Digits(std::fabs(value), p, &digits, &isZero)) // beyond 64 bits: scientific notation
        digits = QString::number(std::fabs(value), 'G', 15);
    if (isZero && sections.size() > 2 && !sections[2].isEmpty()) {
        p = ParseFormatMask(sections[2]);
        if (!p.hasDigits)
            return p.prefix;
        Digits(0.0, p, &digits, &isZero);
        return p.prefix + digits + p.suffix;
    }
    const bool minus = negative && !isZero && !signInSection;
    return (minus ? QStringLiteral("-") : QString()) + p.prefix + digits + p.suffix;
}
