#pragma once
// The time limits a conversation with the service and the reading of its answers keep.

namespace MSMS {

// Time limits of every conversation. Tests shorten them; the program keeps the defaults.
struct ConversationLimits {
    int connectMs = 20000;  // then the attempt counts as 10060
    int answerMs = 60000;   // then the conversation ends as for a dropped connection
    // An answer's open-ended text has no terminator: it is whole once nothing more arrived for
    // this long, or for twice the pace of the pieces of the last answers when that is longer,
    // up to longestQuietMs. One stall sets no pace, and a pace counts less with every answer
    // after it, so one slow moment does not slow later answers; the wait for an answer's first
    // byte sets none. Text that comes after the next request went is still the answer's, up
    // to the awaited head, so the quiet only paces the requests.
    int quietMs = 4;
    int longestQuietMs = 2000;
    // What the service writes behind a piece of one answer (the end behind a reply's text, a
    // reply behind a head) comes within this long, or within the quiet when that is longer;
    // later, it may be text held up on the way. It judges ambiguous bytes, not the pace.
    int followMs = 10;
    // A conversation's last answer taken that way may still have text to come, which a busy
    // service sends later than the quiet period: its connection stays open this long for it,
    // or for unfinishedMs while the answer looks cut inside a field its kind gives (a balance's
    // amount short of its decimals). A close, half-close or reset ends the wait: what came is
    // the answer.
    int lastRestMs = 500;
    int unfinishedMs = 3500;
};

}  // namespace MSMS
