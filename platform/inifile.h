#pragma once

#include <QString>
#include <cstdint>

// The class library's profile-file object. It holds only the path; every read
// and every write is one call of the profile functions naming the file. Text
// goes to and from the file as Latin-1, so its bytes are kept as they are;
// the path goes to the system as the bytes it stands for (filenames.h).
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    QString FileName() const { return fileName_; }

    // The value as the profile functions return it, or `def`.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // A value of more than two characters beginning "0x" or "0X" is taken as
    // hexadecimal ("$" in place of the prefix); then the integer syntax, with
    // `def` for a missing, empty or unconvertible value.
    std::int32_t ReadInteger(const QString& section, const QString& ident, std::int32_t def) const;
    // Any integer but 0 is true; a value that is no integer gives `def`.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // Raise Exception "Unable to write to <file name>" when the file system
    // refuses the write; the file is then as it was.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, std::int32_t value);
    void WriteBool(const QString& section, const QString& ident, bool value);

private:
    QString fileName_;
};
