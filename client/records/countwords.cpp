/*
 * Rewrites a sentence written for a plural count into the singular when n is 1; any other count
 * returns the text unchanged. First it drops the s from the noun after "1", then it turns "wait"
 * into "waits", and then it swaps the plural words for singular ones throughout.
 */
#include "client/records/countwords.h"

#include <QRegularExpression>
#include <utility>

namespace records {

QString ForCount(qsizetype n, QString text) {
    if (n != 1) return text;
    // Example: "1 files were kept" matches group 2 "1 file" at 0 with length 6. Replacing 7
    // characters drops the s, and "were" later becomes "was". The lookahead stops words like "was"
    // being cut to "wa". Only the first match is changed.
    static const QRegularExpression noun(
        QStringLiteral("(^|\\s)(1 (?:\\w+ )?(?!(?:is|was|has|does|as)\\b)\\w+?)s\\b"));
    if (const QRegularExpressionMatch m = noun.match(text); m.hasMatch())
        text.replace(m.capturedStart(2), m.capturedLength(2) + 1, m.captured(2));
    // "wait" after the count's own noun (or "still"), or after "they".
    static const QRegularExpression waits(
        QStringLiteral("\\b(1 (?:\\w+ )??\\w+|they|They) wait\\b"));
    // This must run before "They" becomes "It", since it looks for "they": "They wait" gives "They
    // waits", then "It waits".
    text.replace(waits, QStringLiteral("\\1 waits"));
    static const std::pair<QRegularExpression, QString> words[] = {
        {QRegularExpression(QStringLiteral("\\bwere\\b")), QStringLiteral("was")},
        {QRegularExpression(QStringLiteral("\\bhave\\b")), QStringLiteral("has")},
        {QRegularExpression(QStringLiteral("\\bare\\b")), QStringLiteral("is")},
        {QRegularExpression(QStringLiteral("\\bthey\\b")), QStringLiteral("it")},
        {QRegularExpression(QStringLiteral("\\bThey\\b")), QStringLiteral("It")},
        {QRegularExpression(QStringLiteral("\\bthem\\b")), QStringLiteral("it")},
        {QRegularExpression(QStringLiteral("\\btheir\\b")), QStringLiteral("its")},
        {QRegularExpression(QStringLiteral("\\bTheir\\b")), QStringLiteral("Its")},
        {QRegularExpression(QStringLiteral("\\brows\\b")), QStringLiteral("row")},
    };
    // Each swap applies anywhere in the text, not only next to the count.
    for (const auto& [plural, one] : words) text.replace(plural, one);
    return text;
}

}  // namespace records
