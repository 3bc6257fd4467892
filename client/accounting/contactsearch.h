#pragma once
// One QuickBooks contact search through the accounting-link components: the dispatch calls of
// a card type's query and of each record found, under the window's error rule (Retry repeats
// a step, Ignore goes on, Abort ends the search). What it finds and asks goes to a sink: the
// window's own when tests site stand-ins in it, otherwise the search host's pipe to the window.
#include <QString>
#include <QStringList>

#include "client/accounting/sitedcontrol.h"
#include "platform/base/error.h"

namespace accounting {

// The grid's columns: a narrow fixed one, the name, (unused), the record id, contact, phone,
// alt contact, alt phone.
constexpr int ContactColumns = 8;
// The name column's length as QuickBooks keeps it; a longer name is shown cut.
constexpr int ContactNameLength = 41;

struct ContactSearchRequest {
    int kind = 0;  // the card type's row: customer, vendor, employee
    QString connection;
    QString nameStart;
    int activeStatus = 1;
};

// The number of card types and the name column's title for one.
int ContactKindCount();
QString ContactKindTitle(int kind);
QString ContactKindRecord(int kind);  // the record component's program id
bool ContactKindHasJobs(int kind);

enum class StepAnswer { Retry, Ignore, Abort };

class ContactSearchSink {
public:
    virtual ~ContactSearchSink() = default;
    // A step failed: Retry, Ignore or Abort.
    virtual StepAnswer failed(const platform::RuntimeError& e) = 0;
    // A row's texts as the record has them, ContactColumns long (column 0 empty).
    virtual void row(QStringList texts) = 0;
    // A record that could not be read: its name and the reason, each already cut to be shown.
    virtual void passedOver(const QString& entry) = 0;
    // After each record found; false stops the search.
    virtual bool goOn() = 0;
    // Every record of `found` was listed or passed over (not after an Abort or a stop).
    virtual void listed(int found) = 0;
    virtual void noMatches() = 0;
    // A connection test's steps went through; what fails after it is the closing only.
    virtual void connected() {}
};

// Runs the search on the given components; false when a step was aborted.
bool RunContactSearch(const ContactSearchRequest& request, SitedControl& search,
                      SitedControl& record, ContactSearchSink& sink);

// The setup window's test of a connection: the connection and a class query, each step run
// even after one failed, then, when all went through, connected() and the connection closed.
void RunConnectionTest(const QString& connection, SitedControl& search, ContactSearchSink& sink);

// The box text of a failed step.
QString StepErrorText(const platform::RuntimeError& e);

}  // namespace accounting
