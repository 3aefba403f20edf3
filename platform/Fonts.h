#pragma once
// The fonts the design names (Arial, MS Sans Serif, Small Fonts) are rarely installed here:
// each is asked for first, then what stands in for it, then the desktop's sans-serif.

#include <QFont>
#include <QString>

namespace estampor::platform {

// A font of `family` with its stand-ins: Arial falls back to its metric twins (Liberation Sans,
// Arimo) so that text measures as designed; the old bitmap fonts fall back to the desktop's
// own font. Size and weight are the caller's.
QFont FallbackFont(const QString& family);

} // namespace estampor::platform
