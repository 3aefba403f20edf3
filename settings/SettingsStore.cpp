#include "settings/SettingsStore.h"

#include "settings/ProfileFile.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace estampor {

namespace {
const QString kDonnees = QStringLiteral("Donnees");
const QString kFlag = QStringLiteral("Flag");
const QString kTexte = QStringLiteral("Texte");
const QString kValeur = QStringLiteral("Valeur");

// $HOME, or the user's entry in the password database when it is unset or empty (a service or
// a stripped environment); "/" when neither knows.
QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return QFile::decodeName(found->pw_dir);
    }
    return QStringLiteral("/");
}

// A home of "/" must not give "//.config".
QString InFolder(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
} // namespace

QString SettingsFilePath() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        folder = InFolder(HomeFolder(), QStringLiteral(".config"));
    }
    return InFolder(folder, QStringLiteral("estampor.ini"));
}

LoadedSettings ReadSettings(const QString& path) {
    const ProfileFile ini(path);
    LoadedSettings loaded;
    loaded.CanBeKept = ini.Usable();
    SettingsRecord& s = loaded.record;

    s.Largeur = ini.ReadString(kDonnees, QStringLiteral("Largeur"), QStringLiteral("4.75"));
    s.Hauteur = ini.ReadString(kDonnees, QStringLiteral("Hauteur"), QStringLiteral("4.75"));
    s.Unites = ini.ReadInteger(kDonnees, QStringLiteral("Unites"), 0);
    s.Filtre = ini.ReadInteger(kDonnees, QStringLiteral("Filtre"), 2);

    s.Imprime_Sans_Question = ini.ReadBool(kFlag, QStringLiteral("Imprime_Sans_Question"), false);
    s.Imprime_Directement = ini.ReadBool(kFlag, QStringLiteral("Imprime_Directement"), false);
    s.Imprime_Heure = ini.ReadBool(kFlag, QStringLiteral("Imprime_Heure"), false);
    s.Legende = ini.ReadBool(kFlag, QStringLiteral("Legende"), true);
    s.Imprime_Date = ini.ReadBool(kFlag, QStringLiteral("Imprime_Date"), false);
    s.Imprime_Usager = ini.ReadBool(kFlag, QStringLiteral("Imprime_Usager"), false);
    s.Imprime_Ordinateur = ini.ReadBool(kFlag, QStringLiteral("Imprime_Ordinateur"), false);

    s.Texte_a_Imprimer = ini.ReadString(kTexte, QStringLiteral("Texte_a_Imprimer"), QString());
    s.Position_Impression = ini.ReadInteger(kTexte, QStringLiteral("Position_Impression"), 4);

    s.Compteur_Auto = ini.ReadBool(kFlag, QStringLiteral("Compteur_Auto"), true);
    s.Memorise_imprimante = ini.ReadBool(kFlag, QStringLiteral("Memorise_imprimante"), false);

    // The counter and the printer are carried over only when their memory is switched on.
    s.Compteur_Fichiers =
        s.Compteur_Auto ? ini.ReadInteger(kFlag, QStringLiteral("compteur_fichiers"), 1) : 1;
    s.Imprimante =
        s.Memorise_imprimante ? ini.ReadString(kTexte, QStringLiteral("Imprimante"), QString()) : QString();

    s.Garde_Image = ini.ReadBool(kFlag, QStringLiteral("Garde_Image"), false);
    s.Toujours_premier_plan = ini.ReadBool(kFlag, QStringLiteral("Toujours_premier_plan"), true);

    s.Facteur_JPEG = ini.ReadInteger(kValeur, QStringLiteral("Facteur_JPEG"), 100);
    s.Repertoire_de_base = ini.ReadString(kValeur, QStringLiteral("Repertoire_de_base"), QString());

    loaded.Paysage = ini.ReadBool(kFlag, QStringLiteral("Paysage"), true);
    return loaded;
}

void WriteSettings(const QString& path, const SettingsRecord& s, bool paysage) {
    ProfileFile ini(path);

    ini.WriteString(kDonnees, QStringLiteral("Largeur"), s.Largeur);
    ini.WriteString(kDonnees, QStringLiteral("Hauteur"), s.Hauteur);
    ini.WriteInteger(kDonnees, QStringLiteral("Unites"), s.Unites);
    ini.WriteInteger(kDonnees, QStringLiteral("Filtre"), s.Filtre);

    ini.WriteBool(kFlag, QStringLiteral("Imprime_Sans_Question"), s.Imprime_Sans_Question);
    ini.WriteBool(kFlag, QStringLiteral("Imprime_Directement"), s.Imprime_Directement);
    ini.WriteBool(kFlag, QStringLiteral("Garde_Image"), s.Garde_Image);
    ini.WriteBool(kFlag, QStringLiteral("Toujours_premier_plan"), s.Toujours_premier_plan);
    ini.WriteBool(kFlag, QStringLiteral("Paysage"), paysage);

    ini.WriteInteger(kValeur, QStringLiteral("Facteur_JPEG"), s.Facteur_JPEG);
    ini.WriteString(kValeur, QStringLiteral("Repertoire_de_base"), s.Repertoire_de_base);

    ini.WriteBool(kFlag, QStringLiteral("Imprime_Heure"), s.Imprime_Heure);
    ini.WriteBool(kFlag, QStringLiteral("Legende"), s.Legende);
    ini.WriteBool(kFlag, QStringLiteral("Imprime_Date"), s.Imprime_Date);
    ini.WriteBool(kFlag, QStringLiteral("Imprime_Usager"), s.Imprime_Usager);
    ini.WriteBool(kFlag, QStringLiteral("Imprime_Ordinateur"), s.Imprime_Ordinateur);

    ini.WriteString(kTexte, QStringLiteral("Texte_a_Imprimer"), s.Texte_a_Imprimer);
    ini.WriteInteger(kTexte, QStringLiteral("Position_Impression"), s.Position_Impression);

    ini.WriteBool(kFlag, QStringLiteral("Compteur_Auto"), s.Compteur_Auto);
    ini.WriteBool(kFlag, QStringLiteral("Memorise_imprimante"), s.Memorise_imprimante);

    ini.WriteString(kTexte, QStringLiteral("Imprimante"), s.Imprimante);

    ini.WriteInteger(kFlag, QStringLiteral("Compteur_Fichiers"), s.Compteur_Fichiers);

    // One atomic replacement for the whole sequence: a failure leaves the old file complete.
    ini.Save();
}

} // namespace estampor
