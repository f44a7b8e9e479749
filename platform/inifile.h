#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class ProfileWriteBatch;

// The class library's profile-file object. It holds only the path; every read
// and every write is one call of the profile functions naming the file, but
// between BeginUpdate and UpdateFile the writes are gathered and the file is
// replaced once, as the system's own profile cache did. Text
// goes to and from the file as Latin-1, so its bytes are kept as they are;
// the path goes to the system as the bytes it stands for (filenames.h).
class TIniFile {
public:
    explicit TIniFile(QString fileName);
    // Drops the writes of an update not yet put in the file.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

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

    // From here until UpdateFile the writes go into one update: a save of
    // many values then replaces the file once, and a program killed at any
    // moment leaves all of them or none. The first write is still the one
    // refused when the file cannot be written; reads see the writes.
    void BeginUpdate();
    // Puts the update in the file. Raises Exception "Unable to write to
    // <file name>" when the file system refuses; the file is then as it was.
    void UpdateFile();
    // Removes what a run killed in the middle of an update left beside the
    // file.
    void RemoveLeftovers() const;

private:
    [[noreturn]] void RaiseUnableToWrite() const;

    QString fileName_;
    std::unique_ptr<ProfileWriteBatch> update_;
};
