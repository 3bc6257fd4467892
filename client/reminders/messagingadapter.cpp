/*
 * Adapts the reminder windows' messages to the messaging client: each text is rewritten for the
 * service, built into a record from the loaded account settings and handed as one run to
 * MSMS::SendMessages, whose refusals come back as lines and a count. The send context is a shared
 * pointer that SetSendContext replaces and every send reads. Phone reading, the country check with
 * its standing notice and the stored time zone are small wrappers over settings and records
 * helpers.
 */
#include "client/reminders/messagingadapter.h"

#include <cmath>

#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/servicesettings.h"
#include "client/records/notices.h"
#include "client/records/phonetext.h"
#include "client/records/signedinaccount.h"
#include "platform/settings/settings.h"

namespace reminders {

namespace {
const MSMS::ConversationContext* sendContext = nullptr;
}  // namespace

void SetSendContext(const MSMS::ConversationContext* context) { sendContext = context; }
MSMS::ConversationContext SendContext() {
    // The pointer is read and copied at each send, so a context given must stay alive until
    // nullptr is set again.
    return sendContext ? *sendContext : MSMS::ConversationContext::Program();
}

QString PhoneDigits(const QString& text) {
    const records::PhoneReading reading = MSMS::ReadAccountPhone(text);
    // A text with no digits, or one the reader accepts, takes the reader's local form.
    if (reading.refusal.isEmpty() || MSMS::DigitsOnly(text).isEmpty()) return reading.local;
    return text.trimmed();
}

bool CountryChosenFor(const QString& key, const QString& title, const QString& held) {
    const bool chosen = !records::ZoneCountry(MSMS::CurrentAccount().CountryZone).isEmpty();
    // Called whether or not the country is chosen, with a key of its own per caller, so each
    // notice can be raised and later mended apart.
    records::TellUntilMended(
        QStringLiteral("country not chosen|") + key, chosen, title,
        QStringLiteral("Your country is not set, so %1: a phone number written without its "
                       "country code could be read as another country's. Nothing was sent. "
                       "Choose your country in the Setup pane (Your International Country "
                       "Code); they are sent then.")
            .arg(held));
    return chosen;
}

int StoredTimeZone() {
    const QString stored = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("SMS"), QStringLiteral("TimeZone"), QStringLiteral("4"));
    const double v = std::round(records::LeadingNumber(stored));
    // A stored value beyond the range of a 16-bit code falls back to 0 rather than being cast.
    return std::fabs(v) <= 32767 ? static_cast<int>(v) : 0;
}

int SendMessages(const std::vector<OutgoingMessage>& messages, bool showSendForm,
                 QStringList* refused, std::vector<qint32>* ids, RunStart* started,
                 const QString& runKey) {
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    std::vector<MSMS::MessageRecord> records;
    for (const OutgoingMessage& m : messages) {
        OutgoingMessage goes = m;
        goes.message = ServiceMessageText(m.message);
        records.push_back(MSMS::RecordOf(goes, account));
        // Ids are taken as each record is built, so they keep the messages' order even when some
        // are refused later.
        if (ids) ids->push_back(records.back().MsgID);
    }
    // Counted before the records are moved into the send.
    const std::size_t handed = records.size();
    const MSMS::BatchOptions options{3, true, showSendForm, true};
    const auto refusals = MSMS::SendMessages(std::move(records), options, SendContext(),
                                             MSMS::OnRefusedLine::SendTheRest, started, runKey);
    if (refused)
        for (const MSMS::LineRefusal& n : refusals)
            refused->push_back(QStringLiteral("%1: %2").arg(n.toPhone, n.why));
    // For example, 10 records handed with 2 refusals returns 8.
    return static_cast<int>(handed - refusals.size());
}

}  // namespace reminders
