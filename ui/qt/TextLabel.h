// A label of one line of text, kept as placed glyphs and repainted only where a new text differs.
#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace zendrel {

// QLabel would lay its text out again at every repaint and ask its parent for a new layout at
// every new text; a clock's label needs neither. The text is kept as glyphs at their places:
// a date-time is placed from a table of its characters' glyphs, with no shaping, and a new text
// repaints from the first character that differs, so a tick redraws a digit or two.
// Drawn in the widget's font and WindowText colour, baseline at the font's ascent, on its
// Window colour (the parent's, unless set): the same pixels as a plain drawing of the text.
// To assistive technology it is static text named by its text, as a QLabel is, and offers that
// text through the text interface.
class TTextLabel : public QWidget {
public:
    TTextLabel(const QString& text, QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    // What the label's accessible description says, worked out each time it is read; none when
    // not given.
    void setDescription(std::function<QString()> describe) { describe_ = std::move(describe); }
    QString description() const { return describe_ ? describe_() : QString(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The glyph and advance of a character that shapes the same alone as beside any other, and
    // how far its ink reaches either side of its pen position.
    struct TPlainCharacter {
        QChar Character;
        quint32 Glyph;
        qreal Advance;
        qreal InkLeft, InkRight;
    };

    // Glyphs of one font at their pen positions on the baseline, x from the label's left edge.
    struct TRun {
        QRawFont Font;
        std::vector<quint32> Glyphs;
        std::vector<QPointF> Positions;
        std::vector<const TPlainCharacter*> Plain;  // each glyph's character, in a plain text
    };

    void FontChanged();
    // Places the text from the table when it holds every character; false otherwise.
    bool PlacePlain();
    // Places the text through the full shaper: any script, fallback fonts, kerning.
    void Shape();
    // The columns that the ink of a plain text's characters from FIRST on covers, as left/right.
    std::pair<qreal, qreal> InkFrom(std::size_t first) const;

    QString text_;
    std::vector<TRun> runs_;
    bool plain_ = false;  // placed from the table: one run, one glyph per character
    qreal width_ = 0;
    std::vector<TPlainCharacter> plainCharacters_;
    QGlyphRun painted_;  // reused for each paint's glyphs
    std::function<QString()> describe_;
};

}  // namespace zendrel
