#pragma once

#include <QFont>

// The font the forms are designed in ("MS Sans Serif" in their definitions),
// at `pixelHeight` pixels. That face does not exist here; of the sans-serif
// faces Debian installs, Liberation Sans (Arial's widths) comes closest to its
// widths at the forms' small sizes, so texts keep to the forms' positions.
// Found through fontconfig, with DejaVu Sans where it is not installed.
QFont FormFont(int pixelHeight, bool bold = false);
