#include "client/messaging/answerframing.h"

namespace MSMS {

bool IsAcknowledgementCode(const QString& code) {
    return code == QLatin1String("01") || code == QLatin1String("02") ||
           code == QLatin1String("07");
}

bool AnswerComplete(const QString& pending, const QString& expected) {
    if (IsAcknowledgementCode(expected)) return pending.size() >= 5;
    return expected == QLatin1String("06") && pending.startsWith(QLatin1String("99"));
}

std::optional<QString> SplitTail(QString& pending, const QString& expected, bool& tailPossible) {
    if (expected.isEmpty()) return std::nullopt;
    if (pending.size() < 2 && expected.startsWith(pending)) return std::nullopt;  // code coming
    const auto startsAnswer = [&expected](const QString& t) {
        if (t.startsWith(expected)) return true;
        if (expected == QLatin1String("06") && t.startsWith(QLatin1String("99"))) return true;
        return t.size() >= 2 && t[0].isDigit() && t[1].isDigit() &&
               (t.size() == 2 || !t[2].isDigit());
    };
    if (startsAnswer(pending)) {
        tailPossible = false;
        return std::nullopt;
    }
    qsizetype at = -1;
    for (qsizetype k = 1; at < 0 && k + 5 <= pending.size(); ++k)
        if (QStringView(pending).mid(k, 2) == expected && !pending[k - 1].isDigit() &&
            QStringView(pending).mid(k + 3, 2).compare(QLatin1String("Ok"), Qt::CaseInsensitive) ==
                0)
            at = k;
    QString rest = at < 0 ? pending : pending.left(at);
    pending = at < 0 ? QString() : pending.mid(at);
    if (at >= 0) tailPossible = false;
    return rest;
}

}  // namespace MSMS
