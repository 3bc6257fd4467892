#pragma once
// The reading half of a conversation: what the service writes on one connection, told apart
// into answers, the rest of the answer before and junk.
//
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. AnswerReader applies the framing rules of
// answerframing.h as bytes come, with the pace of the connection (how soon answers begin, how
// far apart their pieces come) and three timers of its own; its phase (ReadPhase) says what the
// next byte does and which of them runs, and is entered in one place. An answer it takes goes to
// its owner (the Conversation), which runs the kind's handlers; the request's own limits (the
// answer limit and the deadline) stay with the owner. The reader reaches its owner only through
// AnswerOwner, the few steps it needs.
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <utility>

#include "client/messaging/answerframing.h"
#include "client/messaging/conversationlimits.h"
#include "client/messaging/runclock.h"

namespace MSMS {

// What the reading needs of the conversation it reads for. A step may end the conversation and
// delete it, and with it the reader: the reader checks it is still there after each.
class AnswerOwner {
public:
    virtual const ConversationLimits& limits() const = 0;
    // Something went on this connection: only then can anything be an answer.
    virtual bool requestSent() const = 0;
    // The service took the login: the conversation works on its request.
    virtual bool working() const = 0;
    // An answer's handler is running (it let events run).
    virtual bool handlerRunning() const = 0;
    // Name used in log lines.
    virtual QString kindName() const = 0;

    // An answer is taken: the answer limit stops and the kind's handler runs.
    virtual void answerTaken(const QString& answer) = 0;
    // `rest` came after the answer last taken, which with it is now `answer`.
    virtual void answerContinued(const QString& answer, const QString& rest) = 0;
    // Behind the answer last taken, where its rest was read, came another answer to the same
    // request (`second`, whole or begun): the turn is broken, whatever was sent meanwhile.
    virtual void answerRepeated(const QString& second) = 0;
    // The connection ended inside an answer, which was not taken.
    virtual void answerCutOff() = 0;
    // The answer limit passed with the answer stopped inside its head.
    virtual void answerUnfinished(const QString& came) = 0;
    // What came is longer than any answer its layout gives.
    virtual void answerTooLong() = 0;
    // Reads what the connection still holds; false when the conversation ended meanwhile.
    virtual bool readRemaining() = 0;
    // Reads what has come over the connection by now, before a timer says nothing came;
    // false when the conversation ended meanwhile.
    virtual bool readArrived() = 0;
    // The last answer's rest was waited for long enough.
    virtual void endLingering() = 0;

protected:
    ~AnswerOwner() = default;
};

// Where the reading of the service's answers stands. What the next byte does depends on it
// alone; so does which timer runs (the answer limit aside, which is the request's).
enum class ReadPhase {
    Awaiting,       // the awaited answer, with nothing of the answer before to follow; what came
                    // of it is short of its form
    Quieting,       // the answer in hand has open text: whole once the line is quiet (the quiet
                    // timer)
    AfterBare,      // an answer taken at its bare fixed end: a rest of it begins with a blank
    AfterOpenText,  // an answer taken with text behind its fixed parts: more of it may follow
    Holding,        // text that is the rest of that answer or the awaited answer, held until
                    // what follows tells (the held timer); what the text is, HeldText says
    LingeringAfterBare,  // over, nothing awaited: the last answer's rest may still come (the
    LingeringAfterText,  // linger timer), after its bare "Ok" or after its text
    Closing,             // over, its connection closing before its last step runs
    Ended,
};
// The rest the answer last taken may still have, in each phase.
TailState TailOf(ReadPhase phase);

// The answer last taken, with its rest so far.
struct LastAnswer {
    QString text;
    bool atQuiet = false;  // taken when the line went quiet
    // Words came behind it after it was taken: they go on until something tells their end,
    // however it was taken.
    bool continued = false;
    // The service wrote a line end behind its words: they are over.
    bool lineEnded = false;
    // A reply whose head came behind the text of a reply taken when the line went quiet: that
    // head may as well have been the text going on, and what follows it the answer.
    bool headInDoubt = false;
};

// Text held in the Holding phase, with where each read began in it.
struct HeldText {
    // What the held text began as, which decides what ends the hold. Set where text is first
    // held (junk also on text held before it); cleared with the text.
    enum class As {
        Rest,         // the rest of the answer before, or the awaited answer garbled
        Junk,         // it began where no rest could: junk unless it is the answer
        WordsOfBare,  // it began with a blank right behind an answer taken at its bare "Ok":
                      // that answer's words, which wait for what follows however long
        LateEnd,      // the end of the replies come behind a reply's text, on time
        LateText,     // the same, come later than the service's answers come or behind a reply
                      // whose text had not begun: it may as well be that text
    } as = As::Rest;
    QString text;
    QList<qsizetype> pieces;
    bool isEmpty() const { return text.isEmpty(); }
    bool junk() const { return as == As::Junk; }
    bool late() const { return as == As::LateEnd || as == As::LateText; }
    void append(const QString& t) {
        pieces.append(text.size());
        text += t;
    }
    void clear() { *this = {}; }
};

class AnswerReader : public QObject {
public:
    explicit AnswerReader(AnswerOwner& owner);

    ReadPhase phase() const { return phase_; }
    TailState tail() const { return TailOf(phase_); }
    bool lingering() const {
        return phase_ == ReadPhase::LingeringAfterBare || phase_ == ReadPhase::LingeringAfterText;
    }
    bool ended() const { return phase_ == ReadPhase::Ended; }

    // A new connection: nothing read, no pace known.
    void reset();
    // A request of `code` went (or, "" , nothing more is awaited).
    void expect(const QString& code);
    void requestWent(const QString& code);
    const QString& expectedCode() const { return expectedCode_; }
    const QString& answeredCode() const { return answeredCode_; }
    // The kinds of the awaited answer and of the one last taken, looked up once per request.
    const AnswerKind& awaited() const { return *awaited_; }
    const AnswerKind& answered() const { return *answered_; }

    // Data read from the connection once the conversation checked it may be an answer.
    void arrived(QString data);
    // Whether what is in hand holds the head of an answer to this connection's requests (not
    // one inside junk).
    bool secondAnswerIn() const;

    // How long the last answers took to begin: their median; -1 none taken yet.
    qint64 usualWaitMs() const;
    int turnWatchMs() const;
    bool answerCameEarly() const { return early_; }
    // Whether `more` characters on top of what came for the request in hand would make an answer
    // longer than its kind's layout gives.
    bool tooLong(qsizetype more) const;
    // The connection went inside an answer, which was not taken.
    bool cutOff() const { return cutOff_; }
    // Whether, since last asked, where a reply's text ends (and the next answer begins) was
    // chosen by when the pieces came, what they hold allowing another choice: a reply's head or
    // the end of the replies inside or right behind the text.
    bool takeTimedTextEnd() { return std::exchange(timedTextEnd_, false); }
    // Whether, since last asked, text joined to a reply whose head was in doubt could as well
    // have been the answer its head was taken for: then that reply and the one before it may
    // have each other's text.
    bool takeJoinedInDoubt() { return std::exchange(joinedInDoubt_, false); }

    bool holding() const { return !held_.isEmpty(); }
    // Something of an answer came and was not taken yet.
    bool inHand() const { return !pending_.isEmpty() || !held_.isEmpty(); }
    // The answer limit passed: true when what came was taken as the answer (or the conversation
    // ended meanwhile).
    bool atAnswerLimit();
    // The connection failed: what is in hand or held is dropped.
    void dropInHand();
    // Nothing more is read: the connection closes.
    void close();

    // The one place a reading phase is entered: it starts the phase's timer and stops the
    // others. `holdMs` times the Quieting or Holding phase instead of its own rule; without
    // `retime` a linger goes on as it was timed.
    void enterPhase(ReadPhase phase, int holdMs = -1, bool retime = true);

    // The answer last taken (with its rest so far), and whether the line was quiet then.
    const QString& lastText() const { return last_.text; }
    bool lastAtQuiet() const { return last_.atQuiet; }
    bool lastContinued() const { return last_.continued; }
    bool lastLineEnded() const { return last_.lineEnded; }
    // Everything of the answers that came and is not done with: the last one's text, what is
    // held and what is in hand; and what of it an answer too long is told by.
    QString cameSoFar() const { return last_.text + held_.text + pending_; }
    QString cameOfTooLong() const { return pending_.isEmpty() ? last_.text + held_.text : pending_; }
    // Whether something of the awaited answer is in hand.
    bool awaitedBegun() const { return !pending_.isEmpty(); }
    // How long ago the last data came; -1 none yet.
    qint64 sinceLastDataMs() const { return lastData_.isValid() ? lastData_.elapsed() : -1; }
    // Reads taken in so far: a timer's owner tells by it that something came meanwhile.
    quint64 reads() const { return reads_; }
    // How long the rest of the answer last taken is waited for once nothing more is awaited.
    int lingerMs() const;

    // A request is about to go while an answer's handler runs: what came before it (and
    // `more`, read from the connection now) is the rest of the answer before.
    void cameBeforeRequest(const QString& more);
    // Data read while an answer's handler runs: it waits for the handler.
    void deferData(const QString& data);
    // An answer's handler returned: what came before its next request went, or with nothing
    // asked after it, is that answer's own. True when data still waits to be read as an answer.
    bool handlerReturned();
    // Takes what waited for the handler as the awaited answer.
    void takeDeferred();
    // Reads into the last answer what came behind it and was not read yet.
    void readRestBehind();
    // At a close or an error no answer follows: what was held or kept back is the rest it
    // seemed to be, and what is in hand is the answer, however short.
    void takeArrived();
    // An answer the connection cut inside its fixed parts: not taken, and told so.
    void dropCutAnswer(const QString& answer);
    void logJunk(const QString& junk);

private:
    const ConversationLimits& limits() const;
    // A timer that says nothing came (the quiet, a hold, a linger) acts only once what has
    // come by now is read: while the program was not scheduled the bytes may have come, and
    // then they decide, not the time. True when nothing came and the conversation goes on;
    // when something came, `timer` runs again unless what came set the phase's timer anew.
    bool nothingCame(QTimer& timer);
    // Reads data come from the connection, where nothing waits for a handler.
    void readIn(QString data);
    void onQuiet();
    // `quietBehindJunk`: the line was quiet behind an answer begun behind junk.
    void takePendingAnswer(bool quietBehindJunk = false);
    int quietMs() const;
    int followMs() const;
    // How long the awaited head behind junk waits for what follows it: a byte the service never
    // writes right behind it makes it the junk's. The service writes that byte a moment after
    // the head, but a busy machine or a stalled link stretches a moment well past the quiet, and
    // a head taken too soon answers a request with the junk's bytes: as long as a last answer's
    // rest is waited for. Junk is rare; the wait costs only then.
    int junkHeadMs() const { return std::max(quietMs(), limits().lastRestMs); }
    // How long a head that came late behind a reply's text waits for what may follow it: its
    // kind's time, or as long as pieces follow one another on this link when that is longer.
    int lateHeadMs() const { return std::max(awaited().lateHeadMs, 2 * followMs()); }
    void takeAnswer(bool restMayFollow, bool atQuiet);
    void dropTail();
    // A head of the awaited answer that came late behind a reply's text is held as that text
    // until what follows tells; true when `pending_` was held so.
    bool holdLateHead();
    // Whether what arrives now comes as soon as the service's answers on this connection came.
    bool arrivesOnTime() const;
    // Text in hand or held is the answer to a request sent behind a reply's text, which was
    // taken when the line went quiet and may still go on.
    bool behindReplyText() const;
    // What is in hand began with a reply's head that came late behind a reply's text.
    bool lateHeadBehindReply() const;
    // What is in hand is a reply whose text began before the last read.
    bool lateReplyText() const;
    // `read` is the end of the replies, come right behind what came before it.
    bool endRightBehind(QStringView read) const;
    // `t` ends with the awaited kind's end word.
    bool endsWithEnd(QStringView t) const;
    bool splitLateText();
    void takeLateEnd();
    // Holds text as the rest of the answer before (or the awaited one, garbled), `as` what it
    // began as.
    void holdRest(const QString& rest, HeldText::As as = HeldText::As::Rest);
    bool settleHeld(bool closing);  // true when it took an answer
    void onHeldQuiet();
    // Whether held text may be the rest of an answer taken on this connection.
    bool restHeld() const;
    // Text held is the rest of a reply's text, come after the next request went.
    bool restOfReplyHeld() const;
    // The same, whatever it was held as (it may read like the end).
    bool restOfReplyBehind() const;
    void joinRest(const QString& rest, bool junk = false);
    // Whether `rest`, joined behind the reply last taken, holds what could have answered the
    // request that reply was taken for: a reply's head, or the end at its end.
    bool restCouldAnswer(const QString& rest) const;
    // A line end came behind the last answer's words: a linger for more of them ends.
    void lineEnded();
    void dropReplyInProgress(const QString& why);
    // Whether `read` comes where the awaited answer can start: nothing of the answer before
    // can go on with it.
    bool answerMayStart(QStringView read) const;

    AnswerOwner& owner_;
    bool deferred_ = false;  // data arrived while an answer's handler ran, and waits for it
    quint64 reads_ = 0;      // reads taken in, so a timer can tell that something came
    ReadPhase phase_ = ReadPhase::Awaiting;
    QTimer quietTimer_;   // Quieting: the open text is whole once the line is quiet
    QTimer heldTimer_;    // Holding: no awaited answer followed the held text
    QTimer lingerTimer_;  // Lingering: the last answer's rest may still come
    LastAnswer last_;
    QString pending_;  // what arrived of the awaited answer
    HeldText held_;
    QString expectedCode_;  // the code the awaited answer begins with; "" not known
    QString answeredCode_;  // the code of the request the answer last taken answered
    const AnswerKind* awaited_;
    const AnswerKind* answered_;
    QString beforeRequest_;     // came while a handler ran, before its next request went
    // Gaps are measured on the run clock: while the program did not run, the service's bytes
    // waited for it, and the wait is no pause of the service's.
    RunTimer lastData_;         // the last data arrived
    RunTimer sentAt_;           // the awaited request went
    // How long after its request the answer in hand began: at most (the run clock, which counts
    // the time the program was busy, so no answer looks early for it) and at least (only the
    // time it waited, so none looks late for it: what came while it was busy was there).
    qint64 answerStartMs_ = 0;
    qint64 answerLeastMs_ = 0;
    qint64 answerWaitMs_ = -1;  // the shortest a job answer took to begin; -1 none taken yet
    // How long the last answers took to begin: their median is how long answers usually take,
    // which one stall or one early answer does not move.
    std::array<qint64, 5> waits_{};
    int waitCount_ = 0;
    bool early_ = false;        // the answer last taken began well before that
    bool lateStart_ = false;    // the answer in hand began later than the answers before
    qsizetype lastReadAt_ = 0;  // where the last read began in `pending_`
    qint64 readGapMs_ = 0;      // how long after the read before it the last read came
    qint64 readLeastGapMs_ = 0;  // the same, only the time the program waited
    qint64 answerGapMs_ = 0;    // the longest pause inside the answer being read
    qint64 answerPaceMs_ = 0;   // its second longest: how far apart its pieces come
    qint64 recentGapMs_ = 0;    // the pace of the answers before, each counting less
    // The pause before a rest that came after the next request went: the service writes one
    // answer in pieces further apart than the quiet, on this connection, for good.
    qint64 restPaceMs_ = 0;
    qint64 restGapMs_ = -1;  // the pause before the first read behind an answer; -1 none
    bool cutOff_ = false;    // the connection went inside an answer, which was not taken
    // Where a reply's text ends was chosen by the time alone (takeTimedTextEnd).
    bool timedTextEnd_ = false;
    bool joinedInDoubt_ = false;  // takeJoinedInDoubt
    // The reply last taken had the end right behind its text, read as that text.
    bool endInDoubt_ = false;
    bool takingInDoubt_ = false;  // the same, of the reply being taken
    // The service ended an answer on this connection with a line end: it ends its last one so
    // too, and a pause before that line end is inside the words.
    bool endsLines_ = false;
};

}  // namespace MSMS
