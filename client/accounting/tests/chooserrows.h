#pragma once
// The number table every source is driven with, as phone fields of accounting contacts, and how
// a chooser's pick of one is judged: what it hands on, read as the send gate reads it under the
// site's country, must be the person meant, or the pick must be refused by name, or what it
// hands on must be refused by the gate. Never another person's number, never dropped unsaid.
#include <QStringList>
#include <vector>

#include "client/records/phonetext.h"
#include "client/records/tests/numberforms.h"

namespace chooserrows {

using numberforms::Row;
using numberforms::Verdict;

// The table, and numbers of the kind accounting contacts hold beside it: a small country's
// number written with its "+", an Indian number after an exit code Singapore reads as its own,
// and a mobile with an extension (whose digits glued together would be another mobile).
inline std::vector<Row> Rows() {
    std::vector<Row> rows = numberforms::Rows();
    const auto add = [&](const char* country, const QString& zone, const char* form,
                         const QString& typed, const char* meant, Verdict v) {
        rows.push_back(
            {QLatin1String(country), zone, QLatin1String(form), typed, QLatin1String(meant), v});
    };
    for (const QString& zone : numberforms::Zones()) {
        add("CK", zone, "+ and its country code", QStringLiteral("+682 72431"), "68272431",
            Verdict::Reaches);
        // "00" is the exit code of NZ, the UK and Ireland; the US dials "011"; Australia's
        // "0011" and Singapore's "001"-"019" leave "0091" in doubt.
        const bool plainExit = zone == QLatin1String("64") || zone == QLatin1String("44") ||
                               zone == QLatin1String("353") || zone == QLatin1String("1");
        add("IN", zone, "00 and its country code", QStringLiteral("0091 81234 56789"),
            "918123456789", plainExit ? Verdict::Reaches : Verdict::Either);
    }
    for (const numberforms::Country& c : numberforms::Countries())
        add(c.name, QLatin1String(c.zone), "national with an extension",
            QLatin1String(c.national.front()) + QStringLiteral(" x9"), c.meant, Verdict::Named);
    return rows;
}

// What one pick did.
struct Pick {
    bool listed = true;   // the chooser showed the number to pick
    QStringList handed;   // the phones it handed on (recipient list, builder, group member)
    QStringList told;     // the boxes it showed
};

// "" when the pick did what the row's verdict allows, else what went wrong.
inline QString Judge(const Row& row, const Pick& pick) {
    const QString label = row.label() + QStringLiteral(": ");
    if (!pick.listed)
        return label + QStringLiteral("not listed: dropped without a word");
    if (pick.handed.size() > 1)
        return label + QStringLiteral("handed on %1 times").arg(pick.handed.size());
    if (pick.handed.isEmpty()) {
        if (row.verdict == Verdict::Reaches)
            return label + QStringLiteral("not handed on; told: ") + pick.told.join(u'|');
        if (pick.told.isEmpty()) return label + QStringLiteral("nothing handed on and nothing said");
        return QString();
    }
    if (!pick.told.isEmpty())
        return label + QStringLiteral("handed on and told: ") + pick.told.join(u'|');
    const records::PhoneReading r = records::ReadPhoneNumber(pick.handed.front(), row.zone);
    if (r.refusal.isEmpty()) {
        if (row.verdict == Verdict::Named || r.digits != row.meant)
            return label + QStringLiteral("handed on \"") + pick.handed.front() +
                   QStringLiteral("\", which goes to +") + r.digits;
        return QString();
    }
    if (row.verdict == Verdict::Reaches)
        return label + QStringLiteral("handed on \"") + pick.handed.front() +
               QStringLiteral("\", which the gate refuses: ") + r.refusal;
    return QString();
}

// The rows of one site's country.
inline std::vector<const Row*> RowsOf(const std::vector<Row>& all, const QString& zone) {
    std::vector<const Row*> rows;
    for (const Row& r : all)
        if (r.zone == zone) rows.push_back(&r);
    return rows;
}

// What reached the client's windows, by the name "R<i>" the pick of row i carried: entries of
// the recipient list ("phone \x17 name"), the message builder's phone and name, and a group's
// members ("surname|mobile|...").
inline void TakeHanded(std::vector<Pick>& picks, const QStringList& sendList,
                       const QList<QPair<QString, QString>>& supplied, const QStringList& members) {
    const auto add = [&](const QString& name, const QString& phone) {
        const int i = name.mid(1).toInt();
        if (name.startsWith(u'R') && i >= 0 && i < static_cast<int>(picks.size()))
            picks[i].handed << phone;
    };
    for (const QString& entry : sendList) {
        const QStringList parts = entry.split(QStringLiteral(" \x17 "));
        add(parts.value(1), parts.value(0));
    }
    for (const auto& [phone, name] : supplied) add(name, phone);
    for (const QString& member : members) {
        const QStringList f = member.split(u'|');
        add(f.value(0), f.value(1));
    }
}

// Judge of each row's pick, the faults prefixed with where they were picked.
inline void JudgeAll(const std::vector<const Row*>& rows, const std::vector<Pick>& picks,
                     const QString& where, QStringList& faults) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (const QString f = Judge(*rows[i], picks[i]); !f.isEmpty()) faults << where + f;
}

}  // namespace chooserrows
