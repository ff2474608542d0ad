// Colours kept in the platform's encoding, turned into Qt colours only for painting.
#pragma once

#include <QColor>
#include <QPalette>

#include "ui/FormDescription.h"

namespace zendrel {

// A plain 0x00BBGGRR colour, or the palette colour standing in for a system colour.
QColor ToQColor(TColor color, const QPalette& palette);

// The plain colour in the platform's encoding.
TColor FromQColor(const QColor& color);

}  // namespace zendrel
