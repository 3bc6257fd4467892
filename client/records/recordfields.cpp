/*
 * Reads row fields through one template that leaves a field unchanged on NULL and turns any thrown
 * error into a false return, with integers range-checked against their field's type before
 * narrowing. Step and KeepOrTell wrap a caller's action: Step hands a failure to a handler and
 * returns, while KeepOrTell logs each failure, asks the user, and repeats the write until it
 * succeeds or is cancelled. StoredMinute gives a date in the stored text form with its seconds set
 * to zero.
 */
#include "client/records/recordfields.h"

#include <limits>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

namespace records::detail {

namespace {

template <typename T, typename Read>
bool readInto(const platform::db::RowSet& rs, const QString& column, T& field,
              platform::RuntimeError* failure, Read read) {
    try {
        // A NULL column counts as read: the field keeps its earlier value and the reader returns
        // true.
        if (rs.isNull(column)) return true;
        field = read();
        return true;
    } catch (const platform::RuntimeError& e) {
        if (failure) *failure = e;
    } catch (const std::exception& e) {
        // Any other standard exception becomes an Unspecified error carrying its what() text, so
        // callers see one error type.
        if (failure) *failure = platform::RuntimeError(platform::err::Unspecified, e.what());
    }
    // Reached only after a throw; the field was not assigned, since read() threw before the
    // assignment.
    return false;
}

template <typename Int>
Int checkedNumber(const platform::db::RowSet& rs, const QString& column) {
    const qint64 v = rs.number(column);
    // A stored value outside the field's range, such as 40000 read for a qint16, throws Overflow
    // instead of being cut down to the narrower type.
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return static_cast<Int>(v);
}

}  // namespace

bool ReadText(const platform::db::RowSet& rs, const QString& column, QString& field,
              platform::RuntimeError* failure) {
    return readInto(rs, column, field, failure, [&] { return rs.text(column); });
}

bool ReadLong(const platform::db::RowSet& rs, const QString& column, qint32& field,
              platform::RuntimeError* failure) {
    return readInto(rs, column, field, failure, [&] { return checkedNumber<qint32>(rs, column); });
}

bool ReadInteger(const platform::db::RowSet& rs, const QString& column, qint16& field,
                 platform::RuntimeError* failure) {
    return readInto(rs, column, field, failure, [&] { return checkedNumber<qint16>(rs, column); });
}

bool ReadDate(const platform::db::RowSet& rs, const QString& column, QDateTime& field,
              platform::RuntimeError* failure) {
    return readInto(rs, column, field, failure, [&] { return rs.dateTime(column); });
}

bool ReadFlag(const platform::db::RowSet& rs, const QString& column, bool& field,
              platform::RuntimeError* failure) {
    return readInto(rs, column, field, failure, [&] { return rs.flag(column); });
}

QString StoredMinute(const QDateTime& value) {
    // The seconds cut from the text: a new local time would cost a time-zone lookup per field.
    QString text = platform::db::toStoredDate(value);
    // The text's last two characters are taken as the seconds and become "00".
    text.replace(text.size() - 2, 2, QStringLiteral("00"));
    return text;
}

void Step(const std::function<void()>& step,
          const std::function<void(const platform::RuntimeError&)>& onFailure) {
    try {
        step();
    } catch (const platform::RuntimeError& e) {
        // Without a handler a failure is dropped without a word and the caller goes on.
        if (onFailure) onFailure(e);
    } catch (const std::exception& e) {
        if (onFailure) onFailure(platform::RuntimeError(platform::err::Unspecified, e.what()));
    }
}

bool KeepOrTell(const QString& notKept, const std::function<void()>& write) {
    // Each pass runs the whole write again; only success or an answer other than Retry leaves the
    // loop.
    for (;;) {
        QString why;
        try {
            write();
            return true;
        } catch (const platform::RuntimeError& e) {
            why = e.description();
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
        // Every failed attempt is logged, also those the user then retries.
        basGeneral::WriteProgramLog(notKept + QStringLiteral(": ") + why, true);
        const int answer = platform::ui::MsgBox(
            notKept + QStringLiteral(":\r\n") + why +
                QStringLiteral("\r\n\r\nTry again? Cancel leaves it as it was before."),
            platform::ui::RetryCancel | platform::ui::Exclamation);
        // Any answer but Retry, closing the box included, returns false and leaves the record as
        // it was.
        if (answer != platform::ui::Retry) return false;
    }
}

}  // namespace records::detail
