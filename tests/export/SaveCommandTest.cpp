// The save command in a real main window: the seams answer the dialog and the message boxes.
#include "app/MainWindow.h"
#include "export/JpegEncoder.h"
#include "export/SafeFile.h"
#include "platform/Messages.h"
#include "platform/PictureEncoding.h"
#include "tests/export/TestFiles.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <clocale>
#include <deque>
#include <string>
#include <vector>

namespace estampor {
namespace {

using platform::BoxIcon;
using platform::BoxKind;
using platform::BoxRecord;
using platform::SaveDialogChoice;
using platform::SaveDialogRequest;
using test::Entries;
using test::ReadAll;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = test::LocalCalendarTime(year, month, day, hour, minute, second);
    return std::mktime(&t);
}

std::shared_ptr<Bitmap24> Picture(std::int32_t width, std::int32_t height, int seed) {
    auto image = std::make_shared<Bitmap24>(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i) {
            image->Row(y)[i] =
                static_cast<std::uint8_t>((i * 3 + static_cast<std::size_t>(y) * 11 + seed * 57) & 0xFF);
        }
    }
    return image;
}

// Noise that compresses badly: tens of kilobytes of JPEG from a small picture.
std::shared_ptr<Bitmap24> Noise(std::int32_t side) {
    auto image = std::make_shared<Bitmap24>(side, side);
    std::uint32_t state = 99;
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::size_t i = 0; i < image->Stride(); ++i) {
            state = state * 1103515245u + 12345u;
            image->Row(y)[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return image;
}

QByteArray Encoded(const Bitmap24& image, int quality) {
    JpegEncoder encoder;
    const auto bytes = encoder.Encode(image, quality);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

constexpr int kJpegFilter = 0;
constexpr int kPngFilter = 1;

// The file at path is a PNG (by its signature, not its name) that a decoder other than ours
// reads back as exactly the picture's pixels.
void ExpectPngOf(const QString& path, const Bitmap24& picture) {
    const QByteArray bytes = ReadAll(path);
    ASSERT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n")) << path.toStdString();
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(bytes, "PNG")) << path.toStdString();
    ASSERT_FALSE(decoded.hasAlphaChannel());
    ASSERT_EQ(decoded.size(), QSize(picture.Width(), picture.Height()));
    decoded = decoded.convertToFormat(QImage::Format_RGB888);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* file = decoded.constScanLine(y);
        const std::uint8_t* bgr = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::size_t at = static_cast<std::size_t>(x) * 3;
            ASSERT_EQ((std::array{file[at], file[at + 1], file[at + 2]}),
                      (std::array{bgr[at + 2], bgr[at + 1], bgr[at]}))
                << "pixel " << x << "," << y;
        }
    }
}

class SaveCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousTimeLocale_ = std::setlocale(LC_TIME, nullptr);
        // The C locale's formats: month/day/two-digit year, 24-hour time.
        std::setlocale(LC_TIME, "C");
        state_.Image.Replace(Picture(37, 23, 1));
        ASSERT_TRUE(folder_.isValid());
    }

    void TearDown() override { std::setlocale(LC_TIME, previousTimeLocale_.c_str()); }

    // The real services but for the clock, the dialog, the boxes and the disk, which the test sets.
    platform::Services Fakes() {
        platform::Services services = test::ServicesWithBoxes([this](const BoxRecord& box) {
            boxes_.push_back(box);
            if (duringQuestion_ && box.kind == BoxKind::Question) {
                duringQuestion_();
            }
            return answerYes_;
        });
        services.Session.Now = [this] { return now_; };
        services.SaveDialog = [this, real = services.SaveDialog](
                                  QWidget* parent,
                                  const SaveDialogRequest& request) -> std::optional<SaveDialogChoice> {
            if (realDialog_) {
                return real(parent, request);
            }
            requests_.push_back(request);
            if (duringDialog_) {
                duringDialog_();
            }
            if (choices_.empty()) {
                return std::nullopt;
            }
            const std::optional<QString> choice = choices_.front();
            choices_.pop_front();
            if (!choice) {
                return std::nullopt;
            }
            return SaveDialogChoice{*choice, chosenFilter_};
        };
        services.WriteFile = [this](const QString& path, const void* data, std::size_t size) {
            WriteFileAtomically(path, data, size, std::nullopt, diskFullAfter_);
        };
        return services;
    }

    void Save() {
        window_.RunCommand([this] { window_.SaveCommand(); });
    }

    // Runs the command with the real dialog; `drive` acts as a person would once it is shown
    // and ends it. Returns whether the dialog was shown.
    bool SaveWithRealDialog(const std::function<void(QFileDialog&)>& drive) {
        realDialog_ = true;
        bool shown = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            poll.stop();
            shown = true;
            drive(*dialog);
            if (dialog->isVisible()) {
                dialog->reject(); // a failed check inside drive must not leave it open
            }
        });
        poll.start();
        // Never hang the run: a dialog still open after a minute is cancelled.
        QTimer::singleShot(60000, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                    dialog->reject();
                }
            }
        });
        Save();
        return shown;
    }

    QString Folder() const { return folder_.path() + "/"; }

    // Types a name into the dialog's file-name field as a person does. QFileDialog::selectFile
    // leaves that field alone once it has the focus (so as not to overwrite what is being typed),
    // and the dialog gets the focus whenever the window system activates it: sooner in an
    // optimised build than the first look of the test.
    static void TypeFileName(QFileDialog& dialog, const QString& name) {
        auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        ASSERT_EQ(edit->text(), name);
    }

    std::string previousTimeLocale_;
    std::time_t now_ = LocalTime(2003, 5, 14, 13, 45, 12);
    std::deque<std::optional<QString>> choices_;
    int chosenFilter_ = kJpegFilter; // the filter shown when the user confirms
    std::vector<SaveDialogRequest> requests_;
    std::vector<BoxRecord> boxes_;
    bool answerYes_ = false;
    std::function<void()> duringDialog_;
    std::function<void()> duringQuestion_;
    bool realDialog_ = false;
    std::optional<std::int64_t> diskFullAfter_;
    QTemporaryDir folder_;
    AppState state_;
    MainWindow window_{state_, Fakes()};
};

TEST_F(SaveCommandTest, FirstSaveIsNumberedOneAndTheNextTwoEvenInTheSameSecond) {
    ASSERT_EQ(state_.Settings.Compteur_Fichiers, 1); // the counter's value after installation
    choices_ = {folder_.filePath("im05-14-03-13-45-12_1.jpg"), folder_.filePath("im05-14-03-13-45-12_2.jpg")};
    Save();
    Save();

    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[0].proposedName, "im05-14-03-13-45-12_1.jpg");
    EXPECT_EQ(requests_[1].proposedName, "im05-14-03-13-45-12_2.jpg");
    for (const SaveDialogRequest& r : requests_) {
        EXPECT_EQ(r.title, "Enregistre l'image sous...");
        EXPECT_EQ(r.filters, (QStringList{"Image (*.jpg)", "Image PNG (*.png)"}));
        EXPECT_EQ(r.defaultSuffixes, (QStringList{"jpg", "png"}));
    }
    EXPECT_EQ(window_.windowTitle(), "05-14-03-13-45-12_2");
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 3);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    const QByteArray expected = Encoded(*state_.Image.CapturedImage(), 100);
    EXPECT_EQ(ReadAll(folder_.filePath("im05-14-03-13-45-12_1.jpg")), expected);
    EXPECT_EQ(ReadAll(folder_.filePath("im05-14-03-13-45-12_2.jpg")), expected);
}

TEST_F(SaveCommandTest, AtMidnightTheStemIsDateAndCounter) {
    now_ = LocalTime(2003, 5, 14, 0, 0, 0);
    state_.Settings.Compteur_Fichiers = 41;
    Save(); // cancelled: the caption and the proposal are enough
    EXPECT_EQ(window_.windowTitle(), "05-14-03_41");
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].proposedName, "im05-14-03_41.jpg");
}

TEST_F(SaveCommandTest, CancelChangesOnlyTheCaption) {
    state_.Settings.Compteur_Fichiers = 9;
    state_.Settings.Repertoire_de_base = Folder();
    Save();
    EXPECT_EQ(window_.windowTitle(), "05-14-03-13-45-12_9");
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 9);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder());
    EXPECT_EQ(Entries(folder_.path()), QStringList{});
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SaveCommandTest, ExistingFileIsReplacedOnlyAfterYes) {
    const QString path = folder_.filePath("ancien.jpg");
    for (const bool yes : {false, true}) {
        ASSERT_TRUE(test::WriteAll(path, "old picture"));
        state_.Settings.Compteur_Fichiers = 5;
        state_.Settings.Repertoire_de_base.clear();
        boxes_.clear();
        answerYes_ = yes;
        choices_ = {path};
        Save();

        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, BoxKind::Question);
        EXPECT_EQ(boxes_[0].caption, "Enregistrement");
        EXPECT_EQ(boxes_[0].icon, BoxIcon::Question);
        EXPECT_EQ(boxes_[0].text, "Le fichier " + path + " existe déjà\n, voulez-vous l'écraser?");
        // Remembered only once a file was written there.
        EXPECT_EQ(state_.Settings.Repertoire_de_base, yes ? Folder() : QString());
        if (yes) {
            EXPECT_EQ(ReadAll(path), Encoded(*state_.Image.CapturedImage(), 100));
            EXPECT_EQ(state_.Settings.Compteur_Fichiers, 6);
        } else {
            EXPECT_EQ(ReadAll(path), "old picture");
            EXPECT_EQ(state_.Settings.Compteur_Fichiers, 5);
        }
        EXPECT_EQ(Entries(folder_.path()), QStringList{"ancien.jpg"});
    }
}

TEST_F(SaveCommandTest, VanishedFolderIsNotGivenToTheDialog) {
    // First save of the run, remembered folder gone: no initial folder at all.
    state_.Settings.Repertoire_de_base = folder_.filePath("disparu") + "/";
    const QString first = folder_.filePath("premier");
    const QString second = folder_.filePath("second");
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    choices_ = {std::nullopt};
    Save();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].initialFolder, "");

    // A folder that exists is given; the save then goes elsewhere, and that folder vanishes:
    // the dialog keeps the initial folder of the previous showing.
    state_.Settings.Repertoire_de_base = first + "/";
    choices_ = {second + "/a.jpg"};
    Save();
    EXPECT_EQ(state_.Settings.Repertoire_de_base, second + "/");
    ASSERT_TRUE(QDir(second).removeRecursively());
    choices_ = {std::nullopt};
    Save();
    ASSERT_EQ(requests_.size(), 3u);
    EXPECT_EQ(requests_[1].initialFolder, first + "/");
    EXPECT_EQ(requests_[2].initialFolder, first + "/");
}

TEST_F(SaveCommandTest, StoredQualityIsLimitedToOneToHundred) {
    const struct {
        std::int32_t stored;
        int used;
    } cases[] = {{0, 1}, {-7, 1}, {300, 100}, {64, 64}};
    for (const auto c : cases) {
        state_.Settings.Facteur_JPEG = c.stored;
        const QString path = folder_.filePath(QString("q%1.jpg").arg(c.stored));
        choices_ = {path};
        Save();
        EXPECT_EQ(ReadAll(path), Encoded(*state_.Image.CapturedImage(), c.used)) << "stored " << c.stored;
        EXPECT_EQ(state_.Settings.Facteur_JPEG, c.stored) << "the setting itself is left as it was";
    }
    EXPECT_NE(Encoded(*state_.Image.CapturedImage(), 1), Encoded(*state_.Image.CapturedImage(), 100));
}

TEST_F(SaveCommandTest, FailedWriteIsReportedKeepsOldFileAndStillAdvancesTheCounter) {
    const struct {
        int filter;
        const char* name;
        std::int64_t fullAfter; // the disk fills after this many bytes, within the file
    } cases[] = {{kJpegFilter, "ancien.jpg", 100}, {kPngFilter, "ancien.png", 40}};
    ASSERT_GT(platform::EncodePng(*state_.Image.CapturedImage(), 6).size(), 40);
    for (const auto c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder_.filePath(c.name);
        ASSERT_TRUE(test::WriteAll(path, "old picture"));
        state_.Settings.Compteur_Fichiers = 1;
        boxes_.clear();
        answerYes_ = true;
        choices_ = {path};
        chosenFilter_ = c.filter;
        diskFullAfter_ = c.fullAfter;
        Save();

        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[1].kind, BoxKind::Error);
        EXPECT_EQ(boxes_[1].caption, "Estampor V3.8 Multi-ecrans");
        EXPECT_EQ(boxes_[1].text, "Impossible d'écrire dans " + path + ".");
        EXPECT_EQ(ReadAll(path), "old picture");
        EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_EQ(Entries(folder_.path()), QStringList{});
    }
}

TEST_F(SaveCommandTest, RealFullDiskIsReportedKeepsOldFileAndStillAdvancesTheCounter) {
    const QString disk = folder_.filePath("petit disque");
    test::ScratchTmpfs tmpfs(disk, 48 * 1024);
    if (!tmpfs.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here; the write-failure seam covers this case";
    }
    const QString path = disk + "/ancien.jpg";
    ASSERT_TRUE(test::WriteAll(path, "old picture"));
    state_.Image.Replace(Noise(200));
    ASSERT_GT(Encoded(*state_.Image.CapturedImage(), 100).size(), 48 * 1024);
    answerYes_ = true;
    choices_ = {path};
    Save();

    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[1].text, "Impossible d'écrire dans " + path + ".");
    EXPECT_EQ(ReadAll(path), "old picture");
    EXPECT_EQ(Entries(disk), QStringList{"ancien.jpg"});
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

// A small picture fitted in Qt's write buffer, whose failed flush went unnoticed: the old file
// became empty and no box was shown.
TEST_F(SaveCommandTest, FullDiskKeepsTheOldPictureOfEitherFormatAndSize) {
    const struct {
        int filter;
        const char* name;
        std::shared_ptr<Bitmap24> picture;
    } cases[] = {
        {kJpegFilter, "petite.jpg", Picture(80, 50, 3)},
        {kJpegFilter, "grande.jpg", Noise(120)},
        {kPngFilter, "petite.png", Picture(80, 50, 3)},
        {kPngFilter, "grande.png", Noise(120)},
    };
    ASSERT_LT(Encoded(*cases[0].picture, 100).size(), 16 * 1024);
    ASSERT_GT(Encoded(*cases[1].picture, 100).size(), 16 * 1024);
    ASSERT_LT(platform::EncodePng(*cases[2].picture, 6).size(), 16 * 1024);
    ASSERT_GT(platform::EncodePng(*cases[3].picture, 6).size(), 16 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString disk = folder.filePath("plein");
        test::ScratchTmpfs tmpfs(disk, 256 * 1024);
        if (!tmpfs.Mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here; the write-failure seam covers this case";
        }
        const QString path = disk + "/" + c.name;
        const QByteArray old(60000, 'o');
        ASSERT_TRUE(test::WriteAll(path, old));
        ASSERT_TRUE(test::FillUp(disk));
        state_.Image.Replace(c.picture);
        boxes_.clear();
        answerYes_ = true;
        choices_ = {path};
        chosenFilter_ = c.filter;
        Save();

        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[1].kind, BoxKind::Error);
        EXPECT_EQ(boxes_[1].text, "Impossible d'écrire dans " + path + ".");
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(disk), (QStringList{QString::fromUtf8(c.name), "remplissage"}));
    }
}

TEST_F(SaveCommandTest, FileThatCannotBeCreatedIsReportedAndCounted) {
    for (const int filter : {kJpegFilter, kPngFilter}) {
        SCOPED_TRACE(filter);
        boxes_.clear();
        state_.Settings.Compteur_Fichiers = 1;
        const QString path = folder_.filePath(filter == kPngFilter ? "absent/image.png" : "absent/image.jpg");
        choices_ = {path};
        chosenFilter_ = filter;
        Save();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
        EXPECT_EQ(boxes_[0].text, "Impossible de créer le fichier " + path + ".");
        EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
        EXPECT_EQ(state_.Settings.Repertoire_de_base, QString()) << "a failed save remembers no folder";
    }
}

// Lossless: every pixel comes back as it was, including those of a row whose storage is padded
// (13 pixels of three bytes, rows of 40 bytes).
TEST_F(SaveCommandTest, PngFilterWritesEveryPixelAndCountsAsJpegDoes) {
    const auto picture = Picture(13, 7, 5);
    state_.Image.Replace(picture);
    chosenFilter_ = kPngFilter;
    choices_ = {folder_.filePath("a.png"), folder_.filePath("b.png")};
    Save();
    Save();
    ASSERT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    ExpectPngOf(folder_.filePath("a.png"), *picture);
    ExpectPngOf(folder_.filePath("b.png"), *picture);
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 3);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder());
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].proposedName, "im05-14-03-13-45-12_2.jpg") << "JPEG is still proposed first";

    // An old file is replaced after Yes, atomically as for JPEG; a picture of no size is refused.
    answerYes_ = true;
    state_.Image.Replace(Picture(13, 7, 9));
    choices_ = {folder_.filePath("a.png")};
    Save();
    ExpectPngOf(folder_.filePath("a.png"), *state_.Image.CapturedImage());
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 4);
    boxes_.clear();
    state_.Image.Replace(std::make_shared<Bitmap24>(0, 12));
    choices_ = {folder_.filePath("vide.png")};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Impossible d'enregistrer une image vide.");
    EXPECT_EQ(Entries(folder_.path()), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 5);
}

TEST_F(SaveCommandTest, OldFileThatCannotBeReplacedIsSaidAndNotCounted) {
    const QString locked = folder_.filePath("verrou");
    test::ScratchTmpfs tmpfs(locked, 16 * 1024);
    const QString path = locked + "/ancien.jpg";
    if (tmpfs.Mounted()) {
        ASSERT_TRUE(test::WriteAll(path, "old picture"));
        ASSERT_TRUE(tmpfs.RemountReadOnly());
    } else if (::geteuid() != 0) {
        ASSERT_TRUE(test::WriteAll(path, "old picture"));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        GTEST_SKIP() << "root without mount rights: no way to make a file irreplaceable";
    }
    answerYes_ = true;
    choices_ = {path};
    Save();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].kind, BoxKind::Plain);
    EXPECT_EQ(boxes_[1].text, "Le fichier ne peut être remplacé!");
    EXPECT_EQ(ReadAll(path), "old picture");
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 1);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, QString()) << "nothing was saved there";
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A typed .png, .jpg or .jpeg decides the format whatever the filter shown; any other name is
// written in the filter's format.
TEST_F(SaveCommandTest, TypedExtensionDecidesTheFormatWhateverTheFilter) {
    const auto picture = Picture(13, 7, 5);
    state_.Image.Replace(picture);
    struct Case {
        const char* name;
        int filter;
        bool png; // the bytes written
    };
    const Case cases[] = {
        {"e.png", kJpegFilter, true},     {"e.PNG", kJpegFilter, true},     {"f.jpg", kPngFilter, false},
        {"g.jpeg", kPngFilter, false},    {"h.JPG", kPngFilter, false},     {"i.png", kPngFilter, true},
        {"j.jpg", kJpegFilter, false},    {"k.txt", kPngFilter, true},      {"l.txt", kJpegFilter, false},
        {"m.png.jpg", kPngFilter, false}, {"n.jpg.png", kJpegFilter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        chosenFilter_ = c.filter;
        const QString path = folder_.filePath(c.name);
        choices_ = {path};
        Save();
        ASSERT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
        if (c.png) {
            ExpectPngOf(path, *picture);
        } else {
            EXPECT_EQ(ReadAll(path), Encoded(*picture, state_.Settings.Facteur_JPEG));
        }
    }
}

// The folder of a save is remembered only once the file is written, and only when it is an
// ordinary folder the user can write: never one of the kernel's own (/proc), where the next
// dialog would hang reading special files.
TEST_F(SaveCommandTest, OnlyASuccessfulSaveIntoAnOrdinaryFolderIsRemembered) {
    // A failed write remembers nothing; the folder remembered before stays.
    state_.Settings.Repertoire_de_base = Folder();
    choices_ = {folder_.filePath("absent/x.jpg")};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder());

    // Saved into /proc (it fails, even for root): not remembered.
    boxes_.clear();
    choices_ = {"/proc/estampor-essai.jpg"};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder());

    // Folders stored by an older run are given to the dialog only when ordinary and writable.
    const QString readOnly = folder_.filePath("lecture");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool rootWritesAnyway = ::access(QFile::encodeName(readOnly).constData(), W_OK) == 0;
    struct Case {
        QString stored;
        QString given; // empty: the dialog's initial folder of the run stays as it was
    };
    const QString ordinary = folder_.filePath("ordinaire");
    ASSERT_TRUE(QDir().mkpath(ordinary));
    const Case cases[] = {
        {"/proc/", ""},
        {"/proc/self/", ""},
        {"/sys/", ""},
        {readOnly + "/", rootWritesAnyway ? readOnly + "/" : ""},
        {ordinary + "/", ordinary + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // A fresh window: its dialog has no initial folder of its own yet.
        AppState state;
        state.Image.Replace(Picture(5, 5, 1));
        state.Settings.Repertoire_de_base = c.stored;
        requests_.clear();
        MainWindow window(state, Fakes());
        choices_ = {std::nullopt};
        window.RunCommand([&window] { window.SaveCommand(); });
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_[0].initialFolder, c.given);
    }
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SaveCommandTest, WithoutImageNothingHappens) {
    state_.Image.Discard();
    const QString caption = window_.windowTitle();
    choices_ = {folder_.filePath("x.jpg")};
    Save();
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(window_.windowTitle(), caption);
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 1);
}

TEST_F(SaveCommandTest, ImageWithoutPixelsIsRefusedAndCounted) {
    state_.Image.Replace(std::make_shared<Bitmap24>(0, 12)); // a crop of no width
    choices_ = {folder_.filePath("vide.jpg")};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, "Impossible d'enregistrer une image vide.");
    EXPECT_EQ(Entries(folder_.path()), QStringList{});
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

TEST_F(SaveCommandTest, GrabDuringTheDialogSavesTheNewImage) {
    const auto grabbed = Picture(19, 31, 2);
    duringDialog_ = [&] { state_.Image.Replace(grabbed); }; // the old image is freed here
    choices_ = {folder_.filePath("a.jpg")};
    Save();
    EXPECT_EQ(ReadAll(folder_.filePath("a.jpg")), Encoded(*grabbed, 100));
}

TEST_F(SaveCommandTest, ImageDiscardedDuringTheQuestionIsNotSaved) {
    const QString path = folder_.filePath("ancien.jpg");
    ASSERT_TRUE(test::WriteAll(path, "old picture"));
    duringQuestion_ = [&] { // a print that discards the image
        state_.Image.Discard();
    };
    answerYes_ = true;
    choices_ = {path};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(ReadAll(path), "old picture");
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 1);
}

// The real dialog, driven as a person would: its settings, then a name typed without suffix.
TEST_F(SaveCommandTest, RealDialogIsSetUpAsDesignedAndAddsTheSuffix) {
    realDialog_ = true;
    state_.Settings.Repertoire_de_base = Folder();
    struct Seen {
        QString title, directory, selected;
        QStringList filters;
        QString filter;
        QString suffix;
        bool confirmsOverwrite = true;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    } seen;
    const bool shown = SaveWithRealDialog([&](QFileDialog& dialog) {
        seen.title = dialog.windowTitle();
        seen.directory = dialog.directory().absolutePath();
        seen.selected = dialog.selectedFiles().value(0);
        seen.filters = dialog.nameFilters();
        seen.filter = dialog.selectedNameFilter();
        seen.suffix = dialog.defaultSuffix();
        seen.confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        seen.mode = dialog.acceptMode();
        TypeFileName(dialog, "choisi");
        static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept, as the Save button does
    });

    ASSERT_TRUE(shown) << "the save dialog was not shown";
    EXPECT_EQ(seen.title, "Enregistre l'image sous...");
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(seen.filters, (QStringList{"Image (*.jpg)", "Image PNG (*.png)"}));
    EXPECT_EQ(seen.filter, "Image (*.jpg)");
    EXPECT_EQ(seen.suffix, "jpg");
    EXPECT_FALSE(seen.confirmsOverwrite);
    EXPECT_EQ(seen.directory, QDir(folder_.path()).absolutePath());
    EXPECT_EQ(seen.selected, folder_.filePath("im05-14-03-13-45-12_1.jpg"));
    EXPECT_EQ(ReadAll(folder_.filePath("choisi.jpg")), Encoded(*state_.Image.CapturedImage(), 100));
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

// The person picks the PNG filter in the dialog's list: the proposed name and a name typed
// without suffix both follow it, and the file is a PNG.
TEST_F(SaveCommandTest, RealDialogWithThePngFilterWritesAPng) {
    state_.Settings.Repertoire_de_base = Folder();
    state_.Image.Replace(Picture(13, 7, 4));
    QString proposedAfterChoice;
    const bool shown = SaveWithRealDialog([&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down); // the next entry, as from the keyboard
        proposedAfterChoice = dialog.selectedFiles().value(0);
        TypeFileName(dialog, "choisi");
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(shown) << "the save dialog was not shown";
    EXPECT_EQ(proposedAfterChoice, folder_.filePath("im05-14-03-13-45-12_1.png"));
    ExpectPngOf(folder_.filePath("choisi.png"), *state_.Image.CapturedImage());
    EXPECT_EQ(Entries(folder_.path()), QStringList{"choisi.png"});
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

} // namespace
} // namespace estampor
