#pragma once
// Drives the table of numbers people type (numberforms.h) through a source that sends, and
// judges each row by what the service on 127.0.0.1 received: the number of the person meant,
// or nothing of its send and a message naming it with the country it was judged in.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "client/messaging/servicesettings.h"
#include "client/records/phonetext.h"
#include "client/records/tests/numberforms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/smsservice/protocol.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace numbersources {

using numberforms::Row;
using numberforms::Verdict;
// Rows with their index in the table: a send marks each row's message (or name) "R<index>".
using Batch = std::vector<std::pair<int, Row>>;

inline QString Mark(int index) { return QStringLiteral("R%1").arg(index); }

inline QString DigitsOf(const QString& text) {
    QString d;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') d.append(c);
    return d;
}

// The words a refusal of `row` must hold: its number, and the country it was judged in.
inline bool NamesRow(const QString& prompt, const Row& row) {
    if (!DigitsOf(prompt).contains(DigitsOf(row.typed))) return false;
    if (row.zone.isEmpty()) return prompt.contains(QLatin1String("country code is not set"));
    // A number written with its country code is judged in that country.
    const QString country = row.typed.startsWith(u'+') ? QString() : records::ZoneCountry(row.zone);
    return country.isEmpty() || prompt.contains(country);
}

// The rows a person types: a decimal number is only ever a spreadsheet's.
inline std::vector<Row> TypedRows() {
    std::vector<Row> rows;
    for (const Row& r : numberforms::Rows())
        if (!r.form.contains(QLatin1String("decimal"))) rows.push_back(r);
    return rows;
}

struct Source {
    const char* name;
    // Sends the rows and returns once what it handed over has gone.
    std::function<void(const Batch&)> send;
    // What the service received since `before` lines, as mark -> phone digits.
    std::function<std::map<QString, QString>(std::size_t before)> received;
    std::function<std::size_t()> lineCount;
    // What the source told, in boxes or notices, since the last clear.
    std::function<QStringList()> told;
    std::function<void()> clearTold;
    // The zones to run: every one, or those with a country (work nobody watches holds every
    // number while none is chosen).
    bool withoutCountry = true;
    // Only these zones, where some are named.
    QStringList zones;
};

// A source whose sends go as request lines to `peer`, each marked in its message (`byName`:
// in its name), and that tells in `boxes`; `done` waits until what it handed over has gone.
inline Source PeerSource(const char* name, std::function<void(const Batch&)> send,
                         std::function<bool()> done,
                         const testpeers::smsservice::SmsServicePeer& peer,
                         platform::ui::MsgBoxScript& boxes, bool byName = false) {
    return {name,
            [send, done](const Batch& batch) {
                send(batch);
                ASSERT_TRUE(done()) << "still sending";
            },
            [&peer, byName](std::size_t before) {
                std::map<QString, QString> out;
                const QStringList texts = peer.requestTexts(1);
                for (qsizetype l = qsizetype(before); l < texts.size(); ++l) {
                    const auto line = testpeers::smsservice::parseRequestLine(texts[l]);
                    out[byName ? line.name : line.message] = line.phone;
                }
                return out;
            },
            [&peer] { return std::size_t(peer.requestTexts(1).size()); },
            [&boxes] { return boxes.prompts(); },
            [&boxes] { boxes.clear(); }};
}

// Under each zone: every row judged by what the service received and what the source told.
inline void Judge(const Source& source, const std::vector<Row>& table) {
    for (const QString& zone : numberforms::Zones()) {
        if ((zone.isEmpty() && !source.withoutCountry) ||
            (!source.zones.isEmpty() && !source.zones.contains(zone)))
            continue;
        MSMS::CurrentAccount().CountryZone = zone;
        // What reaches goes in one send; what must be named in sends of a few, each named in
        // the one box; a row either may be alone, as its refusal would stop the rest.
        std::vector<Batch> sends(1);
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i].zone != zone) continue;
            const std::pair<int, Row> row{int(i), table[i]};
            if (table[i].verdict == Verdict::Reaches) {
                sends.front().push_back(row);
            } else if (table[i].verdict == Verdict::Named && sends.size() > 1 &&
                       sends.back().size() < 8 &&
                       sends.back().front().second.verdict == Verdict::Named) {
                sends.back().push_back(row);
            } else {
                sends.push_back({row});
            }
        }
        if (sends.front().empty()) sends.erase(sends.begin());
        for (const Batch& batch : sends) {
            const std::size_t before = source.lineCount();
            source.clearTold();
            source.send(batch);
            if (::testing::Test::HasFatalFailure()) return;
            const std::map<QString, QString> reached = source.received(before);
            const QStringList told = source.told();
            for (const auto& [index, row] : batch) {
                SCOPED_TRACE(std::string(source.name) + ": " + row.label().toStdString());
                const auto got = reached.find(Mark(index));
                // Named by a line of its own, or by the box of its send alone.
                bool named = false;
                for (const QString& p : told) {
                    named = named || (batch.size() == 1 && NamesRow(p, row));
                    for (const QString& line : p.split(QLatin1String("\r\n")))
                        named = named || NamesRow(line, row);
                }
                Verdict v = row.verdict;
                // Where either is right, the source must do as the one reading does.
                if (v == Verdict::Either)
                    v = records::ReadPhoneNumber(row.typed, row.zone).digits == row.meant
                            ? Verdict::Reaches
                            : Verdict::Named;
                if (v == Verdict::Reaches) {
                    if (got == reached.end())
                        ADD_FAILURE() << "not sent; told: " << told.join(u'/').toStdString();
                    else
                        EXPECT_EQ(got->second, row.meant);
                } else {
                    if (got != reached.end())
                        ADD_FAILURE() << "sent to " << got->second.toStdString();
                    EXPECT_TRUE(named) << "not named; told: " << told.join(u'/').toStdString();
                }
            }
        }
    }
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
}

}  // namespace numbersources
