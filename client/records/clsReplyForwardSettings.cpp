#include "client/records/clsReplyForwardSettings.h"

#include <QStringList>

#include "client/records/forwardsettingsuploader.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"

using namespace records::detail;

namespace {

const QString SelectRow =
    QStringLiteral("SELECT * FROM ReplyFowardSetting WHERE ClientNo = ? AND ClientSubAcNo = ?");

// At least three digits; a wait of 1000 or more takes four and moves what follows.
QString wait(qint16 minutes) {
    const QString digits =
        QString::number(minutes < 0 ? -static_cast<int>(minutes) : minutes).rightJustified(3, u'0');
    return minutes < 0 ? u'-' + digits : digits;
}

QString phone(const QString& number) { return number.trimmed().left(25).leftJustified(25, u' '); }

}  // namespace

void clsReplyForwardSettings::ClientAcNo(qint32 v) {
    clientAcNo_ = v;
    if (!loaded_ && v > 0 && clientAcSubAcNo_ > 0) LoadRecord(v, clientAcSubAcNo_);
}

void clsReplyForwardSettings::ClientAcSubAcNo(qint32 v) {
    clientAcSubAcNo_ = v;
    if (!loaded_ && clientAcNo_ > 0 && v > 0) LoadRecord(clientAcNo_, v);
}

bool clsReplyForwardSettings::LoadRecord(qint32 a, qint32 s) {
    clientAcSubAcNo_ = s;
    clientAcNo_ = a;
    bool found = false;
    platform::db::Connection cn;
    if (cn.tryOpen(SmsLogConnectionText())) {
        Step([&] {
            platform::db::RowSet rs = cn.query(SelectRow, {a, s});
            if (!rs.eof()) {
                found = true;
                const auto mark = [this](bool ok, unsigned bit) {
                    if (ok) touched_ |= bit;
                };
                mark(ReadInteger(rs, QStringLiteral("EmailWait"), emailWait_), EmailWaitBit);
                mark(ReadText(rs, QStringLiteral("EmailAddress"), emailAddress_), EmailAddressBit);
                mark(ReadInteger(rs, QStringLiteral("SMSWait"), smsWait_), SmsWaitBit);
                mark(ReadText(rs, QStringLiteral("SMSPhone"), smsPhone_), SmsPhoneBit);
                mark(ReadInteger(rs, QStringLiteral("FAXWait"), faxWait_), FaxWaitBit);
                mark(ReadText(rs, QStringLiteral("FaxPhone"), faxPhone_), FaxPhoneBit);
                mark(ReadInteger(rs, QStringLiteral("NagWait"), nagWait_), NagWaitBit);
                mark(ReadFlag(rs, QStringLiteral("NoReplySenderID"), noReplySenderId_), NoReplyBit);
            }
            rs.close();
        });
        cn.close();
    }
    loaded_ = true;
    // Only a row actually read counts: reporting success otherwise would let the background
    // upload send empty settings and wipe the service's copy.
    return found;
}

void clsReplyForwardSettings::SaveRecord() {
    platform::db::Connection cn;
    cn.open(SmsLogConnectionText());
    bool exists = false;
    {
        platform::db::RowSet rs = cn.query(SelectRow, {clientAcNo_, clientAcSubAcNo_});
        exists = !rs.eof();
        rs.close();
    }
    const QVariant values[] = {emailWait_, emailAddress_.trimmed(),
                               smsWait_,   smsPhone_.trimmed(),
                               faxWait_,   faxPhone_.trimmed(),
                               nagWait_,   platform::db::toStoredFlag(noReplySenderId_)};
    static const char* const columns[] = {"EmailWait", "EmailAddress",   "SMSWait",
                                          "SMSPhone",  "FAXWait",        "FaxPhone",
                                          "NagWait",   "NoReplySenderID"};
    if (!exists) {
        QVariantList params{clientAcNo_, clientAcSubAcNo_};
        for (const QVariant& v : values) params << v;
        cn.execute(QStringLiteral("INSERT INTO ReplyFowardSetting (ClientNo, ClientSubAcNo, "
                                  "EmailWait, EmailAddress, SMSWait, SMSPhone, FAXWait, FaxPhone, "
                                  "NagWait, NoReplySenderID) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                   params);
    } else if (touched_ != 0) {
        QStringList sets;
        QVariantList params;
        for (int i = 0; i < 8; ++i) {
            if (!(touched_ & (1u << i))) continue;
            sets << QStringLiteral("[%1] = ?").arg(QLatin1String(columns[i]));
            params << values[i];
        }
        params << clientAcNo_ << clientAcSubAcNo_;
        cn.execute(QStringLiteral("UPDATE ReplyFowardSetting SET ") +
                       sets.join(QStringLiteral(", ")) +
                       QStringLiteral(" WHERE ClientNo = ? AND ClientSubAcNo = ?"),
                   params);
    }
    cn.close();
}

QString clsReplyForwardSettings::ForwardSettingsMessage() const {
    return wait(smsWait_) + phone(smsPhone_) + wait(faxWait_) + phone(faxPhone_) +
           (noReplySenderId_ ? QStringLiteral("True ") : QStringLiteral("False")) +
           wait(emailWait_) + emailAddress_.trimmed();
}

void clsReplyForwardSettings::ServerUpdate() {
    records::IForwardSettingsUploader* uploader = records::forwardSettingsUploader();
    if (!uploader)
        throw platform::RuntimeError(
            platform::err::Unspecified,
            QStringLiteral("The reply forwarding settings cannot be sent."));
    // The service gets what is stored: a save that set only some fields (nothing is loaded for
    // sub-account 0) would otherwise send blanks for the others.
    clsReplyForwardSettings stored;
    const bool found = (clientAcNo_ != 0 || clientAcSubAcNo_ != 0) &&
                       stored.LoadRecord(clientAcNo_, clientAcSubAcNo_);
    uploader->AAASend(found ? stored.ForwardSettingsMessage() : ForwardSettingsMessage(), 41, false,
                      1, serverChoice_);
}
