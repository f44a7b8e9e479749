#include "text/profile_text.h"

#include <vector>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool EnclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

enum class Kind { Other, Section, Key };

struct Line {
    std::size_t begin = 0;      // first byte
    std::size_t contentEnd = 0; // end of the text, before CR LF, LF or a final CR
    std::size_t end = 0;        // after the line break
    Kind kind = Kind::Other;
    std::string_view name;      // section or key name, trimmed
    std::size_t valueBegin = 0; // for a key: first byte after the "="
};

Line Classify(std::string_view text, std::size_t begin, std::size_t contentEnd, std::size_t end) {
    Line line{begin, contentEnd, end, Kind::Other, {}, 0};
    const std::string_view content = text.substr(begin, contentEnd - begin);
    std::size_t first = 0;
    while (first < content.size() && IsBlank(content[first]))
        ++first;
    if (first == content.size() || content[first] == ';')
        return line;
    if (content[first] == '[') {
        const std::size_t close = content.find(']', first + 1);
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = Trim(content.substr(first + 1, close - first - 1));
            return line;
        }
    }
    const std::size_t eq = content.find('=', first);
    if (eq == std::string_view::npos)
        return line;
    const std::string_view name = Trim(content.substr(first, eq - first));
    if (name.empty())
        return line;
    line.kind = Kind::Key;
    line.name = name;
    line.valueBegin = begin + eq + 1;
    return line;
}

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t contentEnd = lf == std::string_view::npos ? text.size() : lf;
        if (contentEnd > begin && text[contentEnd - 1] == '\r')
            --contentEnd;
        lines.push_back(Classify(text, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

// Where the first section named `section` is, and in it the first key named
// `key` and the last key of any name.
struct Found {
    std::optional<std::size_t> section;
    std::optional<std::size_t> key;
    std::optional<std::size_t> lastKey;
};

Found Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Found found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Kind::Section) {
            if (found.section)
                break;
            if (NamesEqual(line.name, section))
                found.section = i;
        } else if (found.section && line.kind == Kind::Key) {
            found.lastKey = i;
            if (!found.key && NamesEqual(line.name, key))
                found.key = i;
        }
    }
    return found;
}

std::string_view LineEnding(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r')
        return "\r\n";
    return "\n";
}

// What a line without a break needs before another line can follow it. A
// final lone CR is completed to CR LF, so it does not end up inside the text.
std::string_view BreakAfter(std::string_view text, const Line& line, std::string_view eol) {
    if (line.end > line.contentEnd && text[line.end - 1] == '\n')
        return {};
    if (line.end > line.contentEnd)
        return "\n";
    return eol;
}

std::string EncodeValue(std::string_view value) {
    const bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                                EnclosedInQuotes(value));
    if (!needsQuotes)
        return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

bool HasBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::optional<std::string> ProfileLookup(std::string_view fileText, std::string_view section,
                                         std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty())
        return std::nullopt;
    const std::vector<Line> lines = SplitLines(fileText);
    const Found found = Find(lines, section, key);
    if (!found.key)
        return std::nullopt;
    const Line& line = lines[*found.key];
    std::string_view value =
        Trim(fileText.substr(line.valueBegin, line.contentEnd - line.valueBegin));
    if (EnclosedInQuotes(value))
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kProfileMaxValue));
}

bool ProfileEntryValid(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    return !section.empty() && !key.empty() && !HasBreak(section) && !HasBreak(key) &&
           !HasBreak(value) && section.find(']') == std::string_view::npos &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

std::string ProfileUpdate(std::string_view fileText, std::string_view section, std::string_view key,
                          std::string_view value) {
    if (!ProfileEntryValid(section, key, value))
        return std::string(fileText);
    section = Trim(section);
    key = Trim(key);
    const std::string encoded = EncodeValue(value);
    const std::string_view eol = LineEnding(fileText);
    const std::vector<Line> lines = SplitLines(fileText);
    const Found found = Find(lines, section, key);

    std::string out;
    out.reserve(fileText.size() + section.size() + key.size() + encoded.size() + 8);

    if (found.key) {
        // Keep the key as the file spells it, and the blanks after the "=".
        const Line& line = lines[*found.key];
        std::size_t valueStart = line.valueBegin;
        while (valueStart < line.contentEnd && IsBlank(fileText[valueStart]))
            ++valueStart;
        out.append(fileText.substr(0, valueStart));
        out.append(encoded);
        out.append(fileText.substr(line.contentEnd));
        return out;
    }

    if (found.section) {
        const Line& after = lines[found.lastKey.value_or(*found.section)];
        out.append(fileText.substr(0, after.end));
        out.append(BreakAfter(fileText, after, eol));
        out.append(key);
        out += '=';
        out.append(encoded);
        out.append(eol);
        out.append(fileText.substr(after.end));
        return out;
    }

    out.append(fileText);
    if (!lines.empty())
        out.append(BreakAfter(fileText, lines.back(), eol));
    out += '[';
    out.append(section);
    out += ']';
    out.append(eol);
    out.append(key);
    out += '=';
    out.append(encoded);
    out.append(eol);
    return out;
}
