/*
 * Shared helpers for the appointment loaders. A count of live UnattendedLoad objects decides how
 * LoadStep and NotReached behave: while any is alive, errors are thrown to the caller; otherwise
 * LoadStep shows the step box and NotReached returns 0. LoadRows walks a RowSet by putting both
 * the row's work and each move under LoadStep. The remaining functions turn stored phone and time
 * fields into the day table's texts.
 */
#include "client/appointments/loadercommon.h"

#include <QLocale>
#include <atomic>

#include "client/messaging/phonenumbers.h"
#include "client/records/datetext.h"
#include "platform/base/storedforms.h"
#include "platform/db/connection.h"
#include "platform/ui/steps.h"

namespace MExternaPrgmLinks::detail {

namespace {
// This is a count rather than a flag, so overlapping or nested guards keep loads unattended until
// the last one is destroyed. It is atomic, so guards on different threads are counted together.
std::atomic<int> unattended{0};
}

UnattendedLoad::UnattendedLoad() { ++unattended; }
UnattendedLoad::~UnattendedLoad() { --unattended; }
bool UnattendedLoad::active() { return unattended > 0; }

int NotReached(const QString& what) {
    if (UnattendedLoad::active())
        throw platform::RuntimeError(platform::err::Unspecified,
                                     QStringLiteral("%1 cannot be reached").arg(what));
    return 0;
}

// When unattended, nothing is caught here. When attended, a step that fails under Retry or Ignore
// still returns true. Only Abort returns false.
bool LoadStep(const std::function<void()>& step, const LoadErrorText& text) {
    if (UnattendedLoad::active()) {
        step();  // its error reaches the run, which tries again later
        return true;
    }
    const auto standard = [](const platform::RuntimeError& e) {
        return QStringLiteral("Load apts") + e.description();
    };
    return platform::ui::RunStep(step, text ? text : LoadErrorText(standard)) !=
           platform::ui::StepOutcome::Aborted;
}

bool LoadRows(platform::db::RowSet& rows, const std::function<void()>& eachRow,
              const LoadErrorText& text) {
    while (!rows.eof()) {
        if (!LoadStep(eachRow, text)) return false;
        // If moveNext throws and the user chooses Ignore, moved stays false. If it succeeds, the
        // walk goes on even when eachRow's failure was ignored.
        bool moved = false;
        if (!LoadStep(
                [&] {
                    rows.moveNext();
                    moved = true;
                },
                text))
            return false;
        if (!moved) break;
    }
    return true;
}

QString MobileFromField(const QString& field) {
    // A field that is neither a mobile nor a refused number gives an empty text, and every loader
    // drops a row whose mobile is empty.
    if (!MSMS::ReachesAMobile(field) && !MSMS::IsRefusedNumber(field)) return QString();
    const records::PhoneReading reading = MSMS::ReadAccountPhone(field);
    // With no refusal, the reading's local form is returned. Otherwise the field is kept as
    // written, only trimmed.
    return reading.refusal.isEmpty() ? reading.local : field.trimmed();
}

QString TimeText(const QTime& time) {
    if (!time.isValid()) return QString();
    // The expiry test and the template read it back: never the desktop's AM/PM words.
    return platform::StoredText(time, QStringLiteral("h:mm AP"));
}

QTime ReadTimeOfDay(const QString& text) {
    // The desktop's digits and its words for the halves of the day are read as ours.
    const QString t = records::PlainDateText(text);
    if (t.isEmpty()) return QTime();
    // The formats are tried in order and the first valid time wins. For example, "14:5" fails
    // "H:m:s" and then reads as 14:05 under "H:m". "2:05 PM" fails both 24-hour forms because of
    // the trailing text, then matches "h:m AP".
    for (const char* format : {"H:m:s", "H:m", "h:m:s AP", "h:m AP", "h:m:sAP", "h:mAP"}) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid()) return time;
    }
    // The locale's short format is tried on the original trimmed text, not on the normalised one.
    const QTime local = QLocale().toTime(text.trimmed(), QLocale::ShortFormat);
    if (local.isValid()) return local;
    const QDateTime stored = platform::db::fromStoredDate(t);
    // A result equal to dateZero means the stored-date reading failed, so the ISO reading is tried
    // last.
    if (stored != platform::db::dateZero()) return stored.time();
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    return iso.isValid() ? iso.time() : QTime();
}

}  // namespace MExternaPrgmLinks::detail
