// The accounting program's stand-in: it keeps every request and answers with canned qbXML.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "acctlink/core/qbobject.h"

namespace acctlink::test {

// Drives records without the accounting program. Requests are kept in the order sent, and answers
// are taken from the front of the queue.
class CannedConnection : public CQBConnectionSeam {
public:
    // The interaction argument is ignored. With no answer queued, the response becomes empty text
    // and 0 is returned, so an extra send is not an error.
    int SendRequest(CDynString& response, const char* request, int) override {
        requests.emplace_back(request);
        if (answers.empty()) return response.Assign(""), 0;
        response.Assign(answers.front().c_str());
        answers.pop_front();
        return 0;
    }
    bool IsOnline() const override { return online; }
    // Each renewal gives a new id built from the running count, "id-1", then "id-2".
    void RenewRequestId(std::string& id) override { id = "id-" + std::to_string(++renewals); }

    // Gives an empty string when nothing was sent, so tests can call it without checking first.
    std::string Last() const { return requests.empty() ? "" : requests.back(); }

    std::vector<std::string> requests;
    std::deque<std::string> answers;
    bool online = false;
    int renewals = 0;
};

// A whole answer of QuickBooks: one response element with its status and returned record.
inline std::string Answer(const std::string& element, int status, const std::string& record,
                          const std::string& message = "Status OK") {
    // The severity is always Info, whatever the status. For example, Answer("DataExtRs", 3100, "",
    // "in use") gives a DataExtRs element with statusCode="3100" and that message.
    return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n<" + element + " statusCode=\"" +
           std::to_string(status) + "\" statusSeverity=\"Info\" statusMessage=\"" + message +
           "\">\n" + record + "\n</" + element + ">\n</QBXMLMsgsRs>\n</QBXML>\n";
}

// Records each warning as its code, a space and its text.
struct Warnings : CQBWarningSink {
    void FireWarning(int code, const char* text) override {
        fired.push_back(std::to_string(code) + " " + text);
    }
    std::vector<std::string> fired;
};

}  // namespace acctlink::test
