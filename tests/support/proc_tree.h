#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// Captured /proc and /sys trees (tests/fixtures/proc/NAME), copied for a test
// to change as a machine's kernel would. For the test programs that define
// KESTRAVA_FIXTURES.
namespace testsupport {

inline const std::filesystem::path kProcFixtures =
    std::filesystem::path(KESTRAVA_FIXTURES) / "proc";

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Rewritten in place, as the kernel's files are: the sources keep them open.
inline void Write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A writable copy of a fixture tree, removed afterwards.
class TempTree {
public:
    explicit TempTree(const std::string& fixture) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrava-proc-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::copy(kProcFixtures / fixture, root_,
                              std::filesystem::copy_options::recursive);
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const char* rel) const { return root_ / rel; }
    void Put(const char* rel, const std::string& text) const { Write(root_ / rel, text); }

    // Replaces every line of `rel` that contains `needle` by `replacement`
    // (dropped when empty).
    void Edit(const char* rel, const std::string& needle, const std::string& replacement) const {
        std::istringstream in(Slurp(root_ / rel));
        std::string out, line;
        while (std::getline(in, line)) {
            if (line.find(needle) == std::string::npos)
                out += line + '\n';
            else if (!replacement.empty())
                out += replacement + '\n';
        }
        Put(rel, out);
    }

    // Adds to every device's byte counters in /proc/net/dev, a different
    // amount per device (receive 1000 * n, transmit 10 * n for the n-th
    // device), so the next difference tells which device was read.
    void BumpAllCounters() const { BumpCounters(1000, 10, ""); }
    // Adds exactly `rx` and `tx` to one device.
    void Bump(const std::string& device, std::uint64_t rx, std::uint64_t tx) const {
        BumpCounters(rx, tx, device);
    }

    // The n-th device of the tree's /proc/net/dev, counted from 1, as
    // BumpAllCounters numbers them; 0 when it is not listed.
    int DeviceNumber(const std::string& device) const {
        std::istringstream in(Slurp(root_ / "proc/net/dev"));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            ++n;
            std::istringstream name(line.substr(0, colon));
            std::string word;
            if (name >> word && word == device)
                return n;
        }
        return 0;
    }

private:
    void BumpCounters(std::uint64_t rx, std::uint64_t tx, const std::string& only) const {
        std::istringstream in(Slurp(root_ / "proc/net/dev"));
        std::string out, line;
        int n = 0;
        while (std::getline(in, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                out += line + '\n';
                continue;
            }
            ++n;
            std::string name = line.substr(0, colon);
            name.erase(0, name.find_first_not_of(' '));
            std::istringstream fields(line.substr(colon + 1));
            std::vector<std::uint64_t> v{std::istream_iterator<std::uint64_t>(fields), {}};
            if (only.empty()) {
                v[0] += rx * n;
                v[8] += tx * n;
            } else if (name == only) {
                v[0] += rx;
                v[8] += tx;
            }
            out += std::string(6 - std::min<std::size_t>(6, name.size()), ' ') + name + ':';
            for (auto x : v)
                out += ' ' + std::to_string(x);
            out += '\n';
        }
        Put("proc/net/dev", out);
    }
    std::filesystem::path root_;
};

} // namespace testsupport
