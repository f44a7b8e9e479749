#include "chart/glyphcache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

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
    return glyph;
}

std::optional<qreal> TGlyphCache::Kerning(char16_t left, char16_t right) {
    const quint32 key = quint32(left) << 16 | right;
    const auto found = kerning_.constFind(key);
    if (found != kerning_.cend())
        return *found;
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

bool TGlyphCache::Compose(QStringView text) {
    indexes_.clear();
    positions_.clear();
    width_ = 0;
    if (!fontSet_ || text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < kFirst || c > kLast)
            return false;
        const Glyph& glyph = GlyphOf(c);
        if (!glyph.usable)
            return false;
        if (i > 0) {
            const std::optional<qreal> kerning = Kerning(text[i - 1].unicode(), c);
            if (!kerning)
                return false;
            width_ += *kerning;
        }
        indexes_.append(glyph.index);
        positions_.append(QPointF(width_, 0));
        width_ += glyph.advance;
    }
    return true;
}

std::optional<qreal> TGlyphCache::Width(QStringView text) {
    if (!Compose(text))
        return std::nullopt;
    return width_;
}

bool TGlyphCache::Draw(QPainter& painter, QPointF baseline, QStringView text) {
    if (!Compose(text))
        return false;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(indexes_);
    run.setPositions(positions_);
    painter.drawGlyphRun(baseline, run);
    return true;
}
