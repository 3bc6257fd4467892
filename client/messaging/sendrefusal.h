#pragma once
// What a refused message line (an answer 01 without "Ok") refuses, read from the service's
// words: that one message (its number, its text), which the batch passes over, or the account
// (its login, its credit) or something this program cannot tell, which holds every message
// after it.
#include <QString>

namespace MSMS {

struct SendRefusal {
    enum class Reach { Message, Account } reach = Reach::Account;
    QString words;  // the cause in the user's words: "the account has no credit left"
    QString cause;  // the same without the service's own text
};

// `serviceText`: the answer from column 4 on ("Error Invalid destination number").
SendRefusal RefusalOf(const QString& serviceText);

// The refused login's cause in words, with the service's own text.
QString LoginRefusalWords(const QString& serviceText);

}  // namespace MSMS
