#pragma once
// Helpers shared by the settings tests: whole-file writes, and a field-by-field
// comparison of two records (so a failure names the field).

#include "settings/Settings.h"
#include "tests/export/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace estampor::test {

// The whole file, or a failure of the test that writes it.
inline void WriteOrFail(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void ExpectSameRecord(const SettingsRecord& a, const SettingsRecord& b) {
    EXPECT_EQ(a.Largeur, b.Largeur);
    EXPECT_EQ(a.Hauteur, b.Hauteur);
    EXPECT_EQ(a.Unites, b.Unites);
    EXPECT_EQ(a.Filtre, b.Filtre);
    EXPECT_EQ(a.Imprime_Sans_Question, b.Imprime_Sans_Question);
    EXPECT_EQ(a.Imprime_Directement, b.Imprime_Directement);
    EXPECT_EQ(a.Imprime_Heure, b.Imprime_Heure);
    EXPECT_EQ(a.Legende, b.Legende);
    EXPECT_EQ(a.Imprime_Date, b.Imprime_Date);
    EXPECT_EQ(a.Imprime_Usager, b.Imprime_Usager);
    EXPECT_EQ(a.Imprime_Ordinateur, b.Imprime_Ordinateur);
    EXPECT_EQ(a.Compteur_Auto, b.Compteur_Auto);
    EXPECT_EQ(a.Memorise_imprimante, b.Memorise_imprimante);
    EXPECT_EQ(a.Compteur_Fichiers, b.Compteur_Fichiers);
    EXPECT_EQ(a.Garde_Image, b.Garde_Image);
    EXPECT_EQ(a.Toujours_premier_plan, b.Toujours_premier_plan);
    EXPECT_EQ(a.Texte_a_Imprimer, b.Texte_a_Imprimer);
    EXPECT_EQ(a.Position_Impression, b.Position_Impression);
    EXPECT_EQ(a.Imprimante, b.Imprimante);
    EXPECT_EQ(a.Facteur_JPEG, b.Facteur_JPEG);
    EXPECT_EQ(a.Repertoire_de_base, b.Repertoire_de_base);
}

} // namespace estampor::test
