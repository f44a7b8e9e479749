#pragma once

#include <QString>
#include <string>
#include <string_view>

// A file name on Linux is bytes, and a folder's name need not be UTF-8 (an
// old Latin-1 name, a copied archive). Qt's own conversions turn every byte
// that is no UTF-8 into U+FFFD, so a name that went through a QString would
// no longer name the same file. These keep every byte: valid UTF-8 becomes
// the characters it spells, and each byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 plus the byte, which no valid UTF-8 can
// give, and turns back into that byte.

QString FileNameToQString(std::string_view bytes);
std::string QStringToFileName(const QString& name);

// The name as a person should read it, with U+FFFD for each byte that is no
// text.
QString FileNameForDisplay(const QString& name);

// Where the settings file is kept, chosen when the program is built.
enum class SettingsPlace {
    BesideExecutable, // the build folder's and a portable copy's: one file per copy
    UserConfig,       // an install shared by every user: each one's own file
};

// The running executable's folder, separator kept: where a portable copy
// keeps its settings, whatever the current folder is.
QString RunningExecutableDir();

// The folder of each user's settings: $XDG_CONFIG_HOME/kestrava, or
// ~/.config/kestrava where that is unset or not an absolute path.
QString UserSettingsDir();

// The settings file: "KESTRAVA.INI" in `exeDir` (separator kept) or in the
// user's settings folder.
QString SettingsFilePath(SettingsPlace place, const QString& exeDir);

// Makes the folders missing above `file`, each readable by its owner alone,
// as the XDG base directories ask. A folder that cannot be made is left for
// the write into it to report.
void MakeFoldersFor(const QString& file);
