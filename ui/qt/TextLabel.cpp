// A label of one line of text, kept as placed glyphs and repainted only where a new text differs.
#include "ui/qt/TextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// What a screen reader finds of a label: static text whose name is the text it shows now, and
// that text through the text interface too, which screen readers read afresh each time (a name
// they may keep from their first read). Read only: no caret, no selection.
class TTextLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TTextLabelAccessible(TTextLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return Label().text();
        case QAccessible::Description: return Label().description();
        default: return QAccessibleWidget::text(t);
        }
    }

    QString text(int startOffset, int endOffset) const override {
        const QString& shown = Label().text();
        const int start = std::clamp(startOffset, 0, static_cast<int>(shown.size()));
        const int end = endOffset < 0 ? static_cast<int>(shown.size())
                                      : std::clamp(endOffset, start, static_cast<int>(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Label().text().size()); }

    QRect characterRect(int offset) const override {
        const QString& shown = Label().text();
        if (offset < 0 || offset >= shown.size()) return {};
        const QFontMetricsF metrics(Label().font());
        const qreal left = metrics.horizontalAdvance(shown.left(offset));
        const qreal right = metrics.horizontalAdvance(shown.left(offset + 1));
        const QPoint origin = Label().mapToGlobal(QPoint(static_cast<int>(left), 0));
        return {origin, QSize(std::max(1, static_cast<int>(std::ceil(right - left))), Label().height())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Label().mapFromGlobal(point);
        if (!Label().rect().contains(local)) return -1;
        const QString& shown = Label().text();
        const QFontMetricsF metrics(Label().font());
        for (int i = 0; i < shown.size(); ++i)
            if (metrics.horizontalAdvance(shown.left(i + 1)) > local.x()) return i;
        return -1;
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    const TTextLabel& Label() const { return *static_cast<const TTextLabel*>(widget()); }
};

QAccessibleInterface* TextLabelAccessible(const QString&, QObject* object) {
    auto* label = dynamic_cast<TTextLabel*>(object);
    return label ? new TTextLabelAccessible(label) : nullptr;
}

}  // namespace

TTextLabel::TTextLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    static const bool accessible = [] {
        QAccessible::installFactory(TextLabelAccessible);
        return true;
    }();
    (void)accessible;
    // It fills its own background, so that a repaint does not paint the parent's first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FontChanged();
}

void TTextLabel::FontChanged() {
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
    for (qsizetype i = 0; same && i < candidates.size(); ++i) {
        const quint32 glyph = glyphs[i * candidates.size() * 2];
        const QRectF ink = raw.boundingRect(glyph);
        plainCharacters_.push_back(
            {candidates[i], glyph, advances[i * candidates.size() * 2].x(), ink.left(), ink.right()});
    }
    runs_.clear();  // placed in the old face
    plain_ = false;
    if (!PlacePlain()) Shape();
}

bool TTextLabel::PlacePlain() {
    if (plainCharacters_.empty()) return false;
    if (runs_.size() != 1 || !plain_) runs_.assign(1, TRun{QRawFont::fromFont(font()), {}, {}, {}});
    TRun& run = runs_.front();
    run.Glyphs.clear();
    run.Positions.clear();
    run.Plain.clear();
    qreal x = 0;
    for (const QChar character : text_) {
        const auto found =
            std::find_if(plainCharacters_.begin(), plainCharacters_.end(),
                         [character](const TPlainCharacter& plain) { return plain.Character == character; });
        if (found == plainCharacters_.end()) {
            plain_ = false;
            return false;
        }
        run.Glyphs.push_back(found->Glyph);
        run.Positions.emplace_back(x, 0);
        run.Plain.push_back(&*found);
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
        runs_.push_back({shaped.rawFont(), {glyphs.begin(), glyphs.end()}, {positions.begin(), positions.end()}, {}});
        width_ = std::max(width_, shaped.boundingRect().right());
    }
}

std::pair<qreal, qreal> TTextLabel::InkFrom(std::size_t first) const {
    const TRun& run = runs_.front();
    qreal left = width_, right = 0;
    for (std::size_t i = first; i < run.Glyphs.size(); ++i) {
        left = std::min(left, run.Positions[i].x() + run.Plain[i]->InkLeft);
        right = std::max(right, run.Positions[i].x() + run.Plain[i]->InkRight);
    }
    return {left, right};
}

void TTextLabel::setText(const QString& text) {
    if (text == text_) return;
    const bool wasPlain = plain_;
    const auto index = static_cast<std::size_t>(
        std::mismatch(text_.begin(), text_.end(), text.begin(), text.end()).first - text_.begin());
    const auto oldInk = wasPlain ? InkFrom(index) : std::pair<qreal, qreal>{};
    text_ = text;
    if (!PlacePlain()) Shape();
    if (!wasPlain || !plain_) {
        repaint();
        return;
    }
    // Where the ink of the old or the new characters from the first that differs lies, and a
    // pixel either side for the antialiased edge. Painted at once: no event to wait for.
    const auto newInk = InkFrom(index);
    const int left = std::max(0, static_cast<int>(std::floor(std::min(oldInk.first, newInk.first))) - 1);
    const int right = std::min(width(), static_cast<int>(std::ceil(std::max(oldInk.second, newInk.second))) + 1);
    if (right > left) repaint(left, 0, right - left, height());
}

void TTextLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    const QPointF baseline(0, fontMetrics().ascent());
    // Only the glyphs whose ink reaches the repainted strip (a pixel's margin for the antialiased
    // edge): a tick draws one. A shaped text is drawn whole.
    const qreal left = event->rect().left() - 1, right = event->rect().right() + 2;
    const auto reaches = [&](const TRun& run, std::size_t i) {
        const qreal x = run.Positions[i].x();
        return x + run.Plain[i]->InkRight > left && x + run.Plain[i]->InkLeft < right;
    };
    for (const TRun& run : runs_) {
        std::size_t first = 0, last = run.Glyphs.size();
        if (plain_) {
            while (first < last && !reaches(run, first)) ++first;
            while (last > first && !reaches(run, last - 1)) --last;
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
