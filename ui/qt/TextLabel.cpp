// A label of one line of text, kept as placed glyphs and repainted only where a new text differs.
#include "ui/qt/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zendrel {

namespace {

// The characters of a date-time, placed without the shaper when the face allows it.
constexpr char16_t DateTimeCharacters[] = u"0123456789/: ";

// The text's glyph runs as the shaper places them on one line, baseline at y 0.
QList<QGlyphRun> ShapedRuns(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) position.ry() -= line.ascent();
        run.setPositions(positions);
    }
    return runs;
}

}  // namespace

TTextLabel::TTextLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    // It fills its own background, so that a repaint does not paint the parent's first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FontChanged();
}

void TTextLabel::FontChanged() {
    const QFontMetrics metrics = fontMetrics();
    overhang_ = std::max({1, -metrics.minLeftBearing(), -metrics.minRightBearing()});

    // A character goes in the table only when the shaper, given every pair of the candidates
    // side by side, places it exactly as its own advance does: no kerning, no ligature.
    plainCharacters_.clear();
    const QRawFont raw = QRawFont::fromFont(font());
    const QString candidates = QString::fromUtf16(DateTimeCharacters);
    QString pairs;
    for (const QChar first : candidates)
        for (const QChar second : candidates) pairs.append(first).append(second);
    const QList<quint32> glyphs = raw.glyphIndexesForString(pairs);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    const QList<QGlyphRun> shaped = ShapedRuns(pairs, font());
    bool same = glyphs.size() == pairs.size() && shaped.size() == 1 && shaped[0].glyphIndexes() == glyphs;
    if (same) {
        const QList<QPointF> positions = shaped[0].positions();
        qreal x = 0;
        for (qsizetype i = 0; same && i < positions.size(); x += advances[i].x(), ++i)
            same = positions[i] == QPointF(x, 0);
    }
    if (same)
        for (qsizetype i = 0; i < candidates.size(); ++i)
            plainCharacters_.push_back({candidates[i], glyphs[i * candidates.size() * 2], advances[i * candidates.size() * 2].x()});
    if (!PlacePlain()) Shape();
}

bool TTextLabel::PlacePlain() {
    if (plainCharacters_.empty()) return false;
    if (runs_.size() != 1 || !plain_) runs_.assign(1, TRun{QRawFont::fromFont(font()), {}, {}});
    TRun& run = runs_.front();
    run.Glyphs.clear();
    run.Positions.clear();
    qreal x = 0;
    for (const QChar character : text_) {
        const auto found = std::find_if(plainCharacters_.begin(), plainCharacters_.end(),
                                        [character](const TPlainCharacter& plain) { return plain.Character == character; });
        if (found == plainCharacters_.end()) {
            plain_ = false;
            return false;
        }
        run.Glyphs.push_back(found->Glyph);
        run.Positions.emplace_back(x, 0);
        x += found->Advance;
    }
    plain_ = true;
    width_ = x;
    return true;
}

void TTextLabel::Shape() {
    plain_ = false;
    runs_.clear();
    width_ = 0;
    for (const QGlyphRun& shaped : ShapedRuns(text_, font())) {
        const QList<quint32> glyphs = shaped.glyphIndexes();
        const QList<QPointF> positions = shaped.positions();
        runs_.push_back({shaped.rawFont(), {glyphs.begin(), glyphs.end()}, {positions.begin(), positions.end()}});
        width_ = std::max(width_, shaped.boundingRect().right());
    }
}

qreal TTextLabel::PlainX(std::size_t index) const {
    const std::vector<QPointF>& positions = runs_.front().Positions;
    return index < positions.size() ? positions[index].x() : width_;
}

void TTextLabel::setText(const QString& text) {
    if (text == text_) return;
    const bool wasPlain = plain_;
    const auto index = static_cast<std::size_t>(
        std::mismatch(text_.begin(), text_.end(), text.begin(), text.end()).first - text_.begin());
    const qreal oldX = wasPlain ? PlainX(index) : 0, oldWidth = width_;
    text_ = text;
    if (!PlacePlain()) Shape();
    if (!wasPlain || !plain_) {
        update();
        return;
    }
    // From the first character that differs, its ink reaching a little either side, to the
    // end of the longer text.
    const int left = std::max(0, static_cast<int>(std::floor(std::min(oldX, PlainX(index)))) - overhang_);
    const int right = std::min(width(), static_cast<int>(std::ceil(std::max(oldWidth, width_))) + overhang_);
    if (right > left) update(left, 0, right - left, height());
}

void TTextLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    const QPointF baseline(0, fontMetrics().ascent());
    // Only the glyphs whose ink may reach the repainted strip: a tick draws one or two.
    const qreal left = event->rect().left() - overhang_, right = event->rect().right() + 1 + overhang_;
    for (const TRun& run : runs_) {
        std::size_t first = 0, last = run.Glyphs.size();
        if (plain_) {
            while (first < last && PlainX(first + 1) < left) ++first;
            while (last > first && run.Positions[last - 1].x() > right) --last;
        }
        if (first == last) continue;
        painted_.setRawFont(run.Font);
        painted_.setRawData(run.Glyphs.data() + first, run.Positions.data() + first, static_cast<int>(last - first));
        painter.drawGlyphRun(baseline, painted_);
    }
}

void TTextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        FontChanged();
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace zendrel
