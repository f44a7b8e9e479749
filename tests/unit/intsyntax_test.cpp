#include "platform/errors.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct IntCase {
    std::string text;
    std::optional<std::int32_t> value; // nullopt: not an integer
};

const IntCase kIntCases[] = {
    {"30", 30},
    {"+5", 5},
    {"-5", -5},
    {"0", 0},
    {"-0", 0},
    {"007", 7},
    {"   30", 30},
    {"\t30", std::nullopt},
    {" \t30", std::nullopt},
    {"30 ", std::nullopt},
    {"30\t", std::nullopt},
    {"3 0", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"+-5", std::nullopt},
    {"- 5", std::nullopt},
    {"1E", std::nullopt},
    {"2147483647", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483648", INT32_MIN},
    {"-2147483649", std::nullopt},
    {"00000000000000000000002147483647", 2147483647},
    {"99999999999999999999999999", std::nullopt},
    {"$1E", 30},
    {"$1e", 30},
    {"  $1E", 30},
    {"$", std::nullopt},
    {"$ 1E", std::nullopt},
    {"$1E ", std::nullopt},
    {"$G", std::nullopt},
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", 2147483647},
    {"$8000000F", -2147483633},
    {"$00000001", 1},
    {"$000000001", std::nullopt},
    {"$123456789", std::nullopt},
    {"-$1", std::nullopt},
    {"+$1", std::nullopt},
    {"0x1E", std::nullopt},
    {"-0x1E", std::nullopt},
    {"0X1E", std::nullopt},
    {std::string("3\0", 2), std::nullopt},
};

TEST(IntegerSyntax, AcceptsExactlyTheDocumentedForms) {
    for (const IntCase& c : kIntCases) {
        EXPECT_EQ(TryStrToInt(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.text.data(), c.text.size()), 4711),
                  c.value.value_or(4711))
            << '"' << c.text << '"';
    }
}

TEST(IntegerSyntax, NonAsciiDigitsAreNoDigits) {
    // Fullwidth and Arabic-Indic digits, and a non-breaking space before "5".
    for (const char* text : {"\xef\xbc\x93\xef\xbc\x90", "\xd9\xa3",
                             "\xc2\xa0"
                             "5"})
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(text), -7), -7) << text;
}

TEST(IntegerSyntax, StrToIntReportsTheUntrimmedText) {
    for (const char* text : {"30 ", "0x1E", "", " abc\t"}) {
        try {
            StrToInt(QString::fromLatin1(text));
            ADD_FAILURE() << "no error for \"" << text << '"';
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(text)));
        }
    }
    EXPECT_EQ(StrToInt(QStringLiteral(" $1E")), 30);
}

} // namespace
