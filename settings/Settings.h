#pragma once
// Every persisted option, one field per key of estampor.ini, named after the key, and the one
// table of those keys that the reader, the writer and the defaults all follow.

#include "print/PrintLayout.h"
#include "resample/resample.h"

#include <QString>

#include <cstdint>
#include <variant>

namespace estampor {

struct SettingsRecord {
    // [Donnees]
    QString Largeur = QStringLiteral("4.75");
    QString Hauteur = QStringLiteral("4.75");
    SizeUnit Unites = SizeUnit::Inches;
    ResampleFilter Filtre = kDefaultFilter;
    // [Flag]
    bool Imprime_Sans_Question = false;
    bool Imprime_Directement = false;
    bool Imprime_Heure = false;
    bool Legende = true;
    bool Imprime_Date = false;
    bool Imprime_Usager = false;
    bool Imprime_Ordinateur = false;
    bool Compteur_Auto = true;
    bool Memorise_imprimante = false;
    std::int32_t Compteur_Fichiers = 1;
    bool Garde_Image = false;
    bool Toujours_premier_plan = true;
    // [Texte]
    QString Texte_a_Imprimer;
    PrintPosition Position_Impression = PrintPosition::Centre;
    QString Imprimante;
    // [Valeur]
    std::int32_t Facteur_JPEG = 100;
    QString Repertoire_de_base;
};

// Everything estampor.ini keeps: the record, and the state of the orientation buttons, which
// belongs to the window rather than to a field.
struct LoadedSettings {
    SettingsRecord record;
    bool Paysage = true; // state of the orientation button, stored under [Flag] Paysage
    // False when the path holds something the settings can be neither read from nor saved to
    // (a folder, a FIFO, a device, a link that must not be followed, a file this user cannot
    // read, a file far too large for settings): the record has the defaults and the save at
    // close will fail, which the user is told once at start.
    bool CanBeKept = true;
    // Why not, for the user's notice.
    enum class Trouble { None, NotRegular, Unreadable, TooLarge };
    Trouble Why = Trouble::None;
};

// One key of the file: its section, its name, and the value that holds it. The value's type is
// the key's type (text, integer, boolean, or a choice stored as its number), and its initial
// value above is the key's default.
struct SettingKey {
    using Text = QString& (*)(LoadedSettings&);
    using Integer = std::int32_t& (*)(LoadedSettings&);
    using Boolean = bool& (*)(LoadedSettings&);
    // Stored as their numbers.
    using Unit = SizeUnit& (*)(LoadedSettings&);
    using Filter = ResampleFilter& (*)(LoadedSettings&);
    using Position = PrintPosition& (*)(LoadedSettings&);

    const char* section;
    const char* key;
    std::variant<Text, Integer, Boolean, Unit, Filter, Position> value;
    // Carried over from the file only while this memory is on; otherwise the default holds.
    bool SettingsRecord::*readOnlyWhen = nullptr;
};

template <auto field> auto& RecordField(LoadedSettings& s) {
    return s.record.*field;
}
inline bool& OrientationField(LoadedSettings& s) {
    return s.Paysage;
}

// Every key, in the order of the file that the first close writes.
inline const SettingKey kSettingKeys[] = {
    {"Donnees", "Largeur", &RecordField<&SettingsRecord::Largeur>},
    {"Donnees", "Hauteur", &RecordField<&SettingsRecord::Hauteur>},
    {"Donnees", "Unites", &RecordField<&SettingsRecord::Unites>},
    {"Donnees", "Filtre", &RecordField<&SettingsRecord::Filtre>},
    {"Flag", "Imprime_Sans_Question", &RecordField<&SettingsRecord::Imprime_Sans_Question>},
    {"Flag", "Imprime_Directement", &RecordField<&SettingsRecord::Imprime_Directement>},
    {"Flag", "Garde_Image", &RecordField<&SettingsRecord::Garde_Image>},
    {"Flag", "Toujours_premier_plan", &RecordField<&SettingsRecord::Toujours_premier_plan>},
    {"Flag", "Paysage", &OrientationField},
    {"Valeur", "Facteur_JPEG", &RecordField<&SettingsRecord::Facteur_JPEG>},
    {"Valeur", "Repertoire_de_base", &RecordField<&SettingsRecord::Repertoire_de_base>},
    {"Flag", "Imprime_Heure", &RecordField<&SettingsRecord::Imprime_Heure>},
    {"Flag", "Legende", &RecordField<&SettingsRecord::Legende>},
    {"Flag", "Imprime_Date", &RecordField<&SettingsRecord::Imprime_Date>},
    {"Flag", "Imprime_Usager", &RecordField<&SettingsRecord::Imprime_Usager>},
    {"Flag", "Imprime_Ordinateur", &RecordField<&SettingsRecord::Imprime_Ordinateur>},
    {"Texte", "Texte_a_Imprimer", &RecordField<&SettingsRecord::Texte_a_Imprimer>},
    {"Texte", "Position_Impression", &RecordField<&SettingsRecord::Position_Impression>},
    {"Flag", "Compteur_Auto", &RecordField<&SettingsRecord::Compteur_Auto>},
    {"Flag", "Memorise_imprimante", &RecordField<&SettingsRecord::Memorise_imprimante>},
    {"Texte", "Imprimante", &RecordField<&SettingsRecord::Imprimante>, &SettingsRecord::Memorise_imprimante},
    {"Flag", "Compteur_Fichiers", &RecordField<&SettingsRecord::Compteur_Fichiers>,
     &SettingsRecord::Compteur_Auto},
};

} // namespace estampor
