#pragma once
// A text file in the profile format: "[Section]" lines and "key=value" lines beneath them.
// The whole file is held in memory as its lines, so that lines the program does not know
// (comments, other sections, odd keys) are written back exactly as they were read.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace estampor {

class ProfileFile {
  public:
    // Longest value returned by ReadString, in bytes of UTF-8.
    static constexpr int MaxValueBytes = 2047;

    // Reads the file when it exists; a missing or unreadable file reads as empty.
    // Never creates anything, and never waits: only a regular file is opened (see Usable).
    explicit ProfileFile(QString path);

    // Builds a profile from text already in memory (CRLF or LF line ends).
    static ProfileFile FromBytes(QString path, const QByteArray& contents);

    const QString& Path() const { return path_; }

    // False when something other than a regular file stands at the path (a folder, a FIFO, a
    // device, a link that must not be followed, see FindReplaceTarget): nothing was read from
    // it and Save() refuses to replace it.
    bool Usable() const { return usable_; }

    // Why a file that stands at the path is not Usable.
    enum class Trouble {
        None,
        NotRegular, // a folder, a FIFO, a device, a link that must not be followed
        Unreadable, // a regular file this user may not read (another owner's, say)
        TooLarge,   // more than MaxFileBytes: no settings file is anywhere near that
    };
    Trouble Why() const { return trouble_; }
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    // Sections and keys are matched without regard to case. A value is returned without the
    // blanks around it and without one enclosing pair of matching quotes, cut to MaxValueBytes
    // (never inside a UTF-8 sequence). A missing section or key gives the default.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal or hexadecimal ("0x", "0X", "$", "x", "X") with an optional sign, 32-bit signed;
    // anything else gives the default.
    std::int32_t ReadInteger(const QString& section, const QString& key, std::int32_t defaultValue) const;
    // An integer; non-zero is true. Words such as "true" give the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes in memory: a value that reading would change (blanks at its ends, enclosing
    // quotes) is put between double quotes, so that it reads back as it was written. The key's
    // line is replaced where it stands, or appended to its section,
    // or the section is appended at the end. Save() puts the result on disk.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, std::int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // The file as it would be written: UTF-8, every line ended by CRLF.
    QByteArray Contents() const;

    // Replaces the file atomically (a complete temporary file renamed over the old one, which
    // keeps the old permission bits) and creates its folder when missing. Throws
    // std::runtime_error("Impossible d'écrire dans <path>") on any failure, when the profile is
    // not Usable, or when the file has no write bit, leaving the old file as it was.
    void Save() const;

  private:
    ProfileFile() = default;

    struct Line {
        QByteArray text; // without its line end
    };

    std::optional<std::size_t> FindSection(const QString& section) const;
    // Index of the section's last line (its header when it holds nothing else but blanks).
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, const QString& key) const;
    std::optional<QByteArray> RawValue(const QString& section, const QString& key) const;

    QString path_;
    bool hasBom_ = false;
    bool usable_ = true;
    Trouble trouble_ = Trouble::None;
    std::vector<Line> lines_;
};

// Exposed for tests: the integer rule of the profile format on an already trimmed text.
std::optional<std::int32_t> ParseProfileInteger(const QByteArray& text);

} // namespace estampor
