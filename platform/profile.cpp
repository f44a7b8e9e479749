#include "platform/profile.h"

#include <QFile>
#include <QSaveFile>
#include <optional>

namespace {

QString PathName(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// The whole file; nothing when it cannot be opened or read.
std::optional<std::string> ReadAll(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& path) {
    if (const auto text = ReadAll(PathName(path)))
        if (auto value = ProfileLookup(*text, section, key))
            return std::move(*value);
    return std::string(def.substr(0, kProfileMaxValue));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    if (!ProfileEntryValid(section, key, value))
        return false;
    const QString name = PathName(path);
    std::string text;
    if (QFile::exists(name)) {
        // A file we cannot read must not be replaced by one that holds only
        // the key being written.
        auto current = ReadAll(name);
        if (!current)
            return false;
        text = std::move(*current);
    }
    const std::string updated = ProfileUpdate(text, section, key, value);

    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(updated.data(), static_cast<qint64>(updated.size())) !=
        static_cast<qint64>(updated.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
