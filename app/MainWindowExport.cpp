#include "app/MainWindow.h"

#include "export/DesktopLauncher.h"
#include "export/FileNameStem.h"
#include "export/JpegEncoder.h"
#include "export/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <QFile>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

namespace estampor {

namespace {

const QString HelpPageAddress = QStringLiteral("https://" ESTAMPOR_HELP_HOST "/downloadestampor.html");

// The save dialog's filters, in the order offered; JPEG stays the one selected first.
enum SaveFilter { JpegFilter = 0, PngFilter = 1 };

// zlib's usual balance: a saved file is written once and kept, unlike the clipboard's copy.
constexpr int kPngLevel = 6;

// Every pixel as it is: PNG loses nothing, for pictures of text and lines that JPEG blurs.
QByteArray LosslessPng(const platform::Services& services, const Bitmap24& image) {
    if (image.Empty()) {
        throw std::invalid_argument("Impossible d'enregistrer une image vide");
    }
    return services.EncodePng(image, kPngLevel);
}

// The format a typed name asks for by its extension, whatever the filter shown; the filter's
// own when the name has none of the known ones.
SaveFilter FormatFor(const QString& path, int filter) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        return PngFilter;
    }
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        return JpegFilter;
    }
    return filter == PngFilter ? PngFilter : JpegFilter;
}

// Only an ordinary folder the user can write into is worth opening the save dialog in again: a
// folder of the kernel's own file systems (/proc, /sys...) holds special files that a dialog can
// hang on while it reads them.
bool IsOrdinaryWritableFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        access(path.constData(), W_OK | X_OK) != 0) {
        return false;
    }
    struct statfs fs {};
    if (statfs(path.constData(), &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return false;
    default:
        return true;
    }
}

QString CurrentNameStem(std::int32_t counter, const LocalSession& session) {
    const std::time_t now = session.Now();
    std::tm local{};
    localtime_r(&now, &local);
    return QString::fromLocal8Bit(NameStem(local, counter, session.Formats()));
}

// The counter advances once per write attempt, whether the write succeeds or throws.
class CounterAdvance {
  public:
    explicit CounterAdvance(std::int32_t& counter) : counter_(counter) {}
    ~CounterAdvance() { counter_ = NextFileCounter(counter_); }
    CounterAdvance(const CounterAdvance&) = delete;
    CounterAdvance& operator=(const CounterAdvance&) = delete;

  private:
    std::int32_t& counter_;
};

} // namespace

void MainWindow::SaveCommand() {
    if (!state_.Image.HasImage()) {
        return;
    }
    SettingsRecord& settings = state_.Settings;
    if (IsOrdinaryWritableFolder(settings.Repertoire_de_base)) {
        saveDialogInitialDir_ = settings.Repertoire_de_base;
    }
    const QString stem = CurrentNameStem(settings.Compteur_Fichiers, services_.Session);
    ShowCaption(stem);

    const platform::SaveDialogRequest request{
        QStringLiteral("Enregistre l'image sous..."),
        {QStringLiteral("Image (*.jpg)"), QStringLiteral("Image PNG (*.png)")},
        {QStringLiteral("jpg"), QStringLiteral("png")},
        saveDialogInitialDir_,
        QStringLiteral("im") + stem + QStringLiteral(".jpg"),
    };
    const std::optional<platform::SaveDialogChoice> chosen = services_.SaveDialog(this, request);
    if (!chosen) {
        return;
    }
    const QString path = chosen->path;
    // Remembered once a file was written there, and only a folder worth opening again.
    const QString folder = path.left(path.lastIndexOf(u'/') + 1);

    const QFileInfo existing(path);
    if (existing.exists() && !existing.isDir()) {
        const QString question = QStringLiteral("Le fichier ") + path + QStringLiteral(" existe déjà") +
                                 QStringLiteral("\n") + QStringLiteral(", voulez-vous l'écraser?");
        if (!boxes_.AskYesNo(question, QStringLiteral("Enregistrement"), platform::BoxIcon::Question)) {
            return;
        }
        // The old file is not deleted first: the write replaces it only once the new one is
        // complete, so a failed write leaves it as it was.
        if (!CanReplaceFile(path)) {
            boxes_.Message(QStringLiteral("Le fichier ne peut être remplacé!"));
            return;
        }
    }

    // The dialog and the question let a grab or a print run: save the image that exists now,
    // held for the whole encode, or nothing when it was discarded.
    const std::shared_ptr<Bitmap24> image = state_.Image.CapturedImage();
    if (!image) {
        return;
    }
    CounterAdvance advance(settings.Compteur_Fichiers);
    if (FormatFor(path, chosen->filter) == PngFilter) {
        const QByteArray png = LosslessPng(services_, *image);
        services_.WriteFile(path, png.constData(), static_cast<std::size_t>(png.size()));
    } else {
        JpegEncoder encoder;
        const std::span<const std::uint8_t> jpeg = encoder.Encode(*image, settings.Facteur_JPEG);
        services_.WriteFile(path, jpeg.data(), jpeg.size());
    }
    if (IsOrdinaryWritableFolder(folder)) {
        settings.Repertoire_de_base = folder;
    }
}

void MainWindow::DesktopShortcutCommand() {
    const QString program = QCoreApplication::applicationFilePath();
    const QString desktop = services_.Desktop.Folder();
    if (program.isEmpty() || desktop.isEmpty()) {
        return;
    }
    // A fresh account may have no desktop folder yet; the launcher is what makes one useful.
    QDir().mkpath(desktop);
    const LauncherTarget target =
        ChooseLauncherTarget(program, services_.Desktop.InstalledPrograms(), services_.Desktop.DataFolders());
    try {
        services_.Desktop.WriteLauncher(desktop, target.program, target.icon);
    } catch (const std::runtime_error&) {
        // The shortcut command reports nothing, whether the launcher was written or not.
    }
}

void MainWindow::HelpCommand() {
    if (!services_.Desktop.OpenUrl(QUrl(HelpPageAddress))) {
        boxes_.Message(QStringLiteral("Erreur d'ouverture du fichier ") + HelpPageAddress);
    }
}

} // namespace estampor
