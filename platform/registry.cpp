#include "platform/registry.h"

#include "platform/errors.h"

#include <QStringList>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Joins `base` and the separator-delimited parts of `relative`, dropping empty
// parts, so "\\PerfStats\\StatData\\" and "PerfStats\\StatData" name one key.
QString JoinKeyPath(const QString& base, const QString& relative) {
    QStringList parts;
    if (!base.isEmpty())
        parts << base;
    for (const QString& part : relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << part;
    return parts.join(QLatin1Char('\\'));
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
    const QString path = JoinKeyPath(fromRoot || !keyOpen_ ? QString() : currentPath_, key);
    if (!dynData_.KeyExists(path.toStdString()))
        return false;
    currentPath_ = path;
    keyOpen_ = true;
    return true;
}

void TRegistry::CloseKey() {
    keyOpen_ = false;
    currentPath_.clear();
}

QString TRegistry::CurrentPath() const {
    return currentPath_;
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) {
    if (!keyOpen_)
        return 0;
    const std::string key = currentPath_.toStdString();
    const std::string valueName = name.toStdString();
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
