/*
 * Runs the settings file through its whole cycle on real files in temporary folders: raw bytes are
 * read into a LoadedSettings, whose record and separate Paysage flag are then written back and
 * compared, as fields or as bytes. The tests go from a missing file through hand-edited values to
 * files with foreign content, a path that cannot be written and the choice of the path itself. The
 * reader falls back to a default for what it cannot use, and the writer edits an existing file in
 * place instead of replacing its contents. Two flags in the file decide whether the stored counter
 * and printer are taken over at all.
 */
#include "settings/SettingsStore.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace estampor {
namespace {

using test::ExpectSameRecord;
using test::ReadAll;
using test::WriteOrFail;

// What a first write makes out of the defaults, down to the CR LF line ends and the order of
// sections and keys. Paysage stands among the flags although it is not part of SettingsRecord. A
// new key or a changed default has to be entered here as well.
const QByteArray kFreshFile = "[Donnees]\r\n"
                              "Largeur=4.75\r\n"
                              "Hauteur=4.75\r\n"
                              "Unites=0\r\n"
                              "Filtre=2\r\n"
                              "[Flag]\r\n"
                              "Imprime_Sans_Question=0\r\n"
                              "Imprime_Directement=0\r\n"
                              "Garde_Image=0\r\n"
                              "Toujours_premier_plan=1\r\n"
                              "Paysage=1\r\n"
                              "Imprime_Heure=0\r\n"
                              "Legende=1\r\n"
                              "Imprime_Date=0\r\n"
                              "Imprime_Usager=0\r\n"
                              "Imprime_Ordinateur=0\r\n"
                              "Compteur_Auto=1\r\n"
                              "Memorise_imprimante=0\r\n"
                              "Compteur_Fichiers=1\r\n"
                              "[Valeur]\r\n"
                              "Facteur_JPEG=100\r\n"
                              "Repertoire_de_base=\r\n"
                              "[Texte]\r\n"
                              "Texte_a_Imprimer=\r\n"
                              "Position_Impression=4\r\n"
                              "Imprimante=\r\n";

// Every field away from its default, with both memories on so that everything comes back.
SettingsRecord Changed() {
    SettingsRecord s;
    s.Largeur = "12.5";
    // The sizes are kept as text, so the decimal comma has to come back as a comma.
    s.Hauteur = "8,25";
    s.Unites = SizeUnit::Centimetres;
    s.Filtre = ResampleFilter::Mitchell;
    s.Imprime_Sans_Question = true;
    s.Imprime_Directement = true;
    s.Imprime_Heure = true;
    s.Legende = false;
    s.Imprime_Date = true;
    s.Imprime_Usager = true;
    s.Imprime_Ordinateur = true;
    // Must be on: with it off, a read gives 1 instead of the stored counter.
    s.Compteur_Auto = true;
    // Must be on too, or the printer name would come back empty.
    s.Memorise_imprimante = true;
    // The largest signed 32-bit number, which has to pass through the text form without being
    // taken for an overflow.
    s.Compteur_Fichiers = 2147483647;
    s.Garde_Image = true;
    s.Toujours_premier_plan = false;
    // Accents and guillemets test the encoding in both directions. There are no blanks at either
    // end, since a read strips those.
    s.Texte_a_Imprimer = "Légende : « été » 100 %";
    // A negative number with no check on its range: it must come back as it is, not be replaced by
    // the default 4.
    s.Position_Impression = static_cast<PrintPosition>(-12);
    s.Imprimante = "PDF sur cups";
    s.Facteur_JPEG = 37;
    s.Repertoire_de_base = "/home/moi/Images/";
    return s;
}

TEST(SettingsStore, WithoutAFileEveryFieldTakesItsDefaultAndNothingIsCreated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    const LoadedSettings loaded = ReadSettings(path);
    // Compares with a default-built record, so the defaults of the reader and those of the struct
    // cannot drift apart unnoticed.
    ExpectSameRecord(loaded.record, SettingsRecord{});
    // Checked separately because ExpectSameRecord covers only the record, and Paysage lies beside
    // it.
    EXPECT_TRUE(loaded.Paysage);
    EXPECT_TRUE(loaded.record.Toujours_premier_plan);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsStore, FirstWriteCreatesExactlyTheTwentyTwoKeysInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    // Both reads are done before the call starts, so both still find no file and return the
    // defaults.
    WriteSettings(path, ReadSettings(path).record, ReadSettings(path).Paysage);
    EXPECT_EQ(ReadAll(path), kFreshFile);
}

TEST(SettingsStore, WrittenValuesComeBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    // The second pass writes over the file of the first, so this also covers changing a value in a
    // file that already has every key.
    for (bool landscape : {false, true}) {
        WriteSettings(path, Changed(), landscape);
        const LoadedSettings loaded = ReadSettings(path);
        ExpectSameRecord(loaded.record, Changed());
        EXPECT_EQ(loaded.Paysage, landscape);
    }
}

// Each case is a hand-edited file and what one field reads from it.
TEST(SettingsStore, HandEditedValues) {
    struct Case {
        const char* name;
        QByteArray file;
        // A function instead of an expected value, because the cases look at fields of different
        // types and some at two of them.
        std::function<void(const LoadedSettings&)> check;
    };
    // A value that is no number gives the default of its field, which is why the word "true"
    // leaves Legende on and Imprime_Date off. Any other number than 0 should count as true, as 2
    // does here. 4294967296 is 2 to the power 32, too large for the field, and gives the default
    // 0. A $ marks hexadecimal: $32 is 3 * 16 + 2 = 50.
    const Case cases[] = {
        {"key in another case", "[DONNEES]\r\nFILTRE=5\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(static_cast<std::int32_t>(l.record.Filtre), 5); }},
        {"blanks around the digits", "[Donnees]\r\nFiltre=   3   \r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(static_cast<std::int32_t>(l.record.Filtre), 3); }},
        {"not a number", "[Donnees]\r\nFiltre=abc\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(static_cast<std::int32_t>(l.record.Filtre), 2); }},
        {"out of 32 bits", "[Donnees]\r\nUnites=4294967296\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(static_cast<std::int32_t>(l.record.Unites), 0); }},
        {"word for a boolean defaulting to true", "[Flag]\r\nLegende=true\r\n",
         [](const LoadedSettings& l) { EXPECT_TRUE(l.record.Legende); }},
        {"word for a boolean defaulting to false", "[Flag]\r\nImprime_Date=true\r\n",
         [](const LoadedSettings& l) { EXPECT_FALSE(l.record.Imprime_Date); }},
        {"2 is true", "[Flag]\r\nImprime_Heure=2\r\n",
         [](const LoadedSettings& l) { EXPECT_TRUE(l.record.Imprime_Heure); }},
        {"landscape off", "[flag]\r\npaysage=0\r\n",
         [](const LoadedSettings& l) { EXPECT_FALSE(l.Paysage); }},
        {"hexadecimal quality", "[Valeur]\r\nFacteur_JPEG=$32\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Facteur_JPEG, 50); }},
        {"out-of-range values are kept as read",
         "[Texte]\r\nPosition_Impression=12\r\n[Donnees]\r\nFiltre=-3\r\n",
         [](const LoadedSettings& l) {
             // The reader does not clamp: whoever uses these two fields has to cope with numbers
             // outside the named values.
             EXPECT_EQ(static_cast<std::int32_t>(l.record.Position_Impression), 12);
             EXPECT_EQ(static_cast<std::int32_t>(l.record.Filtre), -3);
         }},
        {"footer text loses its outer blanks", "[Texte]\r\nTexte_a_Imprimer=   Mon texte  \r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Texte_a_Imprimer, "Mon texte"); }},
        {"footer text cut to 2047", "[Texte]\r\nTexte_a_Imprimer=" + QByteArray(3000, 'x') + "\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Texte_a_Imprimer, QString(2047, 'x')); }},
        {"counter carried over", "[Flag]\r\nCompteur_Auto=1\r\nCompteur_Fichiers=57\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Compteur_Fichiers, 57); }},
        {"counter read under any case", "[Flag]\r\nCOMPTEUR_FICHIERS=57\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Compteur_Fichiers, 57); }},
        {"counter not carried over", "[Flag]\r\nCompteur_Auto=0\r\nCompteur_Fichiers=57\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Compteur_Fichiers, 1); }},
        {"printer remembered", "[Flag]\r\nMemorise_imprimante=1\r\n[Texte]\r\nImprimante=Bureau\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Imprimante, "Bureau"); }},
        {"printer not remembered", "[Flag]\r\nMemorise_imprimante=0\r\n[Texte]\r\nImprimante=Bureau\r\n",
         [](const LoadedSettings& l) { EXPECT_EQ(l.record.Imprimante, ""); }},
        {"keys in the wrong section are not found", "[Flag]\r\nFiltre=5\r\nFacteur_JPEG=10\r\n",
         [](const LoadedSettings& l) {
             // A key counts only in its own section. Filtre belongs under [Donnees] and
             // Facteur_JPEG under [Valeur], so both fields keep their defaults, 2 and 100.
             EXPECT_EQ(static_cast<std::int32_t>(l.record.Filtre), 2);
             EXPECT_EQ(l.record.Facteur_JPEG, 100);
         }},
        {"LF line ends", "[Valeur]\nFacteur_JPEG=70\nRepertoire_de_base=/tmp/\n",
         [](const LoadedSettings& l) {
             // Plain LF is accepted on reading, though a new file is written with CR LF.
             EXPECT_EQ(l.record.Facteur_JPEG, 70);
             EXPECT_EQ(l.record.Repertoire_de_base, "/tmp/");
         }},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    for (const auto& c : cases) {
        // Adds the name of the case to a failure, as all cases share the same lines.
        SCOPED_TRACE(c.name);
        // The write truncates the file, so nothing of the case before is left for this one.
        WriteOrFail(path, c.file);
        c.check(ReadSettings(path));
    }
}

TEST(SettingsStore, ARunWithoutTheMemoriesOverwritesTheStoredCounterAndPrinter) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    // Both memories are off, yet a counter and a printer are stored, as a run with the memories on
    // would leave them.
    WriteOrFail(path, "[Flag]\r\nCompteur_Auto=0\r\nCompteur_Fichiers=57\r\n"
                      "Memorise_imprimante=0\r\n[Texte]\r\nImprimante=Bureau\r\n");
    LoadedSettings loaded = ReadSettings(path);
    // The read gave 1, not the stored 57, because Compteur_Auto is 0. The run therefore ends with
    // 1 + 3 = 4.
    loaded.record.Compteur_Fichiers += 3; // three saves during the run
    WriteSettings(path, loaded.record, loaded.Paysage);
    const QByteArray written = ReadAll(path);
    // The counter and the printer are written even with their memories off, so switching a memory
    // on later does not bring back 57 or Bureau.
    EXPECT_TRUE(written.contains("\r\nCompteur_Fichiers=4\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("\r\nImprimante=\r\n")) << written.constData();
}

// Sections, keys, comments and blank lines the program does not know survive a read and a
// write byte for byte, and known keys keep their places.
TEST(SettingsStore, UnknownContentSurvivesARunByteForByte) {
    // Holds all the known keys, so the write has none to add, and both memories are on, so 57 and
    // PDF are written back as read. Between them stand the things a rewrite could easily spoil: an
    // unknown key amid known ones, blanks around an equals sign, a line without one, comments,
    // blank lines and a foreign section at the end.
    const QByteArray original = "; réglages d'Estampor, modifiés à la main\r\n"
                                "[Donnees]\r\n"
                                "Largeur=5\r\n"
                                "Couleur=bleu\r\n"
                                "Hauteur=7.5\r\n"
                                "Unites=1\r\n"
                                "Filtre=3\r\n"
                                "\r\n"
                                "[Perso]\r\n"
                                "; commentaire\r\n"
                                "  Nom = valeur avec blancs \r\n"
                                "bizarre sans egal\r\n"
                                "[Flag]\r\n"
                                "Imprime_Sans_Question=1\r\n"
                                "Imprime_Directement=0\r\n"
                                "Garde_Image=1\r\n"
                                "Toujours_premier_plan=0\r\n"
                                "Paysage=0\r\n"
                                "Imprime_Heure=1\r\n"
                                "Legende=0\r\n"
                                "Imprime_Date=1\r\n"
                                "Imprime_Usager=0\r\n"
                                "Imprime_Ordinateur=1\r\n"
                                "Compteur_Auto=1\r\n"
                                "Memorise_imprimante=1\r\n"
                                "Compteur_Fichiers=57\r\n"
                                "[Valeur]\r\n"
                                "Facteur_JPEG=70\r\n"
                                "Repertoire_de_base=/srv/images/\r\n"
                                "[Texte]\r\n"
                                "Texte_a_Imprimer=Service « compta »\r\n"
                                "Position_Impression=8\r\n"
                                "Imprimante=PDF\r\n"
                                "\r\n"
                                "[Zfin]\r\n"
                                "x=1\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    WriteOrFail(path, original);
    const LoadedSettings loaded = ReadSettings(path);
    WriteSettings(path, loaded.record, loaded.Paysage);
    EXPECT_EQ(ReadAll(path), original);
}

TEST(SettingsStore, KeysMissingFromAHandEditedFileAreAddedToTheirSections) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    // Only one known key is there, under a section name in lower case; the other three sections
    // are missing.
    WriteOrFail(path, "[Autre]\r\nA=1\r\n[flag]\r\nlegende=0\r\n");
    const LoadedSettings loaded = ReadSettings(path);
    WriteSettings(path, loaded.record, loaded.Paysage);
    const QByteArray written = ReadAll(path);
    // The known key stays at its place and keeps its value 0, but takes the program's spelling:
    // legende becomes Legende. The section header is left as typed, and the missing keys follow
    // the existing one.
    EXPECT_TRUE(written.startsWith("[Autre]\r\nA=1\r\n[flag]\r\nLegende=0\r\nImprime_Sans_Question=0\r\n"))
        << written.constData();
    EXPECT_EQ(written.count("[flag]"), 1) << "the existing section is reused, whatever its case";
    EXPECT_EQ(written.count("\r\n[Flag]"), 0);
    // Missing sections go to the end of the file in the order of a fresh one; [Flag] is not among
    // them because [flag] already serves.
    EXPECT_TRUE(written.endsWith("[Donnees]\r\nLargeur=4.75\r\nHauteur=4.75\r\nUnites=0\r\nFiltre=2\r\n"
                                 "[Valeur]\r\nFacteur_JPEG=100\r\nRepertoire_de_base=\r\n"
                                 "[Texte]\r\nTexte_a_Imprimer=\r\nPosition_Impression=4\r\nImprimante=\r\n"))
        << written.constData();
    // The added keys carry the values in use, so reading the completed file changes nothing.
    ExpectSameRecord(ReadSettings(path).record, loaded.record);
}

TEST(SettingsStore, AnUnwritableFileGivesTheErrorAndLeavesTheOldOne) {
    QTemporaryDir dir;
    // A folder that is a regular file stops even root.
    const QString blocker = dir.filePath("config");
    WriteOrFail(blocker, "old contents");
    // The path leads through a regular file, so no file can be created there, whatever the user's
    // rights.
    const QString path = blocker + "/estampor.ini";
    try {
        WriteSettings(path, Changed(), true);
        // Reached only when WriteSettings returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The message is UTF-8 and names the full path, so the user can see which file is meant.
        EXPECT_EQ(QString::fromUtf8(e.what()), "Impossible d'écrire dans " + path);
    }
    EXPECT_EQ(ReadAll(blocker), "old contents");
}

TEST(SettingsStore, FilePathFollowsXdgConfigHome) {
    // The environment belongs to the whole process, so it is put back at the end for the tests
    // that run after this one.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    // Asked separately, because qgetenv returns an empty array both for a variable that is not set
    // and for one set to nothing.
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");

    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SettingsFilePath(), "/srv/conf/estampor.ini");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFilePath(), QDir::homePath() + "/.config/estampor.ini");
    // The XDG rules accept only absolute paths, so a relative one is passed over as if the
    // variable were not set.
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(SettingsFilePath(), QDir::homePath() + "/.config/estampor.ini");
    // Set but empty counts as not set; otherwise the file would land in the root folder.
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(SettingsFilePath(), QDir::homePath() + "/.config/estampor.ini");

    if (hadXdg) {
        qputenv("XDG_CONFIG_HOME", savedXdg);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace estampor
