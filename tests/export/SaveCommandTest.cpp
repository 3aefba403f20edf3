// The save command in a real main window: the seams answer the dialog and the message boxes.
#include "app/Uimprime.h"
#include "export/JpegEncoder.h"
#include "export/SafeFile.h"
#include "platform/Messages.h"
#include "tests/export/TestFiles.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <deque>
#include <string>
#include <vector>

namespace estampor {
namespace {

using platform::BoxIcon;
using platform::BoxKind;
using platform::BoxRecord;
using platform::SaveDialogRequest;
using testfiles::Entries;
using testfiles::ReadAll;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = testfiles::LocalCalendarTime(year, month, day, hour, minute, second);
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
        platform::Services services = fakes::ServicesWithBoxes([this](const BoxRecord& box) {
            boxes_.push_back(box);
            if (duringQuestion_ && box.kind == BoxKind::Question) {
                duringQuestion_();
            }
            return answerYes_;
        });
        services.Session.Now = [this] { return now_; };
        services.SaveDialog =
            [this, real = services.SaveDialog](QWidget* parent,
                                               const SaveDialogRequest& request) -> std::optional<QString> {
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
            return choice;
        };
        services.WriteFile = [this](const QString& path, const void* data, std::size_t size) {
            WriteFileAtomically(path, data, size, std::nullopt, diskFullAfter_);
        };
        return services;
    }

    void Save() {
        window_.RunCommand([this] { window_.EnregistrerSousClick(); });
    }

    QString Folder() const { return folder_.path() + "/"; }

    std::string previousTimeLocale_;
    std::time_t now_ = LocalTime(2003, 5, 14, 13, 45, 12);
    std::deque<std::optional<QString>> choices_;
    std::vector<SaveDialogRequest> requests_;
    std::vector<BoxRecord> boxes_;
    bool answerYes_ = false;
    std::function<void()> duringDialog_;
    std::function<void()> duringQuestion_;
    bool realDialog_ = false;
    std::optional<std::int64_t> diskFullAfter_;
    QTemporaryDir folder_;
    AppState state_;
    TImprime window_{state_, Fakes()};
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
        EXPECT_EQ(r.filter, "Image (*.jpg)");
        EXPECT_EQ(r.defaultSuffix, "jpg");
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
        ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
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
        EXPECT_EQ(state_.Settings.Repertoire_de_base, Folder()) << "the folder is remembered either way";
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
    const QString path = folder_.filePath("ancien.jpg");
    ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
    answerYes_ = true;
    choices_ = {path};
    diskFullAfter_ = 100; // the disk fills after 100 bytes
    Save();

    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[1].caption, "Estampor V3.8 Multi-ecrans");
    EXPECT_EQ(boxes_[1].text, "Impossible d'écrire dans " + path + ".");
    EXPECT_EQ(ReadAll(path), "old picture");
    EXPECT_EQ(Entries(folder_.path()), QStringList{"ancien.jpg"});
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

TEST_F(SaveCommandTest, RealFullDiskIsReportedKeepsOldFileAndStillAdvancesTheCounter) {
    const QString disk = folder_.filePath("petit disque");
    testfiles::ScratchTmpfs tmpfs(disk, 48 * 1024);
    if (!tmpfs.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here; the write-failure seam covers this case";
    }
    const QString path = disk + "/ancien.jpg";
    ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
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

TEST_F(SaveCommandTest, FileThatCannotBeCreatedIsReportedAndCounted) {
    const QString path = folder_.filePath("absent/image.jpg");
    choices_ = {path};
    Save();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes_[0].text, "Impossible de créer le fichier " + path + ".");
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
    EXPECT_EQ(state_.Settings.Repertoire_de_base, folder_.filePath("absent") + "/");
}

TEST_F(SaveCommandTest, OldFileThatCannotBeReplacedIsSaidAndNotCounted) {
    const QString locked = folder_.filePath("verrou");
    testfiles::ScratchTmpfs tmpfs(locked, 16 * 1024);
    const QString path = locked + "/ancien.jpg";
    if (tmpfs.Mounted()) {
        ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
        ASSERT_TRUE(tmpfs.RemountReadOnly());
    } else if (::geteuid() != 0) {
        ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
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
    EXPECT_EQ(state_.Settings.Repertoire_de_base, locked + "/");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    ASSERT_TRUE(testfiles::WriteAll(path, "old picture"));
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
        bool found = false;
        QString title, directory, selected;
        QStringList filters;
        QString suffix;
        bool confirmsOverwrite = true;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    } seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        poll.stop();
        seen.found = true;
        seen.title = dialog->windowTitle();
        seen.directory = dialog->directory().absolutePath();
        seen.selected = dialog->selectedFiles().value(0);
        seen.filters = dialog->nameFilters();
        seen.suffix = dialog->defaultSuffix();
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen.mode = dialog->acceptMode();
        dialog->selectFile("choisi");
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as the Save button does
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

    ASSERT_TRUE(seen.found) << "the save dialog was not shown";
    EXPECT_EQ(seen.title, "Enregistre l'image sous...");
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(seen.filters, QStringList{"Image (*.jpg)"});
    EXPECT_EQ(seen.suffix, "jpg");
    EXPECT_FALSE(seen.confirmsOverwrite);
    EXPECT_EQ(seen.directory, QDir(folder_.path()).absolutePath());
    EXPECT_EQ(seen.selected, folder_.filePath("im05-14-03-13-45-12_1.jpg"));
    EXPECT_EQ(ReadAll(folder_.filePath("choisi.jpg")), Encoded(*state_.Image.CapturedImage(), 100));
    EXPECT_EQ(state_.Settings.Compteur_Fichiers, 2);
}

} // namespace
} // namespace estampor
