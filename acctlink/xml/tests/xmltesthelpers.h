// A handler that writes every event into one log line, so a whole parse compares as one text.
#pragma once

#include <string>

#include "acctlink/xml/xmlparser.h"

namespace acctlink::test {

// Each callback appends a one-letter kind and its text in parentheses and returns 0, so parsing is
// never stopped from here. Element events carry the URI, local name and qualified name joined by
// "|".
class EventLog : public CXmlEvents {
public:
    std::string log;
    // Adjacent character events are joined: how text is cut into events is not a result.
    int OnCharacters(const char* text, int length) override {
        // Reopening works only after a text event, because other events also end in ')' and only
        // the flag tells them apart; "ab" then "cd" logs C(abcd).
        if (!log.empty() && log.back() == ')' && lastWasText) {
            log.pop_back();
        } else {
            log += "C(";
        }
        log.append(text, static_cast<size_t>(length));
        log += ")";
        lastWasText = true;
        return 0;
    }
    int OnComment(const char* text) override { return Add("M", text); }
    int OnEndElement(const char* uri, const char* local, const char* qname, bool empty) override {
        return Add("E", std::string(uri) + "|" + local + "|" + qname + (empty ? "|e" : ""));
    }
    int OnEndPrefixMapping(const char* prefix) override { return Add("n", prefix); }
    int OnError(int code, const char*) override { return Add("X", std::to_string(code)); }
    int OnEvalEntity(const char* name, CDynString& value) override {
        return Add("R", std::string(name) + "=" + value.GetBuffer());
    }
    // Ignorable whitespace is not logged and leaves lastWasText alone, so text on both sides of it
    // still joins into one C entry.
    int OnIgnorableWhitespace(const char*) override { return 0; }
    int OnSpecialSection(const char* text) override { return Add("D", text); }
    int OnProcessingInstruction(const char* text) override { return Add("P", text); }
    int OnMarkedSection(const char* keyword, const char* text) override {
        return Add("K", std::string(keyword) + "|" + text);
    }
    int OnStartElement(const char* uri, const char* local, const char* qname, bool empty) override {
        std::string attributes;
        // Attributes are read from the parser while the start event runs, so parser must be set
        // before parsing begins.
        for (int i = 0; i < parser->GetAttrCount(); ++i) {
            attributes += std::string(" ") + parser->GetAttrName(i) + "=" + parser->GetAttrValue(i);
        }
        return Add("S",
                   std::string(uri) + "|" + local + "|" + qname + (empty ? "|e" : "") + attributes);
    }
    int OnStartPrefixMapping(const char* prefix, const char* uri) override {
        return Add("N", std::string(prefix) + "=" + uri);
    }

    xmlpimpl* parser = nullptr;

private:
    int Add(const char* kind, const std::string& text) {
        log += kind;
        log += "(" + text + ")";
        // Any non-text event ends the joining, so text after it starts a new C entry.
        lastWasText = false;
        return 0;
    }
    bool lastWasText = false;
};

}  // namespace acctlink::test
