#pragma once
// One request run in the search host, from a QuickBooks window: the request goes on the host's
// standard input, what the host writes is read as a peer's and handed to the window's sink, and
// the window's answers to failed steps go back. The window's events run while it waits.
#include <QByteArray>
#include <QString>
#include <functional>

#include "client/accounting/contactsearch.h"

namespace accounting {

struct HostRun {
    bool done = false;     // the host wrote the end and exited cleanly
    bool aborted = false;  // she answered Abort to a failed step
    bool stopped = false;  // `stop` ended it and the host was killed
    QString fault;         // what went wrong with the host, as a sentence; empty when nothing
};

// `stop` is asked as the run waits; once true the host is killed and nothing more is read.
HostRun RunInSearchHost(const QByteArray& request, ContactSearchSink& sink,
                        const std::function<bool()>& stop);

// The fault of a host ended by a signal.
QString HostCrashedText();

}  // namespace accounting
