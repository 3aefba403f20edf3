#pragma once
// The freedesktop launcher that starts Estampor from the user's desktop folder.

#include <QString>

namespace estampor {

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped inside
// them, '%' doubled (field codes), then escaped once more as a string value ("\\", "\n"...).
QString QuoteExecArgument(const QString& argument);

// A string value of a desktop entry: backslash, newline, tab and carriage return escaped, and a
// leading blank written as "\s".
QString EscapeDesktopValue(const QString& value);

// The text of Estampor.desktop: Type=Application, Name=Estampor, Exec=<program>,
// Path=<folder of the program, with its final '/'>.
QString DesktopEntryText(const QString& programPath);

// Writes <desktopFolder>/Estampor.desktop through the safe write, executable, replacing any
// launcher of that name. Returns the launcher's path. Throws std::runtime_error on failure.
QString WriteDesktopLauncher(const QString& desktopFolder, const QString& programPath);

} // namespace estampor
