#include "paint/glyphcache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {

struct LaidOutLine {
    QList<QGlyphRun> runs;
    qreal width = 0;
};

LaidOutLine LayOutLine(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return {layout.glyphRuns(), line.naturalTextWidth()};
}

// What the pair test cannot see: decorations drawn along the line and
// spacing added to words or letters.
bool PlainFont(const QFont& font) {
    return !font.underline() && !font.overline() && !font.strikeOut() &&
           font.letterSpacing() == 0 && font.wordSpacing() == 0 &&
           font.capitalization() == QFont::MixedCase;
}

} // namespace

void TGlyphCache::SetFont(const QFont& font) {
    if (fontSet_ && font == font_)
        return;
    font_ = font;
    fontSet_ = true;
    rawFont_ = QRawFont();
    glyphs_.fill(Glyph{});
    kerning_.clear();
    digitPairsShaped_ = false;
}

const TGlyphCache::Glyph& TGlyphCache::GlyphOf(char16_t c) {
    Glyph& glyph = glyphs_[c - kFirst];
    if (glyph.known)
        return glyph;
    glyph.known = true;
    if (!PlainFont(font_))
        return glyph;
    const LaidOutLine line = LayOutLine(QString(QChar(c)), font_);
    if (line.runs.size() != 1 || line.runs[0].glyphIndexes().size() != 1)
        return glyph;
    // All glyphs of one run come from one font; a character the font lacks
    // is drawn from a fallback and shaped as usual.
    if (!rawFont_.isValid())
        rawFont_ = line.runs[0].rawFont();
    else if (!(line.runs[0].rawFont() == rawFont_))
        return glyph;
    glyph.usable = true;
    glyph.index = line.runs[0].glyphIndexes()[0];
    glyph.advance = line.width;
    const QRectF ink = rawFont_.boundingRect(glyph.index);
    glyph.inkLeft = ink.left();
    glyph.inkRight = ink.right();
    return glyph;
}

std::optional<qreal> TGlyphCache::Kerning(char16_t left, char16_t right) {
    const quint32 key = quint32(left) << 16 | right;
    const auto found = kerning_.constFind(key);
    if (found != kerning_.cend())
        return *found;
    // A monitor's figures are digits, and a new pair of them turns up now
    // and then for minutes, each shaped at a tick's cost with cold caches:
    // the hundred are shaped together at the first.
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (digit(left) && digit(right) && !digitPairsShaped_) {
        digitPairsShaped_ = true;
        for (char16_t a = u'0'; a <= u'9'; ++a)
            for (char16_t b = u'0'; b <= u'9'; ++b)
                Kerning(a, b);
        return kerning_.value(key);
    }
    std::optional<qreal> kerning;
    const Glyph& a = GlyphOf(left);
    const Glyph& b = GlyphOf(right);
    if (a.usable && b.usable) {
        const LaidOutLine line = LayOutLine(QString(QChar(left)) + QChar(right), font_);
        if (line.runs.size() == 1 && line.runs[0].rawFont() == rawFont_ &&
            line.runs[0].glyphIndexes() == QList<quint32>{a.index, b.index}) {
            const QList<QPointF> at = line.runs[0].positions();
            const qreal spacing = line.width - a.advance - b.advance;
            // The right glyph must stand where the left one's advance and the
            // spacing put it, on the same baseline: nothing else moved.
            if (at[1].y() == at[0].y() && at[1].x() - at[0].x() == a.advance + spacing)
                kerning = spacing;
        }
    }
    kerning_.insert(key, kerning);
    return kerning;
}

bool TGlyphCache::LayOut(QStringView text, Line& line) {
    line.indexes.clear();
    line.positions.clear();
    line.inkLefts.clear();
    line.inkRights.clear();
    line.width = 0;
    if (!fontSet_ || text.isEmpty())
        return false;
    // A line kept from a text before keeps its room; a new one takes it once.
    line.indexes.reserve(text.size());
    line.positions.reserve(text.size());
    line.inkLefts.reserve(text.size());
    line.inkRights.reserve(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const Glyph* glyph = c < kFirst || c > kLast ? nullptr : &GlyphOf(c);
        std::optional<qreal> kerning = 0;
        if (glyph && glyph->usable && i > 0)
            kerning = Kerning(text[i - 1].unicode(), c);
        if (!glyph || !glyph->usable || !kerning) {
            line.indexes.clear();
            line.positions.clear();
            line.inkLefts.clear();
            line.inkRights.clear();
            return false;
        }
        x += *kerning;
        line.indexes.append(glyph->index);
        line.positions.append(QPointF(x, 0));
        line.inkLefts.append(glyph->inkLeft);
        line.inkRights.append(glyph->inkRight);
        x += glyph->advance;
    }
    line.width = x;
    line.font = rawFont_;
    return true;
}

std::optional<qreal> TGlyphCache::Width(QStringView text) {
    if (!LayOut(text, line_))
        return std::nullopt;
    return line_.width;
}

void TGlyphCache::Draw(QPainter& painter, QPointF baseline, const Line& line,
                       const QRectF& within) {
    qsizetype first = 0;
    qsizetype end = line.indexes.size();
    if (end > 0) {
        const qreal left = within.left() - baseline.x() - kInkSlack;
        const qreal right = within.right() - baseline.x() + kInkSlack;
        while (first < end &&
               line.positions[first].x() + std::max<qreal>(line.inkRights[first], 0) < left)
            ++first;
        while (end > first &&
               line.positions[end - 1].x() + std::min<qreal>(line.inkLefts[end - 1], 0) > right)
            --end;
    }
    if (first == end)
        return;
    QGlyphRun run;
    run.setRawFont(line.font);
    run.setRawData(line.indexes.constData() + first, line.positions.constData() + first,
                   static_cast<int>(end - first));
    painter.drawGlyphRun(baseline, run);
}

qreal TGlyphCache::SameLeftOf(const Line& was, const Line& is) {
    // The glyphs before the first that differs, in glyph or place, are the
    // same in both; every pixel the others colour lies right of their
    // leftmost ink, give or take what antialiasing and hinting add.
    const qsizetype common = std::min(was.indexes.size(), is.indexes.size());
    qsizetype first = 0;
    while (first < common && was.indexes[first] == is.indexes[first] &&
           was.positions[first] == is.positions[first])
        ++first;
    if (first == was.indexes.size() && first == is.indexes.size())
        return std::numeric_limits<qreal>::infinity();
    qreal left = std::numeric_limits<qreal>::infinity();
    for (const Line* line : {&was, &is})
        for (qsizetype k = first; k < line->indexes.size(); ++k)
            left = std::min(left, line->positions[k].x() + std::min<qreal>(line->inkLefts[k], 0));
    return left - kInkSlack;
}
