// The accounting program's request processor, played by a script: it logs every call in order,
// hands out tickets, fails the calls it is told to fail and answers requests from a queue of
// canned qbXML (or a handler), with a company file and version of its own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acctlink/connection/requestprocessor.h"

namespace testpeers::accounting {

struct ProcessorScript {
    // "Create 2", "OpenConnection app|name", "BeginSession file|mode", "ProcessRequest ticket",
    // "EndSession ticket", "CloseConnection", "GetCurrentCompanyFileName ticket",
    // "MajorVersion", "MinorVersion", "PutAuthFlags n".
    std::vector<std::string> calls;
    std::vector<std::string> requests;
    std::deque<std::string> answers;
    std::function<std::string(const std::string&)> handler;  // when no canned answer is left
    // Calls to fail by name (the word before the blank in the log), with their HRESULT; a
    // failure stays until removed.
    std::map<std::string, int32_t> failures;
    int32_t createFailure = 0;   // Create answers nothing with this HRESULT
    bool newerInterface = true;  // the second generation offers authorisation preferences
    std::string companyFile = "/srv/books/Sample Company.qbw";
    int16_t major = 13, minor = 0;
    int tickets = 0;
    int openSessions = 0;

    int Count(const std::string& prefix) const;
    std::string Joined() const;
};

class ScriptedProcessorFactory : public acctlink::IRequestProcessorFactory {
public:
    std::unique_ptr<acctlink::IRequestProcessor> Create(int generation, int32_t& hresult) override;
    ProcessorScript script;
};

// A canned answer: one query or add response element with a status and a body.
std::string QbxmlAnswer(const std::string& element, int status, const std::string& body,
                        const std::string& message = "Status OK",
                        const std::string& attributes = "");

}  // namespace testpeers::accounting
