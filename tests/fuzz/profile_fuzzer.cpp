// Feeds INI texts and integer texts to the Qt-free profile and integer code,
// and checks what must hold for every input, not only that nothing crashes.
//
// Input: file text, section, key and value, separated by NUL bytes.

#include "text/intsyntax.h"
#include "text/profile_text.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// The integer syntax again, built another way, as the oracle.
std::optional<std::int32_t> ReferenceInt(std::string_view t) {
    const std::size_t start = t.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    t.remove_prefix(start);
    if (t.front() == '$') {
        t.remove_prefix(1);
        if (t.empty() || t.size() > 8)
            return std::nullopt;
        std::uint32_t bits = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), bits, 16);
        if (ec != std::errc{} || end != t.data() + t.size())
            return std::nullopt;
        return static_cast<std::int32_t>(bits);
    }
    if (t.front() == '+') {
        t.remove_prefix(1);
        if (t.empty() || t.front() == '-')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 10);
    if (ec != std::errc{} || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

void CheckInt(std::string_view text) {
    const auto value = TryStrToInt(text);
    Check(value == ReferenceInt(text), "TryStrToInt agrees with the reference");
    if (value)
        Check(TryStrToInt(std::to_string(*value)) == value, "decimal form reads back");
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool SameName(std::string_view a, std::string_view b) {
    return Upper(Trim(a)) == Upper(Trim(b));
}

// Names that occur in the text, found crudely: whatever stands between "["
// and "]", and whatever stands before "=".
void Candidates(std::string_view text, std::vector<std::string>& sections,
                std::vector<std::string>& keys) {
    std::size_t begin = 0;
    while (begin < text.size() && (sections.size() < 8 || keys.size() < 8)) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        const std::size_t open = line.find('['), close = line.find(']');
        if (open != std::string_view::npos && close != std::string_view::npos && open < close &&
            sections.size() < 8)
            sections.emplace_back(line.substr(open + 1, close - open - 1));
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && keys.size() < 8)
            keys.emplace_back(line.substr(0, eq));
        begin = end + 1;
    }
}

std::size_t BareLineFeeds(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            ++n;
    return n;
}

void CheckProfile(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
    const auto before = ProfileLookup(file, section, key);
    Check(!before || before->size() <= kProfileMaxValue, "a read is at most 1023 characters");

    const std::string updated = ProfileUpdate(file, section, key, value);
    if (!ProfileEntryValid(section, key, value)) {
        Check(updated == file, "an invalid entry leaves the text alone");
        return;
    }

    const std::string expected(value.substr(0, kProfileMaxValue));
    Check(ProfileLookup(updated, section, key) == expected, "the written value reads back");
    Check(ProfileLookup(updated, Upper(section), Upper(key)) == expected,
          "names match without regard to case");
    Check(ProfileUpdate(updated, section, key, value) == updated, "writing again changes nothing");

    // A run of writes to one section, each looking from where the last found
    // it, gives what each write gives alone.
    std::string run(file);
    std::size_t sectionAt = std::string::npos;
    ProfileUpdateInPlace(run, section, key, value, sectionAt);
    Check(run == updated, "an update in place is the update");
    const std::string other = std::string(Trim(key)) + "2";
    ProfileUpdateInPlace(run, section, other, value, sectionAt);
    Check(run == ProfileUpdate(updated, section, other, value),
          "a second write to the section, from where the first found it, is the write alone");

    // One contiguous change: an insertion when the key was missing, else a
    // replacement within one line.
    std::size_t prefix = 0;
    while (prefix < file.size() && prefix < updated.size() && file[prefix] == updated[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < file.size() - prefix && suffix < updated.size() - prefix &&
           file[file.size() - 1 - suffix] == updated[updated.size() - 1 - suffix])
        ++suffix;
    const std::string_view removed = file.substr(prefix, file.size() - prefix - suffix);
    if (!before)
        Check(removed.empty(), "a new key only inserts");
    else
        Check(removed.find('\n') == std::string_view::npos &&
                  std::string_view(updated)
                          .substr(prefix, updated.size() - prefix - suffix)
                          .find('\n') == std::string_view::npos,
              "a changed key stays on its line");

    const std::size_t lf = file.find('\n');
    if (lf != std::string_view::npos && lf > 0 && file[lf - 1] == '\r')
        Check(BareLineFeeds(updated) == BareLineFeeds(file), "a CRLF file gets CRLF lines");

    std::vector<std::string> sections{std::string(section), "S", "A"};
    std::vector<std::string> keys{std::string(key), "k", "x"};
    Candidates(file, sections, keys);
    for (const std::string& s : sections)
        for (const std::string& k : keys)
            if (!(SameName(s, section) && SameName(k, key)))
                Check(ProfileLookup(file, s, k) == ProfileLookup(updated, s, k),
                      "every other value stays as it was");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    std::size_t begin = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t nul = i < 3 ? input.find('\0', begin) : std::string_view::npos;
        const std::size_t end = nul == std::string_view::npos ? input.size() : nul;
        parts[i] = input.substr(std::min(begin, input.size()), end - std::min(begin, end));
        begin = end == input.size() ? end : end + 1;
    }
    CheckInt(input.substr(0, 64));
    CheckInt(parts[3]);
    CheckProfile(parts[0], parts[1], parts[2], parts[3]);
    return 0;
}
