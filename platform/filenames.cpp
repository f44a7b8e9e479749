#include "platform/filenames.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscapedByte(char16_t unit) {
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point; 0 where it is not valid (overlong forms, surrogates and values above
// U+10FFFF are not).
std::size_t DecodeOne(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!IsContinuation(b))
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

QString FileNameToQString(std::string_view bytes) {
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t cp = 0;
        if (const std::size_t length = DecodeOne(bytes, cp)) {
            if (QChar::requiresSurrogates(cp)) {
                name += QChar(QChar::highSurrogate(cp));
                name += QChar(QChar::lowSurrogate(cp));
            } else {
                name += QChar(static_cast<char16_t>(cp));
            }
            bytes.remove_prefix(length);
        } else {
            name +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
        }
    }
    return name;
}

std::string QStringToFileName(const QString& name) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (IsEscapedByte(unit)) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString FileNameForDisplay(const QString& name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
            QChar::isLowSurrogate(shown[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(unit))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString RunningExecutableDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return QStringLiteral("./");
    // A file name is bytes, not necessarily UTF-8; every byte is kept.
    return FileNameToQString(exe.parent_path().native()) + QLatin1Char('/');
}

QString UserSettingsDir() {
    // A relative XDG_CONFIG_HOME is to be ignored: it would depend on the
    // folder the program was started in.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return FileNameToQString(config) + QStringLiteral("/kestrava");
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // Started with no usable HOME (from a service, or env -i): the
        // account's own home folder.
        const passwd* account = getpwuid(getuid());
        home = account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "/";
    }
    QString dir = FileNameToQString(home);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral(".config/kestrava");
}

QString SettingsFilePath(SettingsPlace place, const QString& exeDir) {
    switch (place) {
    case SettingsPlace::BesideExecutable:
        break;
    case SettingsPlace::UserConfig:
        return UserSettingsDir() + QStringLiteral("/KESTRAVA.INI");
    }
    return exeDir + QStringLiteral("KESTRAVA.INI");
}

void MakeFoldersFor(const QString& file) {
    const std::filesystem::path folder = std::filesystem::path(QStringToFileName(file)).parent_path();
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // mkdir alone, never a chmod afterwards: a folder that is already
        // there keeps the modes its owner gave it.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}
