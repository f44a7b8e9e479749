#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// Predefined root keys. Only the dynamic-data root has anything behind it
// here; the accessor starts at the current user's root, where nothing opens.
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001;
inline constexpr std::uint32_t HKEY_DYN_DATA = 0x80000006;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
    TRegDataType RegData;
    int DataSize;
};

// A dynamic-data source: what the system publishes under HKEY_DYN_DATA. Key
// paths are given without a leading separator ("PerfStats\\StatData"); the
// root itself is "".
class TDynDataSource {
public:
    virtual ~TDynDataSource() = default;
    // Takes the system's current values: every read until the next call
    // answers from this moment, so one reader's values belong together.
    virtual void TakeSnapshot() {}
    virtual bool KeyExists(const std::string& key) = 0;
    // nullopt: the value does not exist.
    virtual std::optional<TRegDataInfo> GetDataInfo(const std::string& key,
                                                    const std::string& name) = 0;
    // Writes at most `size` bytes; false when the data cannot be fetched.
    virtual bool GetData(const std::string& key, const std::string& name, void* buffer,
                         int size) = 0;
};

// The registry accessor. A handler creates one, opens a key, reads, and
// releases it before returning; it holds no handle of its own that could leak.
class TRegistry {
public:
    explicit TRegistry(TDynDataSource& dynData);

    std::uint32_t RootKey() const { return rootKey_; }
    // Changing the root closes the current key.
    void SetRootKey(std::uint32_t key);

    // A path that begins with "\\" is taken from the root, any other from the
    // current key. On success the key becomes current; on failure the current
    // key stays and nothing is raised. Dynamic data is read-only, so
    // `canCreate` never creates a key: a missing key fails to open either way.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    // The current key's path without a leading separator; empty when none is open.
    QString CurrentPath() const;

    // Reads a binary value of at most `bufSize` bytes into the low bytes of
    // `buffer` and returns its size. A missing value, or no key open, reads
    // nothing and returns 0. Any other type or a longer value raises
    // ERegistryException "Invalid data type for '<name>'"; data that cannot be
    // fetched raises "Failed to get data for '<name>'". The buffer is left as
    // it was whenever nothing is returned.
    int ReadBinaryData(const QString& name, void* buffer, int bufSize);

private:
    TDynDataSource& dynData_;
    std::uint32_t rootKey_ = HKEY_CURRENT_USER;
    bool keyOpen_ = false;
    QString currentPath_;
    std::string currentKey_; // the same, as the source is asked for it
};
