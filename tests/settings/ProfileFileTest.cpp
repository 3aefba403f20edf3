/*
 * Pins down how INI-style profiles are read, changed and saved. The reading and writing tests work
 * in memory: FromBytes parses given bytes, the Read methods fall back to the caller's default, and
 * Contents returns the bytes that Save puts on disk. The two sides must agree: the writer adds
 * quotes where the reader would strip something, and both go by the first of duplicate keys. The
 * saving tests use a temporary folder and check that a failed Save throws and that an interrupted
 * one leaves a complete file.
 */
#include "settings/ProfileFile.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <stdexcept>

namespace estampor {
namespace {

using test::ReadAll;
using test::WriteOrFail;

// A profile holding one key "K" in section "S" whose line is "K=" followed by rawValue.
ProfileFile OneValue(const QByteArray& rawValue) {
    // The value goes in unescaped, so blanks, quotes and a lone carriage return reach the parser
    // as given. "mem.ini" is only a name here, since nothing is saved under it.
    return ProfileFile::FromBytes(QStringLiteral("mem.ini"), "[S]\r\nK=" + rawValue + "\r\n");
}

// Both texts are UTF-8; `raw` is what stands after the equals sign in the file.
struct StringCase {
    const char* raw;
    const char* expected;
};

TEST(ProfileFileRead, StringsLoseBlanksAndOnePairOfMatchingQuotes) {
    // Outer blanks go first, then one pair of equal quotes, and what was inside the quotes stays:
    // a value of blank, quote, " a b ", quote, blank gives " a b " with its own blanks. A single
    // quote character is no pair. An empty value is a value and not a missing key, so it gives ""
    // instead of the default. The line is split at its first equals sign, hence "x=y=z" comes back
    // whole.
    const StringCase cases[] = {
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\tabc \t", "abc"},
        {"a b  c", "a b  c"},
        {"\"abc\"", "abc"},
        {"'abc'", "abc"},
        {"  \" a b \"  ", " a b "},
        {"\"abc'", "\"abc'"},
        {"'abc\"", "'abc\""},
        {"\"", "\""},
        {"'", "'"},
        {"\"\"", ""},
        {"''", ""},
        {"\"\"abc\"\"", "\"abc\""},
        {"'a'b'", "a'b"},
        {"", ""},
        {"   ", ""},
        {"x=y=z", "x=y=z"},
        {"Très basse été", "Très basse été"},
        {"a\rb", "a\rb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneValue(c.raw).ReadString("S", "K", "default"), QString::fromUtf8(c.expected))
            << "raw value [" << c.raw << "]";
    }
}

TEST(ProfileFileRead, MissingFileSectionOrKeyGivesTheDefault) {
    QTemporaryDir dir;
    const QString path = dir.filePath("absent.ini");
    // Opening a file that does not exist is no error; it reads like an empty profile.
    const ProfileFile absent(path);
    EXPECT_EQ(absent.ReadString("S", "K", "d"), "d");
    EXPECT_EQ(absent.ReadInteger("S", "K", -9), -9);
    EXPECT_TRUE(absent.ReadBool("S", "K", true));
    EXPECT_FALSE(QFile::exists(path)) << "reading must never create the file";

    // K stands before any section, in a comment, as a word without an equals sign and in section
    // T. None of these may answer for K in S.
    const ProfileFile profile = ProfileFile::FromBytes(
        "mem.ini", "K=outside\r\n[S]\r\nOther=1\r\n; K=comment\r\nK\r\n[T]\r\nK=t\r\n");
    EXPECT_EQ(profile.ReadString("S", "K", "d"), "d") << "a key of another section, a comment or a bare word";
    EXPECT_EQ(profile.ReadString("U", "K", "d"), "d");
    EXPECT_EQ(profile.ReadString("T", "K", "d"), "t");
}

TEST(ProfileFileRead, SectionsAndKeysMatchWithoutRegardToCase) {
    // Blanks around section and key names are ignored too. The accented names show that case is
    // folded beyond ASCII: "É" in the file is found as "é".
    const ProfileFile profile = ProfileFile::FromBytes(
        "mem.ini", "[donnees]\r\nFILTRE=5\r\n[ Flag ]\r\n Compteur_Fichiers =57\r\n[Été]\r\nCLÉ=x\r\n");
    EXPECT_EQ(profile.ReadInteger("Donnees", "Filtre", 2), 5);
    EXPECT_EQ(profile.ReadInteger("FLAG", "compteur_fichiers", 1), 57);
    EXPECT_EQ(profile.ReadString("été", "clé", "d"), "x");
}

TEST(ProfileFileRead, FirstOfDuplicateKeysWins) {
    // WriteString replaces the first duplicate as well, so a value that was just written is the
    // one read back.
    const ProfileFile profile = ProfileFile::FromBytes("mem.ini", "[S]\r\nk=first\r\nK=second\r\n");
    EXPECT_EQ(profile.ReadString("S", "K", "d"), "first");
}

TEST(ProfileFileRead, LfAndCrlfLineEndsReadAlike) {
    // The third text mixes both line ends and has no end after its last line, which must still be
    // read.
    for (const char* text : {"[S]\nA=1\nB=two\n", "[S]\r\nA=1\r\nB=two\r\n", "[S]\r\nA=1\nB=two"}) {
        const ProfileFile profile = ProfileFile::FromBytes("mem.ini", text);
        EXPECT_EQ(profile.ReadInteger("S", "A", 0), 1) << text;
        EXPECT_EQ(profile.ReadString("S", "B", "d"), "two") << text;
    }
}

TEST(ProfileFileRead, LeadingByteOrderMarkDoesNotHideTheFirstSection) {
    // Taken as text, the mark would stand before the bracket, the line would not be a section
    // header, and K would belong to no section.
    const ProfileFile profile = ProfileFile::FromBytes("mem.ini", "\xEF\xBB\xBF[S]\r\nK=1\r\n");
    EXPECT_EQ(profile.ReadInteger("S", "K", 0), 1);
}

TEST(ProfileFileRead, LongValuesAreCutTo2047BytesNeverInsideACharacter) {
    // These two lengths put the next character across the limit or exactly up to it: 2046 + 2 =
    // 2048 is one byte too many, 2045 + 2 = 2047 just fits.
    const QByteArray a2046(2046, 'a');
    const QByteArray a2045(2045, 'a');
    struct Case {
        QByteArray raw;
        QByteArray expected;
    };
    // The order of the steps shows in the numbers. Cut before trimming, the value with two leading
    // blanks would keep 2045 letters instead of 2047; cut before unquoting, the quoted one would
    // lose its closing quote and keep the opening one.
    const Case cases[] = {
        {QByteArray(2047, 'a'), QByteArray(2047, 'a')},
        {QByteArray(5000, 'a'), QByteArray(2047, 'a')},
        {"  " + QByteArray(3000, 'b') + "  ", QByteArray(2047, 'b')},
        // the quotes go first, then the cut
        {'"' + QByteArray(2047, 'c') + '"', QByteArray(2047, 'c')},
        // "é" is two bytes: at bytes 2047-2048 it would be split, so it is dropped whole
        {a2046 + "é" + "zz", a2046},
        // ending exactly at byte 2047 it is kept
        {a2045 + "é" + "zz", a2045 + "é"},
        // a four-byte character split after its first, second or third byte
        {a2046 + "\xF0\x9F\x98\x80", a2046},
        {a2045 + "\xF0\x9F\x98\x80", a2045},
        {QByteArray(2044, 'a') + "\xF0\x9F\x98\x80", QByteArray(2044, 'a')},
        {QByteArray(2043, 'a') + "\xF0\x9F\x98\x80" + "z", QByteArray(2043, 'a') + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const QString value = OneValue(c.raw).ReadString("S", "K", "d");
        EXPECT_EQ(value, QString::fromUtf8(c.expected)) << "raw length " << c.raw.size();
        EXPECT_LE(value.toUtf8().size(), ProfileFile::MaxValueBytes);
        // QString puts this character in place of malformed UTF-8, so its presence would mean that
        // the cut fell inside a character.
        EXPECT_FALSE(value.contains(QChar::ReplacementCharacter))
            << "broken sequence, raw length " << c.raw.size();
    }
}

// No raw value in the table spells -777 itself, so that result can only come from the fallback.
struct IntegerCase {
    const char* raw;
    std::int32_t expected; // -777 stands for "the default"
};

TEST(ProfileFileRead, IntegersTakeSignDecimalOrHexWithin32Bits) {
    constexpr std::int32_t kDefault = -777;
    // The sign comes before the hex prefix, which is 0x, x or $. The range is checked with the
    // sign applied: -0x80000000 is the smallest 32-bit integer, while 0x80000000 is 2147483648,
    // one above the largest, and gives the default. Nothing wraps or is clamped, and trailing
    // characters spoil the whole number. Quotes are stripped first, as for strings, so '42' is 42.
    const IntegerCase cases[] = {
        {"12", 12},
        {"  12  ", 12},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"x10", 16},
        {"X10", 16},
        {"-0x10", -16},
        {"+$10", 16},
        {"'42'", 42},
        {"\"-3\"", -3},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"0x7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        {"-0x80000000", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", kDefault},
        {"-2147483649", kDefault},
        {"0x80000000", kDefault},
        {"99999999999999999999999", kDefault},
        {"abc", kDefault},
        {"12abc", kDefault},
        {"1 2", kDefault},
        {"- 5", kDefault},
        {"1.5", kDefault},
        {"0x", kDefault},
        {"$", kDefault},
        {"x", kDefault},
        {"+", kDefault},
        {"-", kDefault},
        {"++1", kDefault},
        {"0xG", kDefault},
        {"1e3", kDefault},
        {"true", kDefault},
        {"", kDefault},
        {"٣", kDefault}, // a digit of another script is not a decimal digit here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneValue(c.raw).ReadInteger("S", "K", kDefault), c.expected)
            << "raw value [" << c.raw << "]";
    }
}

TEST(ProfileFileRead, BooleansAreIntegersAndWordsGiveTheDefault) {
    // Each value is read with both defaults, because one alone could not tell a parsed result from
    // the fallback. The word "false" is not a number, so it reads as true when the default is
    // true.
    struct Case {
        const char* raw;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    const Case cases[] = {
        {"1", true, true},     {"0", false, false},   {"2", true, true},     {"-1", true, true},
        {"0x0", false, false}, {" 0 ", false, false}, {"true", false, true}, {"false", false, true},
        {"yes", false, true},  {"", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneValue(c.raw).ReadBool("S", "K", false), c.whenDefaultFalse) << c.raw;
        EXPECT_EQ(OneValue(c.raw).ReadBool("S", "K", true), c.whenDefaultTrue) << c.raw;
    }
}

TEST(ProfileFileWrite, KeysAreReplacedInPlaceAppendedToTheirSectionOrInANewSection) {
    // `before` and `after` are whole files, so a change to a line that should have been left alone
    // fails the case as well.
    struct Case {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    // A replaced line takes the caller's spelling of the key, K for k, while the section header
    // keeps its own. An appended key goes before the blank lines that end a section, so the gap to
    // the next header stays. Each carriage return or line feed in a value becomes one blank, which
    // is why CRLF leaves two. Quotes are added only when reading would alter the value: a "q" b is
    // written bare.
    const Case cases[] = {
        {"created when empty", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"replaced where it stands, in any case", "[S]\r\na=1\r\nk=old\r\nb=2\r\n", "s", "K", "new",
         "[S]\r\na=1\r\nK=new\r\nb=2\r\n"},
        {"appended after the section's last line, before the next section",
         "[S]\r\na=1\r\n; note\r\n\r\n[T]\r\nb=2\r\n", "S", "K", "v",
         "[S]\r\na=1\r\n; note\r\nK=v\r\n\r\n[T]\r\nb=2\r\n"},
        {"appended right under an empty section's header", "[S]\r\n[T]\r\n", "S", "K", "v",
         "[S]\r\nK=v\r\n[T]\r\n"},
        {"section appended at the end", "; top\r\n[T]\r\nb=2\r\n", "S", "K", "v",
         "; top\r\n[T]\r\nb=2\r\n[S]\r\nK=v\r\n"},
        {"only the first of duplicate keys", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "3", "[S]\r\nK=3\r\nK=2\r\n"},
        {"empty string ends with the equals sign", "[S]\r\nK=x\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
        {"written unchanged when reading keeps it", "", "S", "K", "a \"q\" b", "[S]\r\nK=a \"q\" b\r\n"},
        {"quoted when reading would strip it", "", "S", "K", " \"q\" ", "[S]\r\nK=\" \"q\" \"\r\n"},
        {"a line break cannot inject lines", "", "S", "K", "a\r\n[Flag]\nb", "[S]\r\nK=a  [Flag] b\r\n"},
        {"LF file comes back with CRLF, last line ended", "[S]\nK=1\n[T]\nz", "S", "K", "2",
         "[S]\r\nK=2\r\n[T]\r\nz\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "2", "\xEF\xBB\xBF[S]\r\nK=2\r\n"},
        {"unknown bytes kept as they are", "[X]\r\n\xFF\xFE bad\r\n  weird = line \r\n", "S", "K", "é",
         "[X]\r\n\xFF\xFE bad\r\n  weird = line \r\n[S]\r\nK=\xC3\xA9\r\n"},
    };
    for (const auto& c : cases) {
        ProfileFile profile = ProfileFile::FromBytes("mem.ini", c.before);
        profile.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                            QString::fromUtf8(c.value));
        EXPECT_EQ(profile.Contents(), c.after) << c.name;
    }
}

// Blanks at the ends and enclosing quotes used to be written raw and stripped when read back.
TEST(ProfileFileWrite, EveryStringReadsBackAsItWasWritten) {
    // Many of these would lose something if written bare, such as outer blanks or an enclosing
    // pair of quotes. "; pas un commentaire" and "[S]" look like a comment and a header, but they
    // follow "K=" on the line and so stay values.
    const char* const values[] = {
        "\"Service compta\"",
        "  Confidentiel  ",
        "'simple'",
        "\"",
        "'",
        "'a\"",
        "\"\"",
        "''",
        " ",
        "\t",
        "",
        "normal",
        "a \"b\" c",
        "\"x\" ",
        " 'y'",
        "\"tête\"",
        "=",
        "; pas un commentaire",
        "[S]",
    };
    for (const char* value : values) {
        ProfileFile written = ProfileFile::FromBytes("mem.ini", "");
        written.WriteString("S", "K", QString::fromUtf8(value));
        // A second profile parses the bytes, so the result cannot come from anything the writing
        // one still holds. The default differs from every value, which lets the empty string be
        // told from a missing key.
        const ProfileFile read = ProfileFile::FromBytes("mem.ini", written.Contents());
        EXPECT_EQ(read.ReadString("S", "K", "défaut"), QString::fromUtf8(value))
            << "[" << value << "] written as " << written.Contents().toStdString();
    }
}

TEST(ProfileFileWrite, IntegersAndBooleansWrittenAsDecimal) {
    ProfileFile profile = ProfileFile::FromBytes("mem.ini", "");
    // The smallest integer has no positive counterpart in 32 bits, so a writer that negated it
    // first would go wrong.
    profile.WriteInteger("S", "min", std::numeric_limits<std::int32_t>::min());
    profile.WriteInteger("S", "max", std::numeric_limits<std::int32_t>::max());
    profile.WriteInteger("S", "neg", -5);
    profile.WriteBool("S", "yes", true);
    profile.WriteBool("S", "no", false);
    // Booleans are written as 1 and 0 because ReadBool takes words such as "true" for the default.
    // New keys follow in the order they were written.
    EXPECT_EQ(profile.Contents(), "[S]\r\nmin=-2147483648\r\nmax=2147483647\r\nneg=-5\r\nyes=1\r\nno=0\r\n");
}

TEST(ProfileFileSave, WritesTheFileAndCreatesAMissingFolder) {
    QTemporaryDir dir;
    // Neither a nor b exists yet, so Save has to create more than one level.
    const QString path = dir.filePath("a/b/estampor.ini");
    ProfileFile profile(path);
    profile.WriteString("S", "K", "v");
    profile.Save();
    EXPECT_EQ(ReadAll(path), "[S]\r\nK=v\r\n");
    // A new profile reads the file from disk, which checks Save and the constructor together.
    EXPECT_EQ(ProfileFile(path).ReadString("S", "K", "d"), "v");
}

TEST(ProfileFileSave, AFolderThatIsARegularFileGivesTheErrorWithThePath) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath("notafolder");
    WriteOrFail(blocker, "plain file");
    // In the first path the regular file is the direct parent; in the second a missing folder
    // would have to be created beneath it. Both must end in the same error, each with its own
    // path.
    for (const QString& path : {blocker + "/estampor.ini", blocker + "/deeper/estampor.ini"}) {
        ProfileFile profile(path);
        profile.WriteString("S", "K", "v");
        try {
            profile.Save();
            // Reached only when Save returns normally, so a silent failure to write is caught too.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "Impossible d'écrire dans " + path);
        }
    }
    EXPECT_EQ(ReadAll(blocker), "plain file");
}

TEST(ProfileFileSave, AFileThatIsAFolderGivesTheError) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    // The folder has the very name of the profile, so the parent is fine and the write itself has
    // to fail.
    ASSERT_TRUE(QDir().mkdir(path));
    ProfileFile profile(path);
    profile.WriteString("S", "K", "v");
    EXPECT_THROW(profile.Save(), std::runtime_error);
}

// A write that runs out of room (here the process's file-size limit, which stops root too) must
// fail loudly and leave the previous file exactly as it was.
TEST(ProfileFileSave, AWriteThatRunsOutOfRoomKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("estampor.ini");
    const QByteArray old = "[S]\r\nK=old\r\n; keep me\r\n";
    WriteOrFail(path, old);

    ProfileFile profile(path);
    // 64 * 1024 is 65536 bytes, sixteen times the limit set below, so the save cannot fit.
    profile.WriteString("S", "K", QString(64 * 1024, QChar('n')));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error instead, which Save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    // The error is caught here so that the limit and the signal handler are put back before the
    // checks run.
    try {
        profile.Save();
    } catch (const std::runtime_error& e) {
        threw = true;
        EXPECT_EQ(QString::fromUtf8(e.what()), "Impossible d'écrire dans " + path);
    }
    // The limit holds for the whole process and would otherwise strike later tests and any file
    // the test program writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadAll(path), old);
}

// Waits until `count` bytes came through the pipe; false when the child died or the deadline passed.
bool ReadTicks(int fd, int count) {
    // The buffer size does not bound `count`: the loop goes on until enough bytes have come.
    char buffer[64];
    while (count > 0) {
        pollfd p{fd, POLLIN, 0};
        // Zero is a timeout after 60 seconds and a negative result an error. The time starts
        // afresh with each wait, so it bounds the silence between ticks and not the whole call.
        if (poll(&p, 1, 60000) <= 0) {
            return false;
        }
        // Asks for no more than is still wanted, so later ticks stay in the pipe and `count`
        // cannot go below zero.
        const ssize_t got = read(fd, buffer, std::min<std::size_t>(sizeof buffer, count));
        // Zero means that every write end is closed, as when the child has died. The caller must
        // have closed its own copy first, or this would not be seen.
        if (got <= 0) {
            return false;
        }
        count -= static_cast<int>(got);
    }
    return true;
}

// A process killed at any moment of a save leaves either the complete old file or the complete
// new one, never a mixture or a truncated file.
TEST(ProfileFileSave, AKillDuringASaveNeverLeavesATornFile) {
    // In memory where possible: the point is where the kill lands, not how fast the disk syncs.
    QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/estampor-test-XXXXXX")
                                                : QDir::tempPath() + QStringLiteral("/estampor-test-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("estampor.ini");

    // The two profiles differ in length, about 2 MiB against 1.5 MiB, and in their letter, so a
    // cut or mixed file equals neither.
    ProfileFile a = ProfileFile::FromBytes(path, "; kept\r\n[Other]\r\nx=1\r\n");
    a.WriteString("Texte", "Texte_a_Imprimer", QString(2 * 1024 * 1024, 'a'));
    ProfileFile b = ProfileFile::FromBytes(path, "");
    b.WriteString("Texte", "Texte_a_Imprimer", QString(1536 * 1024, 'b'));
    // The complete file must be there before the first kill, since a round may end before any new
    // save has finished.
    a.Save();
    const QByteArray bytesA = a.Contents();
    const QByteArray bytesB = b.Contents();
    ASSERT_EQ(ReadAll(path), bytesA);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 4; ++i) {
        (i % 2 ? a : b).Save();
    }
    // Four saves at 1000 nanoseconds to the microsecond give the divisor 4000: 8,000,000 ns make
    // 2000 microseconds a save. The floor of 200 keeps the delays below from shrinking to nothing
    // on a fast disk.
    const qint64 saveMicroseconds = std::max<qint64>(clock.nsecsElapsed() / 4000, 200);

    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        int ticks[2];
        ASSERT_EQ(pipe(ticks), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ticks[0]);
            // The child starts with b and alternates, so each save replaces the other content. The
            // high bound only stops it from running forever.
            for (int i = 0; i < 100000; ++i) {
                (i % 2 ? a : b).Save();
                const char tick = 't';
                // The tick follows a finished save, so the parent knows that at least one has gone
                // through before it kills.
                if (write(ticks[1], &tick, 1) != 1) {
                    _exit(2);
                }
            }
            // _exit leaves without running destructors or exit handlers, so the child cannot
            // remove the temporary folder that the parent still uses.
            _exit(0);
        }
        // With the parent's copy of the write end closed, the death of the child shows as end of
        // file in ReadTicks.
        close(ticks[1]);
        // After a tick the child is starting its next save; the kill lands at a different point of
        // it each round (the delay only spreads the kills, it synchronises nothing).
        const bool ran = ReadTicks(ticks[0], 1);
        // The delay grows from nothing to just under one save: at 2000 microseconds a save, round
        // 20 waits 1000 and round 39 waits 1950.
        usleep(static_cast<useconds_t>(saveMicroseconds * round / kRounds));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure that it no longer touches the file when the file
        // is read.
        waitpid(child, &status, 0);
        close(ticks[0]);
        // Checked only after the child is reaped and the pipe closed, because ASSERT returns from
        // the test at once and would leave both behind.
        ASSERT_TRUE(ran) << "the saving process stopped on its own";
        // The child must have died from a signal; a normal exit would mean that the kill
        // interrupted nothing.
        ASSERT_TRUE(WIFSIGNALED(status));

        const QByteArray now = ReadAll(path);
        // Either content is right, since the kill may fall before or after the new file takes the
        // old one's place. Compared inside ASSERT_TRUE, a failure reports the size and does not
        // print megabytes of text.
        ASSERT_TRUE(now == bytesA || now == bytesB)
            << "torn file of " << now.size() << " bytes in round " << round;
    }
}

} // namespace
} // namespace estampor
