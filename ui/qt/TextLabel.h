// A label of one line of text, kept as placed glyphs and repainted only where a new text differs.
#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QWidget>

#include <vector>

namespace zendrel {

// QLabel would lay its text out again at every repaint and ask its parent for a new layout at
// every new text; a clock's label needs neither. The text is kept as glyphs at their places:
// a date-time is placed from a table of its characters' glyphs, with no shaping, and a new text
// repaints from the first character that differs, so a tick redraws a digit or two.
// Drawn in the widget's font and WindowText colour, baseline at the font's ascent, on its
// Window colour (the parent's, unless set): the same pixels as a plain drawing of the text.
class TTextLabel : public QWidget {
public:
    TTextLabel(const QString& text, QWidget* parent);

    const QString& text() const { return text_; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Glyphs of one font at their pen positions on the baseline, x from the label's left edge.
    struct TRun {
        QRawFont Font;
        std::vector<quint32> Glyphs;
        std::vector<QPointF> Positions;
    };
    // The glyph and advance of a character that shapes the same alone as beside any other.
    struct TPlainCharacter {
        QChar Character;
        quint32 Glyph;
        qreal Advance;
    };

    void FontChanged();
    // Places the text from the table when it holds every character; false otherwise.
    bool PlacePlain();
    // Places the text through the full shaper: any script, fallback fonts, kerning.
    void Shape();
    // The x where the character at INDEX starts in a plain text's placing.
    qreal PlainX(std::size_t index) const;

    QString text_;
    std::vector<TRun> runs_;
    bool plain_ = false;  // placed from the table: one run, one glyph per character
    qreal width_ = 0;
    std::vector<TPlainCharacter> plainCharacters_;
    int overhang_ = 1;  // how far a glyph's ink may reach past its advance
    QGlyphRun painted_;  // reused for each paint's glyphs
};

}  // namespace zendrel
