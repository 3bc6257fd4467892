#include "client/messaging/takencheck.h"

#include <QPointer>
#include <QTimer>

#include "client/messaging/FrmSendStatusRequest.h"
#include "platform/ui/messagebox.h"

namespace MSMS {

namespace {

// The last nine digits of a number: the subscriber's, whether it is written with the country's
// code, a trunk zero or neither.
QString subscriberDigits(const QString& digits) { return digits.right(9); }

enum class Names { NoNumber, This, Another };

// Whether the report names the number the message went to, another number, or none.
Names namedNumber(const QString& report, const QString& toPhone) {
    QString phone;
    for (const QChar c : toPhone)
        if (c.isDigit()) phone.append(c);
    Names found = Names::NoNumber;
    QString run;
    const auto judge = [&] {
        if (run.size() >= 9) {
            // With or without the country's code or a trunk zero; digits in a blank-separated
            // number are one run.
            const bool same = run == phone || (run.size() <= 12 && phone.size() >= 9 &&
                                               subscriberDigits(run) == subscriberDigits(phone));
            if (same) found = Names::This;
            else if (found == Names::NoNumber) found = Names::Another;
        }
        run.clear();
    };
    for (const QChar c : report) {
        if (c.isDigit())
            run.append(c);
        else if (c != u' ' || run.isEmpty())
            judge();
    }
    judge();
    return found;
}

}  // namespace

int UnattendedAnswer(int flags) {
    namespace ui = platform::ui;
    switch (flags & 7) {
        case ui::YesNo:
        case ui::YesNoCancel:
            return ui::No;
        case ui::AbortRetryIgnore:
            return ui::Ignore;
        case ui::RetryCancel:
        case ui::OKCancel:
            return ui::Cancel;
        default:
            return ui::OK;
    }
}

MessageTakenCheck::Answer TakenAnswerOf(const QString& answer, const QString& toPhone) {
    const AnswerHead head = ReadAnswerHead(answer);
    if (head.code != 31) return MessageTakenCheck::Answer::Unknown;
    if (head.word == AnswerHead::Word::Error) return MessageTakenCheck::Answer::NotTaken;
    if (head.word != AnswerHead::Word::Ok) return MessageTakenCheck::Answer::Unknown;
    const QString report = answer.mid(head.textFrom);
    // A report of a message the service does not hold, whatever number it repeats.
    if (report.contains(QLatin1String("not found"), Qt::CaseInsensitive) ||
        report.contains(QLatin1String("unknown"), Qt::CaseInsensitive))
        return MessageTakenCheck::Answer::NotTaken;
    switch (namedNumber(report, toPhone)) {
        case Names::This:
            return MessageTakenCheck::Answer::Taken;
        case Names::Another:
            // A message of another number under this id: the service has none of this one's.
            return MessageTakenCheck::Answer::NotTaken;
        case Names::NoNumber:
            break;
    }
    return MessageTakenCheck::Answer::Unknown;
}

FrameProfile MessageTakenCheck::Profile() {
    FrameProfile p = DeliveryStatusCheck::Profile();
    p.traceTag = QStringLiteral("MessageTaken");
    return p;
}

MessageTakenCheck::MessageTakenCheck(QString request, QString toPhone,
                                     ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, true, std::move(context), parent),
      request_(std::move(request)),
      toPhone_(std::move(toPhone)) {}

void MessageTakenCheck::JobAnswer(const QString& answer) {
    answer_ = TakenAnswerOf(answer, toPhone_);
    EndAfterAnswer(answer_ == Answer::Unknown ? Outcome::Failed : Outcome::Done);
}

void AskWhetherTaken(const MessageRecord& sent, const ConversationContext& context,
                     QObject* parent, std::function<void(MessageTakenCheck::Answer)> done) {
    QPointer<QObject> owner(parent);
    QString line;
    try {
        line = StatusLineOf(sent);
    } catch (const platform::RuntimeError&) {
        line.clear();
    }
    if (line.isEmpty()) {
        // Told on the next turn of the loop, as an answer from the service would be.
        QTimer::singleShot(0, parent, [done = std::move(done)] {
            done(MessageTakenCheck::Answer::Unknown);
        });
        return;
    }
    auto* check = new MessageTakenCheck(line, sent.ToPhone, context, parent);
    QObject::connect(check, &Conversation::boxRequested, check,
                     [](const BoxRequest& box, int* answer) { *answer = UnattendedAnswer(box.flags); });
    QObject::connect(check, &Conversation::finished, check,
                     [owner, check, done = std::move(done)](Outcome) {
                         check->deleteLater();
                         if (owner) done(check->answer());
                     });
    check->Start();
}

}  // namespace MSMS
