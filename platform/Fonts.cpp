/*
 * Builds a font from an ordered list of families: Arial gives Arial, Liberation Sans, Arimo,
 * sans-serif, and Qt takes the earliest one it finds installed.
 */
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace estampor::platform {

QFont FallbackFont(const QString& family) {
    QStringList families{family};
    if (family == QLatin1String("Arial")) {
        families << QStringLiteral("Liberation Sans") << QStringLiteral("Arimo");
    } else {
        families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    families << QStringLiteral("sans-serif");
    QFont font;
    font.setFamilies(families);
    return font;
}

} // namespace estampor::platform
