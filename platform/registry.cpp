#include "platform/registry.h"

#include "platform/errors.h"

#include <QStringTokenizer>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Joins `base` and the separator-delimited parts of `relative`, dropping empty
// parts, so "\\PerfStats\\StatData\\" and "PerfStats\\StatData" name one key.
// A tick opens a few keys; this builds the path without a list of parts.
QString JoinKeyPath(const QString& base, const QString& relative) {
    QString path = base;
    path.reserve(base.size() + 1 + relative.size());
    for (const QStringView part : QStringView(relative).tokenize(u'\\', Qt::SkipEmptyParts)) {
        if (!path.isEmpty())
            path += u'\\';
        path += part;
    }
    return path;
}

// Key and value names are ASCII nearly always: that needs no UTF-8 buffer
// in between.
std::string ToStdString(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toString().toStdString();
        out += static_cast<char>(c.unicode());
    }
    return out;
}

QString Quoted(const char* format, const QString& name) {
    return QString::fromLatin1(format).arg(name);
}

} // namespace

TRegistry::TRegistry(TDynDataSource& dynData) : dynData_(dynData) {}

void TRegistry::SetRootKey(std::uint32_t key) {
    CloseKey();
    rootKey_ = key;
}

bool TRegistry::OpenKey(const QString& key, bool /*canCreate*/) {
    if (rootKey_ != HKEY_DYN_DATA)
        return false;
    const bool fromRoot = key.startsWith(QLatin1Char('\\'));
    QString path = JoinKeyPath(fromRoot || !keyOpen_ ? QString() : currentPath_, key);
    std::string pathText = ToStdString(path);
    if (!dynData_.KeyExists(pathText))
        return false;
    currentPath_ = std::move(path);
    currentKey_ = std::move(pathText);
    keyOpen_ = true;
    return true;
}

void TRegistry::CloseKey() {
    keyOpen_ = false;
    currentPath_.clear();
    currentKey_.clear();
}

QString TRegistry::CurrentPath() const {
    return currentPath_;
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) {
    if (!keyOpen_)
        return 0;
    const std::string& key = currentKey_;
    const std::string valueName = ToStdString(name);
    const std::optional<TRegDataInfo> info = dynData_.GetDataInfo(key, valueName);
    if (!info)
        return 0;
    if (info->RegData != TRegDataType::rdBinary || info->DataSize < 0 || info->DataSize > bufSize)
        throw ERegistryException(Quoted("Invalid data type for '%1'", name));
    const int size = info->DataSize;
    // Fetch into scratch space first so a failed fetch leaves the caller's
    // field exactly as it was.
    std::array<unsigned char, 64> small{};
    std::vector<unsigned char> large;
    unsigned char* scratch = small.data();
    if (size > static_cast<int>(small.size())) {
        large.resize(static_cast<std::size_t>(size));
        scratch = large.data();
    }
    if (!dynData_.GetData(key, valueName, scratch, size))
        throw ERegistryException(Quoted("Failed to get data for '%1'", name));
    if (size > 0)
        std::memcpy(buffer, scratch, static_cast<std::size_t>(size));
    return size;
}
