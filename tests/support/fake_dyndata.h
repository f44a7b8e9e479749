#pragma once

#include "platform/registry.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A dynamic-data source whose keys and values a test sets by hand, and which
// records the values it was asked about.
class FakeDynData : public TDynDataSource {
public:
    struct Value {
        TRegDataType type = TRegDataType::rdBinary;
        std::vector<unsigned char> bytes;
        bool fetchFails = false;
    };

    // Sets a 4-byte binary value, creating its key.
    void SetDword(const std::string& key, const std::string& name, std::uint32_t v) {
        Value value;
        value.bytes = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                       static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        values[key][name] = value;
    }
    // Sets an 8-byte binary value, as the connect speed is published.
    void SetQword(const std::string& key, const std::string& name, std::uint64_t v) {
        Value value;
        for (int i = 0; i < 8; ++i)
            value.bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        values[key][name] = value;
    }
    void Set(const std::string& key, const std::string& name, Value value) {
        values[key][name] = std::move(value);
    }
    void Remove(const std::string& key, const std::string& name) { values[key].erase(name); }
    // A key with no values (yet).
    void AddKey(const std::string& key) { values[key]; }

    // The keys the tick opens, with the start values present.
    static FakeDynData WithPerfStats() {
        FakeDynData fake;
        fake.SetDword("PerfStats\\StartSrv", "KERNEL", 1);
        fake.SetDword("PerfStats\\StartStat", "KERNEL\\CPUUsage", 1);
        fake.AddKey("PerfStats\\StatData");
        return fake;
    }
    void SetStat(const std::string& name, std::uint32_t v) {
        SetDword("PerfStats\\StatData", name, v);
    }

    bool KeyExists(const std::string& key) override { return values.count(key) != 0; }
    std::optional<TRegDataInfo> GetDataInfo(const std::string& key,
                                            const std::string& name) override {
        asked.push_back({key, name});
        const Value* v = Find(key, name);
        if (!v)
            return std::nullopt;
        return TRegDataInfo{v->type, static_cast<int>(v->bytes.size())};
    }
    bool GetData(const std::string& key, const std::string& name, void* buffer, int size) override {
        const Value* v = Find(key, name);
        // A failing fetch scribbles first, as a half-done system call might.
        std::memset(buffer, 0xEE, static_cast<std::size_t>(size));
        if (!v || v->fetchFails || size < static_cast<int>(v->bytes.size()))
            return false;
        std::memcpy(buffer, v->bytes.data(), v->bytes.size());
        return true;
    }

    // Key -> value name -> value; a key is there even with no values.
    std::map<std::string, std::map<std::string, Value>> values;
    // Every (key, value name) whose type and size were asked, in order: each
    // read asks once.
    std::vector<std::pair<std::string, std::string>> asked;

private:
    const Value* Find(const std::string& key, const std::string& name) const {
        const auto k = values.find(key);
        if (k == values.end())
            return nullptr;
        const auto n = k->second.find(name);
        return n == k->second.end() ? nullptr : &n->second;
    }
};
