// Colours kept in the platform's encoding, turned into Qt colours only for painting.
#include "ui/qt/Colors.h"

#include <cstdint>

namespace zendrel {

namespace {

// The palette roles nearest to the platform's system colour indexes.
QPalette::ColorRole RoleOfSystemColor(unsigned index) {
    switch (index) {
    case 5: return QPalette::Base;             // window background
    case 7: return QPalette::WindowText;       // menu text
    case 8: return QPalette::WindowText;       // window text
    case 9: return QPalette::HighlightedText;  // caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 17: return QPalette::PlaceholderText;  // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;     // button highlight
    case 21: return QPalette::Shadow;    // 3D dark shadow
    case 22: return QPalette::Midlight;  // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;
    }
}

}  // namespace

QColor ToQColor(TColor color, const QPalette& palette) {
    const auto bits = static_cast<uint32_t>(color);
    if ((bits >> 24) == 0xFF) return palette.color(QPalette::Active, RoleOfSystemColor(bits & 0xFF));
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(static_cast<uint32_t>(rgb.red()) | static_cast<uint32_t>(rgb.green()) << 8 |
                               static_cast<uint32_t>(rgb.blue()) << 16);
}

}  // namespace zendrel
