#include "groupimport/rowimport.h"

#include <QStringList>

namespace sheaflow {

namespace {

// The field lengths the import keeps (first characters).
constexpr int TitleLength = 10;
constexpr int NameLength = 20;
constexpr int LongLength = 50;

// The first `length` units of the text, one fewer where the last would be the first half of
// a character that takes two (an emoji): a half alone is no character and is stored as U+FFFD.
QString firstOf(const QString& v, qsizetype length) {
    if (v.size() <= length) return v;
    if (length > 0 && v.at(length - 1).isHighSurrogate()) --length;
    return v.left(length);
}

struct Split {
    QString first;
    QString rest;
    bool hasBlank = false;
};

// Before the first blank, and from it on, each trimmed.
Split splitAtBlank(const QString& v) {
    const qsizetype blank = v.indexOf(u' ');
    if (blank < 0) return {v, QString(), false};
    return {v.left(blank).trimmed(), v.mid(blank).trimmed(), true};
}

// "Firstname Surname" (or the reverse when `surnameFirst`) of one cell.
void splitName(const QString& v, bool surnameFirst, ImportRecord& r) {
    const Split s = splitAtBlank(v);
    if (!s.hasBlank) {
        r.Surname.assign(firstOf(v, NameLength));
        return;
    }
    ImportField& first = surnameFirst ? r.Surname : r.Firstname;
    ImportField& second = surnameFirst ? r.Firstname : r.Surname;
    first.assign(firstOf(s.first, NameLength));
    second.assign(firstOf(s.rest, NameLength));
}

// A leading title word moves to Title as written; the rest of the cell is the name.
QString takeTitle(const QString& v, ImportRecord& r) {
    static const QStringList titles = {QStringLiteral("MS"), QStringLiteral("MRS"),
                                       QStringLiteral("MR"), QStringLiteral("MASTER"),
                                       QStringLiteral("MISS")};
    const Split s = splitAtBlank(v);
    if (!s.hasBlank || !titles.contains(s.first.toUpper())) return v;
    r.Title.assign(s.first);
    return s.rest;
}

}  // namespace

QString FieldCaption(int code) {
    static const QStringList captions = {
        QStringLiteral("Title"),
        QStringLiteral("Surname"),
        QStringLiteral("Firstname"),
        QStringLiteral("Firstname Surname"),
        QStringLiteral("Surname Firstname"),
        QStringLiteral("Title Firstname Surname"),
        QStringLiteral("Title Surname Firstname"),
        QStringLiteral("Salutation"),
        QStringLiteral("External ID"),
        QStringLiteral("Mobile Phone Number"),
    };
    return code >= 0 && code < captions.size() ? captions.at(code) : QString();
}

bool IsNameCode(int code) {
    return code == CodeSurname || code == CodeFirstnameSurname || code == CodeSurnameFirstname ||
           code == CodeTitleFirstnameSurname || code == CodeTitleSurnameFirstname;
}

bool ApplyImportRule(int code, const QString& v, ImportRecord& r) {
    if (v.isEmpty()) return false;
    switch (code) {
        case CodeTitle:
            r.Title.assign(firstOf(v, TitleLength));
            return false;
        case CodeSurname:
            r.Surname.assign(firstOf(v, NameLength));
            return true;
        case CodeFirstname:
            r.Firstname.assign(firstOf(v, NameLength));
            return true;
        case CodeFirstnameSurname:
            splitName(v, false, r);
            return true;
        case CodeSurnameFirstname:
            splitName(v, true, r);
            return true;
        case CodeTitleFirstnameSurname:
            splitName(takeTitle(v, r), false, r);
            return true;
        case CodeTitleSurnameFirstname:
            splitName(takeTitle(v, r), true, r);
            return true;
        case CodeSalutation:
            r.Salutation.assign(firstOf(v, LongLength));
            return true;
        case CodeExternalID:
            r.ExternalID.assign(StoredExternalID(v));
            return true;
        case CodeMobilePhone:
            r.MobilePhone.assign(firstOf(v, LongLength));
            return true;
        default:
            return false;
    }
}

void ApplySalutation(SalutationRule rule, ImportRecord& r) {
    if (rule == SalutationRule::Firstname)
        r.Salutation.assign(r.Firstname.value.trimmed());
    else if (rule == SalutationRule::TitleSurname)
        r.Salutation.assign((r.Title.value + u' ' + r.Surname.value).trimmed());
}

QString StoredExternalID(const QString& cell) { return firstOf(cell.trimmed(), LongLength); }

}  // namespace sheaflow
