#include "client/records/clsReplyForwardSettings.h"

#include "client/records/columntable.h"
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

const ColumnTable<clsReplyForwardSettings>& clsReplyForwardSettings::Columns() {
    static const ColumnTable<clsReplyForwardSettings> table([] {
        using R = clsReplyForwardSettings;
        // Numbers go as they are; texts without the blanks around them.
        const auto trimmed = [](const char* name, QString R::*field) {
            Column<R> c = Col(name, field);
            c.value = [field](const R& r) { return QVariant((r.*field).trimmed()); };
            return c;
        };
        // The fields first, in the order of their bits (field i is bit 1 << i), the keys last.
        return std::vector<Column<R>>{
            Col("EmailWait", &R::emailWait_),
            trimmed("EmailAddress", &R::emailAddress_),
            Col("SMSWait", &R::smsWait_),
            trimmed("SMSPhone", &R::smsPhone_),
            Col("FAXWait", &R::faxWait_),
            trimmed("FaxPhone", &R::faxPhone_),
            Col("NagWait", &R::nagWait_),
            Col("NoReplySenderID", &R::noReplySenderId_),
            Col("ClientNo", &R::clientAcNo_, ColumnRole::Key),
            Col("ClientSubAcNo", &R::clientAcSubAcNo_, ColumnRole::Key),
        };
    }());
    return table;
}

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
                Columns().read(rs, *this, [this](int i, bool ok, const platform::RuntimeError&) {
                    if (ok && i < 8) touched_ |= 1u << i;
                });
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
    const QString table = QStringLiteral("ReplyFowardSetting");
    if (!exists) {
        cn.execute(Columns().insertSql(table), Columns().insertValues(*this));
    } else if (touched_ != 0) {
        // Only the fields that hold a stored or a given value: the rest keep what is stored.
        const auto touched = [this](int i) { return (touched_ & (1u << i)) != 0; };
        cn.execute(Columns().updateSql(table, touched), Columns().updateValues(*this, touched));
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
