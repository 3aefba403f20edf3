#include "settings/ProfileFile.h"

#include "export/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>

namespace estampor {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray TrimBlanks(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The name of a "[Section]" line, or nothing when the line is not a section header.
std::optional<QByteArray> SectionName(const QByteArray& line) {
    const QByteArray trimmed = TrimBlanks(line);
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    qsizetype close = trimmed.indexOf(']');
    if (close < 0) {
        close = trimmed.size();
    }
    return TrimBlanks(trimmed.mid(1, close - 1));
}

// The key of a "key=value" line; comments and lines without '=' have none.
std::optional<QByteArray> KeyName(const QByteArray& line) {
    const QByteArray trimmed = TrimBlanks(line);
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) {
        return std::nullopt;
    }
    return TrimBlanks(line.left(equals));
}

bool SameName(const QByteArray& stored, const QString& wanted) {
    return QString::fromUtf8(stored).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

QByteArray CutToMaxValue(const QByteArray& value) {
    if (value.size() <= ProfileFile::MaxValueBytes) {
        return value;
    }
    // Step back to the lead byte of a sequence the cut would split (a sequence is at most 4 bytes).
    qsizetype cut = ProfileFile::MaxValueBytes;
    for (int i = 0; i < 3 && cut > 0 && IsContinuationByte(value[cut]); ++i) {
        --cut;
    }
    if (IsContinuationByte(value[cut])) {
        cut = ProfileFile::MaxValueBytes; // not UTF-8 at all here: a plain byte cut
    }
    return value.left(cut);
}

// A value is one line: a line break inside it would inject lines (even sections) into the file.
QByteArray OneLine(const QString& value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

// What reading would strip from a value (its blanks at either end, one pair of matching quotes
// around it) is kept by a pair of double quotes around the whole: reading removes exactly that
// pair. Any other value is written as it is, as files of the format have always held them.
QByteArray Guarded(const QByteArray& value) {
    if (value.isEmpty()) {
        return value;
    }
    const bool blankAtAnEnd = IsBlank(value.front()) || IsBlank(value.back());
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return blankAtAnEnd || quoted ? '"' + value + '"' : value;
}

[[noreturn]] void ThrowCannotWrite(const QString& path) {
    throw std::runtime_error(QStringLiteral("Impossible d'écrire dans %1").arg(path).toUtf8().toStdString());
}

} // namespace

std::optional<std::int32_t> ParseProfileInteger(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (text.mid(i, 2) == "0x" || text.mid(i, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the 32-bit range.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) {
    // The same rules as the save: what could not be replaced is not read either, so a FIFO
    // cannot hold the start and a link to a device cannot fill the memory.
    const ReplaceTarget target = FindReplaceTarget(path_);
    if (target.kind != ReplaceTarget::Kind::Regular) {
        usable_ = target.kind != ReplaceTarget::Kind::Refused;
        trouble_ = usable_ ? Trouble::None : Trouble::NotRegular;
        return;
    }
    // Should the file be swapped meanwhile, O_NOFOLLOW and O_NONBLOCK keep the open from
    // following a new link or waiting for a FIFO's writer; fstat tells what was opened.
    const int fd =
        ::open(QFile::encodeName(target.path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Gone meanwhile: as if it had never been there. Anything else is a file we cannot
        // read, whose values must neither be taken for the defaults nor written over.
        if (errno != ENOENT) {
            usable_ = false;
            trouble_ = errno == ELOOP ? Trouble::NotRegular : Trouble::Unreadable;
        }
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        usable_ = false;
        trouble_ = Trouble::NotRegular;
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        usable_ = false;
        trouble_ = Trouble::Unreadable;
        return;
    }
    // Read at most one byte past the bound, in case the file grows meanwhile.
    const QByteArray contents = st.st_size > MaxFileBytes ? QByteArray() : file.read(MaxFileBytes + 1);
    if (st.st_size > MaxFileBytes || contents.size() > MaxFileBytes) {
        usable_ = false;
        trouble_ = Trouble::TooLarge;
        return;
    }
    if (file.error() != QFileDevice::NoError) {
        usable_ = false;
        trouble_ = Trouble::Unreadable;
        return;
    }
    *this = FromBytes(path_, contents);
}

ProfileFile ProfileFile::FromBytes(QString path, const QByteArray& contents) {
    ProfileFile profile;
    profile.path_ = std::move(path);
    QByteArray text = contents;
    if (text.startsWith(kBom)) {
        profile.hasBom_ = true;
        text.remove(0, kBom.size());
    }
    if (text.isEmpty()) {
        return profile;
    }
    QList<QByteArray> pieces = text.split('\n');
    if (text.endsWith('\n')) {
        pieces.removeLast(); // the empty piece after the last line end
    }
    profile.lines_.reserve(pieces.size());
    for (QByteArray& piece : pieces) {
        if (piece.endsWith('\r')) {
            piece.chop(1);
        }
        profile.lines_.push_back(Line{piece});
    }
    return profile;
}

std::optional<std::size_t> ProfileFile::FindSection(const QString& section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i].text);
        if (name && SameName(*name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t ProfileFile::SectionEnd(std::size_t header) const {
    std::size_t last = header;
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        if (SectionName(lines_[i].text)) {
            break;
        }
        if (!TrimBlanks(lines_[i].text).isEmpty()) {
            last = i;
        }
    }
    return last;
}

std::optional<std::size_t> ProfileFile::FindKey(std::size_t header, const QString& key) const {
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        if (SectionName(lines_[i].text)) {
            break;
        }
        const auto name = KeyName(lines_[i].text);
        if (name && SameName(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> ProfileFile::RawValue(const QString& section, const QString& key) const {
    const auto header = FindSection(section);
    if (!header) {
        return std::nullopt;
    }
    const auto line = FindKey(*header, key);
    if (!line) {
        return std::nullopt;
    }
    const QByteArray& text = lines_[*line].text;
    QByteArray value = TrimBlanks(text.mid(text.indexOf('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return CutToMaxValue(value);
}

QString ProfileFile::ReadString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    const auto value = RawValue(section, key);
    return value ? QString::fromUtf8(*value) : defaultValue;
}

std::int32_t ProfileFile::ReadInteger(const QString& section, const QString& key,
                                      std::int32_t defaultValue) const {
    const auto value = RawValue(section, key);
    if (!value) {
        return defaultValue;
    }
    return ParseProfileInteger(*value).value_or(defaultValue);
}

bool ProfileFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray line = OneLine(key) + '=' + Guarded(OneLine(value));
    const auto header = FindSection(section);
    if (!header) {
        lines_.push_back(Line{'[' + OneLine(section) + ']'});
        lines_.push_back(Line{line});
        return;
    }
    if (const auto existing = FindKey(*header, key)) {
        lines_[*existing].text = line;
        return;
    }
    const std::size_t after = SectionEnd(*header);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), Line{line});
}

void ProfileFile::WriteInteger(const QString& section, const QString& key, std::int32_t value) {
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray ProfileFile::Contents() const {
    QByteArray out;
    if (hasBom_) {
        out += kBom;
    }
    for (const Line& line : lines_) {
        out += line.text;
        out += "\r\n";
    }
    return out;
}

void ProfileFile::Save() const {
    const QFileInfo info(path_);
    if (!usable_ || !QDir().mkpath(info.absolutePath())) {
        ThrowCannotWrite(path_);
    }
    const QByteArray contents = Contents();
    try {
        WriteFileAtomically(path_, contents.constData(), static_cast<std::size_t>(contents.size()));
    } catch (const std::runtime_error&) {
        // Whatever step failed, the settings say it the one way.
        ThrowCannotWrite(path_);
    }
}

} // namespace estampor
