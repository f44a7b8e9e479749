#include "text/profile_text.h"

#include "text/asciitext.h"

#include <algorithm>
#include <cstring>

namespace {

// Blanks within a line; CR and LF end lines and are never part of one.
constexpr bool IsBlank(char c) {
    return c != '\r' && c != '\n' && IsAsciiSpace(c);
}

std::string_view Trim(std::string_view s) {
    return TrimIf(s, IsBlank);
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool EnclosedInQuotes(std::string_view s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

struct Line {
    std::size_t begin = 0;      // first byte
    std::size_t contentEnd = 0; // where the line break begins
    std::size_t end = 0;        // after the line break
    bool HasBreak() const { return end > contentEnd; }
};

// Where the first line begins: a byte-order mark from an editor that saves
// UTF-8 with one belongs to no line. Taken as part of the first one, it would
// hide a section header there and every key under it.
std::size_t TextBegin(std::string_view text) {
    return text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark
               ? kUtf8ByteOrderMark.size()
               : 0;
}

// The lines of a text, one at a time, without copying or storing them, so
// that a search costs one pass over the text whatever its size. A line ends
// at CR LF, at a lone LF or at a lone CR.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : text_(text), pos_(TextBegin(text)) {}

    // Goes on from `pos`, where a line begins, at or after the current
    // position: what is known of the breaks ahead is kept.
    void SkipTo(std::size_t pos) { pos_ = pos; }

    bool Next(Line& line) {
        if (pos_ >= text_.size())
            return false;
        const std::size_t brk = std::min(Following('\n', nextLf_), Following('\r', nextCr_));
        line.begin = pos_;
        if (brk == std::string_view::npos) {
            line.contentEnd = line.end = text_.size();
        } else {
            line.contentEnd = brk;
            line.end = brk + 1;
            if (line.end < text_.size() && text_[brk] == '\r' && text_[line.end] == '\n')
                ++line.end;
        }
        pos_ = line.end;
        return true;
    }

private:
    // The next `c` at or after the current position. Each kind of break is
    // searched for once and the answer kept until the scan passes it; a file
    // without any CR is then searched for one only once.
    std::size_t Following(char c, std::size_t& cached) const {
        if (cached == kUnknown || (cached != std::string_view::npos && cached < pos_)) {
            const void* found = std::memchr(text_.data() + pos_, c, text_.size() - pos_);
            cached = found
                         ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data())
                         : std::string_view::npos;
        }
        return cached;
    }

    static constexpr std::size_t kUnknown = std::string_view::npos - 1;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t nextLf_ = kUnknown;
    std::size_t nextCr_ = kUnknown;
};

// The text of a line without its break, from its first non-blank byte.
std::string_view Content(std::string_view text, const Line& line) {
    std::size_t first = line.begin;
    while (first < line.contentEnd && IsBlank(text[first]))
        ++first;
    return text.substr(first, line.contentEnd - first);
}

// The name of a section line: the text between "[" and the first "]" after
// it. Nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view content) {
    if (content.empty() || content.front() != '[')
        return std::nullopt;
    const std::size_t close = content.find(']', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(content.substr(1, close - 1));
}

struct KeyLine {
    std::string_view name;
    std::size_t valueBegin = 0; // in the whole text: the first byte after the "="
};

// A key line inside a section: the name before the first "=". Nothing for a
// comment, a blank line or a line without "=" or without a name.
std::optional<KeyLine> AsKey(std::string_view text, const Line& line) {
    const std::string_view content = Content(text, line);
    if (content.empty() || content.front() == ';')
        return std::nullopt;
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = Trim(content.substr(0, eq));
    if (name.empty())
        return std::nullopt;
    return KeyLine{name, static_cast<std::size_t>(content.data() - text.data()) + eq + 1};
}

// Where the first section named `section` is, and in it the first key named
// `key` or, when it has none, its last key of any name. The scan ends as soon
// as that is known.
struct Found {
    std::optional<Line> section;
    std::optional<Line> key;
    std::size_t valueBegin = 0;
    std::optional<Line> lastKey;
};

// The line of the first header of the section named `section`. Before it only
// header lines matter, and a header begins with a "[": the search goes from
// one "[" to the next, and looks at a line only where one begins it, so that
// the lines of other sections, however many, cost no more than the search.
std::optional<Line> FindSection(std::string_view text, std::string_view section,
                                LineScanner& lines, std::size_t from) {
    const std::size_t begin = TextBegin(text);
    from = std::max(from, begin);
    for (;;) {
        const void* found = std::memchr(text.data() + from, '[', text.size() - from);
        if (!found)
            return std::nullopt;
        const auto open = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t lineBegin = open;
        while (lineBegin > begin && IsBlank(text[lineBegin - 1]))
            --lineBegin;
        if (lineBegin > begin && text[lineBegin - 1] != '\n' && text[lineBegin - 1] != '\r') {
            from = open + 1;
            continue;
        }
        Line line;
        lines.SkipTo(lineBegin);
        lines.Next(line);
        const auto name = SectionName(Content(text, line));
        if (name && EqualsIgnoringAsciiCase(*name, section))
            return line;
        from = line.end;
    }
}

// `from`: no header of the section begins before it.
Found Find(std::string_view text, std::string_view section, std::string_view key,
           std::size_t from = 0) {
    Found found;
    LineScanner lines(text);
    found.section = FindSection(text, section, lines, from);
    if (!found.section)
        return found;
    Line line;
    while (lines.Next(line)) {
        if (SectionName(Content(text, line)))
            break;
        const auto entry = AsKey(text, line);
        if (!entry)
            continue;
        found.lastKey = line;
        if (EqualsIgnoringAsciiCase(entry->name, key)) {
            found.key = line;
            found.valueBegin = entry->valueBegin;
            break;
        }
    }
    return found;
}

// The break that new lines get: CR LF where the file's first LF has a CR
// before it, LF where it has not, CR in a file of CR-only lines, LF in a file
// without any.
std::string_view LineEnding(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf != std::string_view::npos)
        return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    return text.find('\r') != std::string_view::npos ? "\r" : "\n";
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

// A line break, or a NUL, which ends a value as the caller reads it.
bool HasBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

std::optional<std::string> ProfileLookup(std::string_view fileText, std::string_view section,
                                         std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty())
        return std::nullopt;
    const Found found = Find(fileText, section, key);
    if (!found.key)
        return std::nullopt;
    std::string_view value =
        fileText.substr(found.valueBegin, found.key->contentEnd - found.valueBegin);
    // The value comes back as a NUL-terminated string: a caller sees it end
    // at the first NUL.
    value = Trim(value.substr(0, value.find('\0')));
    if (EnclosedInQuotes(value))
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kProfileMaxValue));
}

bool ProfileEntryValid(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    return !section.empty() && !key.empty() && !HasBreakOrNul(section) && !HasBreakOrNul(key) &&
           !HasBreakOrNul(value) && section.find(']') == std::string_view::npos &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

void ProfileUpdateInPlace(std::string& fileText, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::size_t sectionAt = std::string::npos;
    ProfileUpdateInPlace(fileText, section, key, value, sectionAt);
}

void ProfileUpdateInPlace(std::string& fileText, std::string_view section, std::string_view key,
                          std::string_view value, std::size_t& sectionAt) {
    if (!ProfileEntryValid(section, key, value))
        return;
    section = Trim(section);
    key = Trim(key);
    const std::string encoded = EncodeValue(value);
    const Found found =
        Find(fileText, section, key, sectionAt == std::string::npos ? 0 : sectionAt);
    // An update changes nothing before the section's header, and adds no
    // line that could be taken for a header.
    if (found.section)
        sectionAt = found.section->begin;

    if (found.key) {
        // Keep the key as the file spells it, and the blanks after the "=".
        std::size_t valueStart = found.valueBegin;
        while (valueStart < found.key->contentEnd && IsBlank(fileText[valueStart]))
            ++valueStart;
        fileText.replace(valueStart, found.key->contentEnd - valueStart, encoded);
        return;
    }

    const std::string_view eol = LineEnding(fileText);
    std::string lines;
    lines.reserve(section.size() + key.size() + encoded.size() + 3 * eol.size() + 3);
    if (found.section) {
        const Line& after = found.lastKey.value_or(*found.section);
        if (!after.HasBreak())
            lines.append(eol);
        lines.append(key);
        lines += '=';
        lines.append(encoded);
        lines.append(eol);
        fileText.insert(after.end, lines);
        return;
    }

    // A last line without a break gets one before the new section.
    const std::string_view text = fileText;
    const std::string_view body = text.substr(TextBegin(text));
    if (!body.empty() && body.back() != '\n' && body.back() != '\r')
        lines.append(eol);
    sectionAt = fileText.size() + lines.size();
    lines += '[';
    lines.append(section);
    lines += ']';
    lines.append(eol);
    lines.append(key);
    lines += '=';
    lines.append(encoded);
    lines.append(eol);
    fileText.append(lines);
}

std::string ProfileUpdate(std::string_view fileText, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::string text(fileText);
    ProfileUpdateInPlace(text, section, key, value);
    return text;
}
