#pragma once
// The freedesktop launcher that starts Estampor from the user's desktop folder.

#include <QString>
#include <QStringList>

namespace estampor {

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped inside
// them, '%' doubled (field codes), then escaped once more as a string value ("\\", "\n"...).
QString QuoteExecArgument(const QString& argument);

// A string value of a desktop entry: backslash, newline, tab and carriage return escaped, and a
// leading blank written as "\s".
QString EscapeDesktopValue(const QString& value);

// The reverse-DNS name of the program's desktop entry and of its icon in the icon theme.
QString ApplicationId();

// Where an install puts the program: <install prefix>/bin/estampor, then the Debian package's
// /usr/bin/estampor.
QStringList InstalledProgramPaths();

// True when `path` lies inside a CMake build folder (a folder above it holds CMakeCache.txt).
bool InsideBuildFolder(const QString& path);

// What a launcher starts and shows.
struct LauncherTarget {
    QString program;
    QString icon; // a theme icon's name or an icon file's absolute path
};

// The launcher of the running program `running`. An installed program (not inside a build
// folder) is started from where it runs. A program inside a build folder, which goes away with
// the next clean, gives way to the first installed copy of `installed` that exists.
// The icon is the theme's `ApplicationId()`, found in every folder of `dataFolders`
// ($XDG_DATA_DIRS); a program installed under another prefix names the icon file installed
// beside it (<prefix>/share/icons/hicolor/scalable/apps/<id>.svg) by its path.
LauncherTarget ChooseLauncherTarget(const QString& running, const QStringList& installed,
                                    const QStringList& dataFolders);

// The text of Estampor.desktop: Type=Application, Name=Estampor, Exec=<program>,
// Path=<folder of the program, with its final '/'>, Icon=<icon>.
QString DesktopEntryText(const QString& programPath, const QString& icon = ApplicationId());

// Writes <desktopFolder>/Estampor.desktop through the safe write, executable, replacing any
// launcher of that name. Returns the launcher's path. Throws std::runtime_error on failure.
QString WriteDesktopLauncher(const QString& desktopFolder, const QString& programPath,
                             const QString& icon = ApplicationId());

} // namespace estampor
