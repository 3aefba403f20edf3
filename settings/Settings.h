#pragma once
// Every persisted option, one field per key of estampor.ini, named after the key.

#include <QString>
#include <cstdint>

namespace estampor {

struct SettingsRecord {
    // [Donnees]
    QString Largeur = QStringLiteral("4.75");
    QString Hauteur = QStringLiteral("4.75");
    std::int32_t Unites = 0;
    std::int32_t Filtre = 2;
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
    std::int32_t Position_Impression = 4;
    QString Imprimante;
    // [Valeur]
    std::int32_t Facteur_JPEG = 100;
    QString Repertoire_de_base;
};

} // namespace estampor
