#include "platform/inifile.h"

#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/profile.h"
#include "platform/sysutils.h"

#include <utility>

namespace {

std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    const std::string value =
        update_ ? update_->Read(Bytes(section), Bytes(ident), Bytes(def))
                : GetPrivateProfileString(Bytes(section), Bytes(ident), Bytes(def),
                                          QStringToFileName(fileName_));
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& ident,
                                   std::int32_t def) const {
    QString text = ReadString(section, ident, QString());
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')))
        text = QLatin1Char('$') + text.mid(2);
    return StrToIntDef(text, def);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::RaiseUnableToWrite() const {
    throw Exception(QStringLiteral("Unable to write to ") + FileNameForDisplay(fileName_));
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    const bool written =
        update_ ? update_->Write(Bytes(section), Bytes(ident), Bytes(value))
                : WritePrivateProfileString(Bytes(section), Bytes(ident), Bytes(value),
                                            QStringToFileName(fileName_));
    if (!written)
        RaiseUnableToWrite();
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, std::int32_t value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::BeginUpdate() {
    update_ = std::make_unique<ProfileWriteBatch>(QStringToFileName(fileName_));
}

void TIniFile::UpdateFile() {
    const std::unique_ptr<ProfileWriteBatch> update = std::move(update_);
    if (update && !update->Commit())
        RaiseUnableToWrite();
}

void TIniFile::RemoveLeftovers() const {
    RemoveProfileLeftovers(QStringToFileName(fileName_));
}
