/*
 * Turns the argument list into a single action and composes the French usage and version texts.
 * One option table feeds both the parser and the usage text, so an entry added there is recognised
 * and listed, but it selects an action only through a branch of its own in ReadCommandLine.
 * Nothing here prints or exits: the caller acts on what is returned.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <array>

namespace estampor {

namespace {

struct OptionText {
    // Spelled without dashes, as QCommandLineOption expects; UsageText adds them for display.
    QStringList names;
    const char* description;
};

// The order of the usage text.
std::array<OptionText, 4> Options() {
    return {{
        {{QStringLiteral("h"), QStringLiteral("help")}, "Affiche cette aide et quitte."},
        {{QStringLiteral("v"), QStringLiteral("version")}, "Affiche la version et quitte."},
        {{QStringLiteral("capture")},
         "Capture l'écran maintenant : la copie déjà lancée le fait, sinon Estampor démarre puis capture."},
        {{QStringLiteral("show")}, "Affiche la fenêtre de la copie déjà lancée, sinon démarre Estampor."},
    }};
}

} // namespace

CommandLine ReadCommandLine(const QStringList& arguments) {
    CommandLine result;
    // With the program's name alone, or an empty list, the default action Run stands.
    if (arguments.size() <= 1) {
        return result;
    }
    QCommandLineParser parser;
    // Makes "-capture" mean "--capture" instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText& option : Options()) {
        parser.addOption(QCommandLineOption(option.names, QString::fromUtf8(option.description)));
    }
    // An unknown option or a plain argument is not an error: such a copy runs beside the first.
    const bool onlyOurs = parser.parse(arguments) && parser.positionalArguments().isEmpty();
    // Help and version are tested without onlyOurs, so "--help extra" still gives Help, while
    // "--capture extra" falls through to RunBeside. The order settles combinations: "--show
    // --capture" gives Capture.
    if (parser.isSet(QStringLiteral("help"))) {
        result.action = CommandLine::Action::Help;
    } else if (parser.isSet(QStringLiteral("version"))) {
        result.action = CommandLine::Action::Version;
    } else if (onlyOurs && parser.isSet(QStringLiteral("capture"))) {
        result.action = CommandLine::Action::Capture;
    } else if (onlyOurs && parser.isSet(QStringLiteral("show"))) {
        result.action = CommandLine::Action::Show;
    } else {
        result.action = CommandLine::Action::RunBeside;
    }
    return result;
}

QString UsageText(const QString& programName) {
    QString text = QStringLiteral("Utilisation : %1 [--capture | --show | --help | --version]\n")
                       .arg(QFileInfo(programName).fileName());
    text +=
        QStringLiteral("Estampor attend dans la zone de notification : un clic droit sur son icône capture "
                       "l'écran, un clic gauche affiche ou masque sa fenêtre.\n\nOptions :\n");
    for (const OptionText& option : Options()) {
        QStringList spelled;
        for (const QString& name : option.names) {
            spelled << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        }
        // The negative width pads on the right: "-h, --help" has 10 characters and gets 6 spaces,
        // which keeps the descriptions in one column.
        text += QStringLiteral("  %1  %2\n")
                    .arg(spelled.join(QStringLiteral(", ")), -16)
                    .arg(QString::fromUtf8(option.description));
    }
    text +=
        QStringLiteral("\nSans argument, une seule copie tourne par utilisateur et par écran : la lancer de "
                       "nouveau affiche sa fenêtre. Tout autre argument lance une copie de plus.\n");
    return text;
}

QString VersionText() {
    return QStringLiteral("Estampor 3.8\n");
}

} // namespace estampor
