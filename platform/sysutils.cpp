#include "platform/sysutils.h"

#include "platform/errors.h"

namespace {

// UTF-8 keeps every non-ASCII character out of the ASCII range, so no
// look-alike digit can slip through as a real one.
std::optional<std::int32_t> Convert(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return TryStrToInt(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

std::int32_t StrToInt(const QString& text) {
    if (const auto value = Convert(text))
        return *value;
    throw EConvertError(QLatin1Char('\'') + text +
                        QStringLiteral("' is not a valid integer value"));
}

std::int32_t StrToIntDef(const QString& text, std::int32_t def) {
    return Convert(text).value_or(def);
}
