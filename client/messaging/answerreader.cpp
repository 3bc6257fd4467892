#include "client/messaging/answerreader.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "client/messaging/clientlogs.h"
#include "client/messaging/numbertext.h"

namespace MSMS {

AnswerReader::AnswerReader(AnswerOwner& owner)
    : owner_(owner), awaited_(&KindOfAnswer(u"")), answered_(awaited_) {
    // A wait of 3.5 s ends at 3.5 s, not at the 5 % earlier a coarse timer allows.
    for (QTimer* t : {&quietTimer_, &heldTimer_, &lingerTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&quietTimer_, &QTimer::timeout, this, [this] { onQuiet(); });
    QObject::connect(&heldTimer_, &QTimer::timeout, this, [this] { onHeldQuiet(); });
    QObject::connect(&lingerTimer_, &QTimer::timeout, this, [this] {
        if (nothingCame(lingerTimer_)) owner_.endLingering();
    });
}

bool AnswerReader::nothingCame(QTimer& timer) {
    const ReadPhase phase = phase_;
    const quint64 before = reads_;
    QPointer<AnswerReader> self(this);
    if (!owner_.readArrived() || !self || ended()) return false;
    if (reads_ == before) return true;
    if (phase_ == phase && !timer.isActive()) timer.start();
    return false;
}

const ConversationLimits& AnswerReader::limits() const { return owner_.limits(); }

void AnswerReader::reset() {
    pending_.clear();
    held_.clear();
    expect({});
    enterPhase(ReadPhase::Awaiting);
    last_ = {};
    answeredCode_.clear();
    answered_ = awaited_;
    beforeRequest_.clear();
    lastData_.invalidate();
    sentAt_.invalidate();
    lateStart_ = false;
    answerStartMs_ = 0;
    answerLeastMs_ = 0;
    answerWaitMs_ = -1;
    waitCount_ = 0;
    early_ = false;
    answerGapMs_ = 0;
    answerPaceMs_ = 0;
    recentGapMs_ = 0;
    restPaceMs_ = 0;
    restGapMs_ = -1;
    cutOff_ = false;
    timedTextEnd_ = false;
    joinedInDoubt_ = false;
    endInDoubt_ = false;
    takingInDoubt_ = false;
    endsLines_ = false;
}

void AnswerReader::expect(const QString& code) {
    expectedCode_ = code;
    awaited_ = &KindOfAnswer(code);
}

void AnswerReader::requestWent(const QString& code) {
    expect(code);
    sentAt_.start();
}

bool AnswerReader::endsWithEnd(QStringView t) const {
    return awaited().endsCollection() && t.endsWith(awaited().endWord);
}

bool AnswerReader::secondAnswerIn() const {
    // Only an answer to this conversation's requests, and not one inside junk: a head behind a
    // byte the service never writes begins nothing.
    const QString came = beforeRequest_ + held_.text + pending_;
    QStringView behind = QStringView(came).mid(LastJunkByte(came) + 1);
    for (qsizetype at = AnswerHeadIn(behind); at >= 0;
         behind = behind.mid(at + 2), at = AnswerHeadIn(behind)) {
        const QStringView code = behind.mid(at, 2);
        if (code == expectedCode_ || code == answeredCode_) return true;
    }
    // So is one begun and cut by the read's end, where nothing else can stand (an answer's
    // words begin with a blank): it is no rest, and no answer to a request not yet sent.
    const QStringView begun = QStringView(pending_).mid(PaddingEnd(pending_));
    // Right behind a digit of the answer before ("Message 5" | "012"), digits go on with that
    // number while its rest may still come, as a code behind a digit does inside one read.
    const QString before = last_.text + beforeRequest_ + held_.text;
    if (begun.size() == pending_.size() && tail() != TailState::None && !before.isEmpty() &&
        before.back().isDigit())
        return false;
    for (const QString& code : {expectedCode_, answeredCode_})
        for (const QLatin1StringView word : {QLatin1StringView("Ok"), QLatin1StringView("Error")})
            if (code.size() == 2 && !begun.isEmpty() &&
                HeadForm(begun, code, word) == Begins::Maybe)
                return true;
    return false;
}

qint64 AnswerReader::usualWaitMs() const {
    const int n = std::min<int>(waitCount_, static_cast<int>(waits_.size()));
    if (n == 0) return -1;
    std::array<qint64, 5> sorted = waits_;
    std::sort(sorted.begin(), sorted.begin() + n);
    return sorted[static_cast<std::size_t>(n / 2)];
}

int AnswerReader::turnWatchMs() const {
    return static_cast<int>(std::clamp<qint64>(2 * std::max<qint64>(usualWaitMs(), 0), followMs(),
                                               std::max(followMs(), limits().longestQuietMs)));
}

bool AnswerReader::tooLong(qsizetype more) const {
    if (!owner_.requestSent()) return false;
    const qsizetype awaitedMost = awaited().longest;
    const qsizetype before = answeredCode_.isEmpty() ? 0 : answered().longest;
    // A read may hold the rest of the answer before and the awaited one, no more.
    if (more > 0) return pending_.size() + held_.text.size() + more > awaitedMost + before;
    // Held text and what lingers are the rest of the answer last taken (or, held, the awaited
    // one garbled); what is in hand the awaited one's.
    return pending_.size() > awaitedMost || held_.text.size() > std::max(awaitedMost, before) ||
           last_.text.size() > std::max(before, awaitedMost);
}

bool AnswerReader::answerMayStart(QStringView read) const {
    if (expectedCode_.isEmpty() || !pending_.isEmpty() || read.isEmpty()) return false;
    const QChar first = read[0];
    switch (phase_) {
        case ReadPhase::Awaiting:
            return true;
        case ReadPhase::Holding:
            return held_.junk();
        case ReadPhase::AfterBare:  // the rest of a bare "Ok" begins with a blank
            return first != u' ' && first != u'\r' && first != u'\n';
        case ReadPhase::AfterOpenText:
            // A reply's text is the sender's and goes on whatever byte comes first; the
            // service's own words hold no control byte and none above 0x7E, which begins junk
            // (a head inside it begins nothing).
            if (IsReplyAnswer(last_.text)) return false;
            return LastJunkByte(QStringView(&first, 1)) == 0 || first == QChar(0xFFFD);
        default:
            return false;
    }
}

// The service ends no answer with a terminator and a read may hold any part of one. An answer
// short of what its kind needs waits for more (up to the answer limit); one whose open-ended
// text has begun is taken once the connection has been quiet for a moment; the rest at once.
void AnswerReader::takePendingAnswer(bool quietBehindJunk) {
    dropTail();
    if (pending_.isEmpty() || ended() || lingering() || phase_ == ReadPhase::Closing) return;
    // The start of the awaited answer kept back after a rest: it waits for the rest of itself.
    if (tail() != TailState::None) return;
    // Only a reply behind a late end shows it was text.
    if (held_.late() && !IsReplyAnswer(pending_)) return takeLateEnd();
    // The awaited answer has begun: what was held before it was the rest of the one before.
    // Behind junk, not while what came may still be a head of the junk's: it waits for what
    // follows, or for the line to be quiet once it is the awaited head, so that where the reads
    // cut the junk does not decide.
    if (held_.junk()) {
        const Begins begins = BeginsBehindJunk(pending_, expectedCode_);
        if (begins == Begins::Maybe) return;
        if (begins == Begins::Yes && !quietBehindJunk)
            return enterPhase(ReadPhase::Holding, junkHeadMs());
    }
    // Behind text of the reply before that came after the request went, a reply's head or the
    // end may be that text going on as well as the answer: the service answers once it has
    // written the text, however long that takes. It is held with the text, and what follows
    // tells: another head or end (it was text), or nothing within its kind's time (it is the
    // answer, the last such in what came).
    if (restOfReplyHeld() && BeginsAnswer(pending_, expectedCode_) != Begins::No) {
        held_.append(std::exchange(pending_, {}));
        return enterPhase(ReadPhase::Holding, lateHeadMs());
    }
    if (!held_.isEmpty()) {
        // Unless the held text holds a whole reply and this head has not got its own fields. It
        // may be the answer, cut by a pause, behind a forwarded reply that is the rest of the
        // answer before; or the held reply's text, which reads like a head and never gets them
        // (the service waits for the next request). It is given as long as any field that looks
        // cut, never the answer limit.
        if (!held_.junk() && !held_.late() && IsReplyInProgress(pending_, expectedCode_) &&
            WholeReplyAt(held_.text, expectedCode_, held_.pieces) >= 0)
            return enterPhase(ReadPhase::Holding, std::max(followMs(), limits().unfinishedMs));
        QPointer<AnswerReader> self(this);
        const HeldText held = std::exchange(held_, {});
        if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::Awaiting);
        joinRest(held.text, held.junk());
        if (!self || ended() || lingering() || pending_.isEmpty()) return;
    }
    // Bytes that cannot begin an answer are held: junk when an answer follows, else the answer
    // (garbled) once nothing more came.
    if (!expectedCode_.isEmpty()) {
        qsizetype junk = LeadingJunkEnd(pending_);
        // Behind an answer, what cannot begin the awaited answer is that answer's rest, up to
        // where the awaited answer begins, however long it is until then.
        if (junk < 0 && restHeld() && BeginsAnswer(pending_, expectedCode_) == Begins::No &&
            !HeadBegins(pending_, expectedCode_)) {
            const qsizetype at = AnswerAfterJunk(pending_, expectedCode_);
            holdRest(at <= 0 ? pending_ : pending_.left(at));
            pending_.remove(0, at <= 0 ? pending_.size() : at);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
        // The answer before written again, whole, where another code's answer is awaited: junk
        // up to where the awaited answer begins. A piece of it waits for the rest.
        if (junk < 0 && restHeld() && answeredCode_ != expectedCode_ && last_.text.size() >= 5 &&
            pending_.size() >= 5 && QStringView(last_.text).startsWith(pending_) &&
            pending_.size() < last_.text.size())
            return;
        if (junk < 0 && restHeld() && answeredCode_ != expectedCode_ && last_.text.size() >= 5 &&
            pending_.startsWith(last_.text)) {
            qsizetype at = last_.text.size();
            while (at < pending_.size() &&
                   (pending_[at - 1].isDigit() ||
                    BeginsAnswer(QStringView(pending_).mid(at), expectedCode_) == Begins::No))
                ++at;
            logJunk(pending_.left(at));
            pending_.remove(0, at);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
        if (junk > 0) {
            holdRest(pending_.left(junk), HeldText::As::Junk);
            pending_.remove(0, junk);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
    }
    switch (ShapeOfAnswer(pending_, expectedCode_)) {
        case AnswerShape::Incomplete:
            // A reply whose text is empty is whole at its "Message:" once the line is quiet, as
            // one with text is: a text that begins later is its rest up to the next head.
            if (ReplyFieldsOnly(pending_, expectedCode_)) return enterPhase(ReadPhase::Quieting);
            // A reply's head with no "Message:" and the end behind it is no reply: it is text
            // of the reply before (onQuiet).
            if (behindReplyText() && awaited().lateHeadMs > 0 && IsReplyAnswer(pending_) &&
                endsWithEnd(pending_))
                return enterPhase(ReadPhase::Quieting, lateHeadMs());
            enterPhase(ReadPhase::Awaiting);
            return;
        case AnswerShape::OpenTail:
            // Each piece starts the quiet period again. A reply's head that came late behind a
            // reply's text may be that text going on (a reply forwarded): a head or the end
            // behind it within its kind's time tells.
            if (lateHeadBehindReply())
                return enterPhase(ReadPhase::Quieting, lateHeadMs());
            enterPhase(ReadPhase::Quieting);
            return;
        case AnswerShape::Whole:
            takeAnswer(true, false);
            return;
    }
}

// Never shorter than twice the pace of the answers of late: on a dripping link the pieces of
// one answer come that far apart. The wait for an answer's first byte is no pause inside it: a
// slow service answers late, not in pieces. An answer's
// pace is its second longest pause, so one stall (which the answer's form waited out, or which
// cut it already) does not count; each answer after counts a pace a quarter as much.
int AnswerReader::quietMs() const {
    const qint64 pause = std::max<qint64>({answerPaceMs_, recentGapMs_, restPaceMs_, 0});
    const qint64 most =
        std::max(limits().quietMs, std::min(limits().longestQuietMs, limits().answerMs));
    return static_cast<int>(std::clamp<qint64>(2 * pause, limits().quietMs, most));
}

int AnswerReader::followMs() const { return std::max(quietMs(), limits().followMs); }

// Known from the answer's kind and the limits, never from the pace: a service that was slow
// a moment ago says nothing of how late a last rest may come.
int AnswerReader::lingerMs() const {
    const int rest = std::max(answered().restMs, limits().lastRestMs);
    return FieldsWhole(last_.text, answeredCode_) ? rest : std::max(rest, limits().unfinishedMs);
}

void AnswerReader::takeAnswer(bool restMayFollow, bool atQuiet) {
    QString answer = pending_;
    pending_.clear();
    // The service's own words hold no control byte: one ends the answer, and it and what
    // follows it in the same read are junk (a reply's text is the sender's and keeps all).
    QString junkBehind;
    if (const qsizetype at = JunkInAnswer(answer); at > 0) {
        junkBehind = answer.mid(at);
        answer.truncate(at);
    }
    QString junk;
    // The service's own answer written twice: the second copy is junk, not words of the first;
    // or, where the request goes turn after turn, a second answer to it (whole or begun), which
    // stays in hand for the turn to tell, as one that comes in a read of its own is.
    QString second;
    const bool turns = awaited().manyTurns && owner_.working();
    if (const qsizetype again = turns ? SecondHeadAt(answer) : CopyOfHead(answer, expectedCode_);
        again > 0) {
        (turns ? second : junk) = answer.mid(again);
        answer.truncate(again);
    }
    if (!junk.isEmpty()) logJunk(junk);
    // Junk behind an answer that more may follow is held as junk, as it is when it comes in a
    // read of its own: what comes behind it before the awaited head is junk too, wherever the
    // reads cut it (a foreign head in it is no words of this answer, nor a second answer).
    const bool holdJunk = !junkBehind.isEmpty() && restMayFollow && !atQuiet && second.isEmpty();
    if (!junkBehind.isEmpty() && !holdJunk) logJunk(junkBehind);
    // Line ends written behind the service's own words end them; they are no text of them.
    bool lineEnd = false;
    if (!IsReplyAnswer(answer) && !OnlyLineEnds(answer))
        while (answer.endsWith(u'\r') || answer.endsWith(u'\n')) {
            answer.chop(1);
            lineEnd = true;
        }
    // The end of the replies has nothing more to come: what came with it is no reply's. The
    // service may put words behind it ("99 No more replies"); only bytes it never writes are
    // junk.
    const qsizetype endSize = awaited().endWord.size();
    const bool endWasInDoubt = std::exchange(endInDoubt_, std::exchange(takingInDoubt_, false));
    if (awaited().endsCollection() && answer.startsWith(awaited().endWord) &&
        ShapeOfAnswer(answer, expectedCode_) == AnswerShape::Whole) {
        if (endWasInDoubt) timedTextEnd_ = true;
        if (LastJunkByte(QStringView(answer).mid(endSize)) >= 0) logJunk(answer.mid(endSize));
        answer.truncate(endSize);
        restMayFollow = false;
    }
    recentGapMs_ = std::max(answerPaceMs_, recentGapMs_ / 4);
    restGapMs_ = -1;
    answerGapMs_ = 0;
    answerPaceMs_ = 0;
    answeredCode_ = expectedCode_;
    answered_ = awaited_;
    if (owner_.working())
        answerWaitMs_ =
            answerWaitMs_ < 0 ? answerStartMs_ : std::min(answerWaitMs_, answerStartMs_);
    // An answer that begins in a third of the usual time or less, where that time is long
    // enough to tell, came before its request could have been answered.
    constexpr qint64 kTellableMs = 6;
    const qint64 usual = usualWaitMs();
    early_ = usual >= kTellableMs && 3 * answerStartMs_ <= usual;
    waits_[static_cast<std::size_t>(waitCount_++ % static_cast<int>(waits_.size()))] =
        answerStartMs_;
    // Taken when the line went quiet, or at its fixed parts with more behind them: more of it
    // may come, however late. Taken at its bare "Ok": a rest would begin with a blank.
    enterPhase(!restMayFollow                 ? ReadPhase::Awaiting
               : atQuiet || answer.size() > 5 ? ReadPhase::AfterOpenText
                                              : ReadPhase::AfterBare);
    // Behind a reply's text taken at the quiet, a reply's head is the answer or that text going
    // on; only the time told which.
    const bool headInDoubt = awaited().senderText && IsReplyAnswer(answer) && last_.atQuiet &&
                             IsReplyAnswer(last_.text);
    last_ = {answer, atQuiet, false, lineEnd, headInDoubt};
    endsLines_ = endsLines_ || lineEnd;
    pending_ = second;
    QPointer<AnswerReader> self(this);
    owner_.answerTaken(answer);
    if (holdJunk && self && !ended() && phase_ != ReadPhase::Closing)
        holdRest(junkBehind, HeldText::As::Junk);
}

void AnswerReader::logJunk(const QString& junk) {
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : junk from the service skipped: %2")
                    .arg(owner_.kindName(), ServiceTextForLog(junk)));
}

void AnswerReader::joinRest(const QString& rest, bool junk) {
    // A reply's text is the sender's: whatever came behind it up to the next head is its text,
    // line ends and control bytes too.
    const bool senderText = IsReplyAnswer(last_.text);
    if (OnlyLineEnds(rest) && !senderText) return lineEnded();  // its end, not text of it
    // Junk is no text of the answer before, nor is a control byte in the service's own words:
    // the rest ends there.
    if (junk && !senderText) return logJunk(rest);
    // Where the request goes turn after turn, another answer's head behind this one's words,
    // whichever its word, is a second answer to the same request, never words of the first:
    // however long after the first it came, and even when the next request went meanwhile (its
    // answer and this second one read alike, and the owner asks rather than guess).
    if (!senderText && answered().manyTurns && owner_.working()) {
        const QString both = last_.text + rest;
        if (const qsizetype at = SecondHeadAt(both); at >= 0) {
            QPointer<AnswerReader> self(this);
            // A code's first digit can end the words taken with the first answer.
            if (at < last_.text.size()) last_.text.truncate(at);
            if (at > last_.text.size()) {
                joinRest(both.mid(last_.text.size(), at - last_.text.size()));
                if (!self || ended()) return;
            }
            owner_.answerRepeated(both.mid(at));
            return;
        }
    }
    if (!senderText) {
        // A second copy of an answer already whole is junk, never its rest.
        if (const qsizetype again = CopyOfHead(last_.text + rest, answeredCode_);
            again >= last_.text.size()) {
            const qsizetype at = again - last_.text.size();
            logJunk(rest.mid(at));
            if (at == 0) return;
            return joinRest(rest.left(at));
        }
        if (const qsizetype at = JunkInAnswer(rest); at >= 0) {
            logJunk(rest.mid(at));
            if (at == 0) return;
            return joinRest(rest.left(at));
        }
        if (rest.endsWith(u'\r') || rest.endsWith(u'\n')) {
            QString words = rest;
            while (words.endsWith(u'\r') || words.endsWith(u'\n')) words.chop(1);
            QPointer<AnswerReader> self(this);
            joinRest(words);
            if (self && !ended()) lineEnded();
            return;
        }
    }
    // A rest behind an answer taken at the quiet, come after the next request went: the
    // service pauses that long inside one answer, and later requests wait for it. A stall far
    // beyond what follows a piece sets no pace.
    if (last_.atQuiet && !expectedCode_.isEmpty() && restGapMs_ >= 0 &&
        restGapMs_ <= 2 * limits().followMs)
        restPaceMs_ = std::max(restPaceMs_, restGapMs_);
    last_.text += rest;
    last_.continued = true;
    last_.lineEnded = false;
    // The rest came: the linger starts again. Behind a bare "Ok" the words have begun, and what
    // follows them need not begin with a blank (a rest that came while the answer's handler ran
    // is joined here, outside the reading of the phase).
    if (phase_ == ReadPhase::AfterBare)
        enterPhase(ReadPhase::AfterOpenText);
    else if (phase_ == ReadPhase::LingeringAfterBare)
        enterPhase(ReadPhase::LingeringAfterText);
    else if (lingering())
        enterPhase(phase_);
    const QString answer = last_.text;
    owner_.answerContinued(answer, rest);
}

bool AnswerReader::restCouldAnswer(const QString& rest) const {
    const qsizetype textAt = std::max<qsizetype>(ReplyTextFrom(last_.text), 0);
    const QString text = last_.text.mid(textAt) + rest;
    const qsizetype restAt = text.size() - rest.size();
    // A head whose code ends inside the rest: "06" and column 3 are all it needs to begin.
    const qsizetype head = LastReplyHead(text);
    if (head >= 0 && head + 2 > restAt) return true;
    QStringView words(rest);
    while (words.endsWith(u'\r') || words.endsWith(u'\n')) words.chop(1);
    const QLatin1StringView end = answered().endWord;
    return answered().endsCollection() && words.size() >= end.size() && words.endsWith(end);
}

void AnswerReader::lineEnded() {
    last_.lineEnded = true;
    endsLines_ = true;
    if (lingering()) enterPhase(phase_);
}

void AnswerReader::cameBeforeRequest(const QString& more) {
    pending_ += more;
    if (pending_.isEmpty()) return;
    beforeRequest_ += std::exchange(pending_, {});
    deferred_ = false;
}

void AnswerReader::deferData(const QString& data) {
    pending_ += data;
    deferred_ = true;
}

bool AnswerReader::handlerReturned() {
    QString rest = std::exchange(beforeRequest_, {});
    if (deferred_ && expectedCode_.isEmpty()) {
        deferred_ = false;
        rest += std::exchange(pending_, {});
    }
    if (!rest.isEmpty()) {
        QPointer<AnswerReader> self(this);
        // Junk behind the service's own words that came before the next request went is held
        // as junk once it went, as junk read after it is: what follows it up to the awaited head
        // is junk too, however the program's pace cut the reads (a foreign head in it is no
        // answer, and the awaited one behind it is).
        QString junk;
        if (!expectedCode_.isEmpty() && !IsReplyAnswer(last_.text))
            if (const qsizetype at = JunkInAnswer(rest); at >= 0) {
                junk = rest.mid(at);
                rest.truncate(at);
            }
        // Text that came before the next request went behind a reply whose head was in doubt,
        // holding what could have answered that head's request: either the head was the answer
        // and this its text, or the head was the text of the reply before and this the answer,
        // held up on the way. The bytes tell neither; the program's own pace chose.
        if (!rest.isEmpty() && IsReplyAnswer(last_.text) && last_.headInDoubt &&
            restCouldAnswer(rest))
            joinedInDoubt_ = true;
        if (!rest.isEmpty()) joinRest(rest);
        if (!self || ended()) return false;
        if (!junk.isEmpty()) holdRest(junk, HeldText::As::Junk);
        if (!self || ended()) return false;
    }
    return deferred_;
}

void AnswerReader::takeDeferred() {
    if (!std::exchange(deferred_, false)) return;
    // Behind junk held, what waited is read as a fresh read would be: junk up to the awaited
    // head. Anything else may still be the rest of the answer before, which the answer's own
    // reading tells.
    if (held_.junk()) return readIn(std::exchange(pending_, {}));
    takePendingAnswer();
}

void AnswerReader::readRestBehind() {
    if (!owner_.readRemaining()) return;
    if (deferred_ && expectedCode_.isEmpty() && !pending_.isEmpty()) {
        deferred_ = false;
        joinRest(std::exchange(pending_, {}));
    }
}

// At a close or an error no answer follows: what was held or kept back as a possible start of
// one is the rest it seemed to be, up to where the awaited answer may begin.
void AnswerReader::takeArrived() {
    QPointer<AnswerReader> self(this);
    dropTail();
    if (!self || ended()) return;
    if (!held_.isEmpty() || (tail() != TailState::None && !pending_.isEmpty())) {
        settleHeld(true);
        if (!self || ended()) return;
    }
    if (pending_.isEmpty()) return;
    // A reply whose header the connection cut is no reply: its pieces would be stored as one,
    // and the connection went in the middle of an answer, not after one.
    if (IsReplyInProgress(pending_, expectedCode_))
        return dropReplyInProgress(QStringLiteral("answer cut off"));
    // One cut before what it gives: acting on it would show a piece of its label, or no
    // amount as an amount of nothing.
    if (CutInFixedParts(pending_, expectedCode_)) return dropCutAnswer(std::exchange(pending_, {}));
    takeAnswer(false, false);
}

void AnswerReader::dropCutAnswer(const QString& answer) {
    cutOff_ = true;
    owner_.answerCutOff();
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : answer cut off, not taken: %2")
                    .arg(owner_.kindName(), ServiceTextForLog(answer)));
}

// The service keeps a reply it sees unanswered: none is made of a header short of its text.
void AnswerReader::dropReplyInProgress(const QString& why) {
    cutOff_ = true;
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : %2, reply not taken: %3")
                    .arg(owner_.kindName(), why, ServiceTextForLog(pending_)));
    pending_.clear();
}

void AnswerReader::dropTail() {
    if (phase_ == ReadPhase::Closing || ended()) return;
    TailState tail = TailOf(phase_);
    const bool afterText = phase_ == ReadPhase::AfterOpenText;
    const bool afterBare = phase_ == ReadPhase::AfterBare;
    const auto rest = SplitTail(pending_, expectedCode_, tail, last_.atQuiet);
    if (afterText && !rest && tail == TailState::None && holdLateHead()) return;
    // The phase follows the rest expected as it now stands; lingering goes on as it was timed.
    if (tail != TailOf(phase_)) {
        if (lingering())
            enterPhase(tail == TailState::Possible ? ReadPhase::LingeringAfterBare
                                                   : ReadPhase::LingeringAfterText,
                       -1, false);
        else if (phase_ != ReadPhase::Holding || tail == TailState::None)
            enterPhase(tail == TailState::None       ? ReadPhase::Awaiting
                       : tail == TailState::Possible ? ReadPhase::AfterBare
                                                     : ReadPhase::AfterOpenText);
    }
    if (!rest) return;
    if (tail != TailState::None || pending_.isEmpty()) {
        const HeldText::As as = afterBare && held_.isEmpty() && rest->startsWith(u' ')
                                    ? HeldText::As::WordsOfBare
                                    : HeldText::As::Rest;
        // A read that began inside the rest stays a piece of its own: a head at its start is
        // told as one that began a read.
        if (lastReadAt_ <= 0 || lastReadAt_ >= rest->size()) return holdRest(*rest, as);
        QPointer<AnswerReader> self(this);
        holdRest(rest->left(lastReadAt_), as);
        if (!self || ended()) return;
        return holdRest(rest->mid(lastReadAt_));
    }
    // The awaited answer follows it at once: the rest ended there, with what was held before.
    QPointer<AnswerReader> self(this);
    if (!held_.isEmpty()) {
        const HeldText held = std::exchange(held_, {});
        joinRest(held.text, held.junk());
        if (!self || ended()) return;
    }
    joinRest(*rest);
}

// With nothing awaited all that comes is the last answer's. While an answer is awaited, text
// that may be that rest is held until it is told by what follows: the awaited answer (it was
// the rest) or a quiet line (it was the answer).
void AnswerReader::holdRest(const QString& rest, HeldText::As as) {
    if (lingering() || expectedCode_.isEmpty()) return joinRest(rest);
    if (held_.late()) {
        pending_ = rest + pending_;
        return takeLateEnd();
    }
    // Junk makes what was held before it junk too; nothing else changes what text began as.
    if (held_.isEmpty() || as == HeldText::As::Junk) held_.as = as;
    held_.append(rest);
    // The end of the replies behind a reply's text is whole, and a reply's head in that text is
    // the next reply unless the answer follows it at once: only the line going quiet is waited
    // for, not a late rest.
    const qsizetype head = LastAnswerStart(held_.text, expectedCode_, held_.pieces);
    const bool nextHeld = awaited().senderText && last_.atQuiet &&
                          (endsWithEnd(held_.text) ||
                           (head >= 0 && IsReplyAnswer(QStringView(held_.text).mid(head))));
    // A late head with nothing behind it yet waits its kind's time for the answer to follow;
    // so does a head or an end inside text that came late, which may be that text too.
    const int lateMs = awaited().lateHeadMs > 0 ? lateHeadMs() : 0;
    if (held_.late() && head <= 0)
        return enterPhase(ReadPhase::Holding, arrivesOnTime() ? 2 * followMs() : lateMs);
    // Behind text of the reply before that came after the request went, the service is still
    // writing that text: the answer comes after it, as late as the service takes. How soon the
    // link's answers usually come says nothing of it (a slow link, a busy machine): what follows
    // tells, and its kind's time is how long that is waited for.
    if (nextHeld && lateMs > 0) return enterPhase(ReadPhase::Holding, lateMs);
    if (nextHeld) return enterPhase(ReadPhase::Holding, followMs());
    // Behind an answer with no open text, words that may be the rest of it are held as long as
    // an answer's text may pause: the service writes an acknowledgement's words late, and the
    // next answer later still. Junk is no rest, and its rest's time tells.
    if (!held_.junk() && restHeld() && answered().whole != AnswerKind::Whole::AtQuiet)
        return enterPhase(ReadPhase::Holding, std::max(lingerMs(), limits().longestQuietMs));
    enterPhase(ReadPhase::Holding);
}

// The service answers each request once, after the answer before is all written. Behind a
// reply's text, taken when the line went quiet, "99" may be that text going on ("Room 99"):
// it is held, and counts as the end of the replies only when nothing follows it for its kind's
// time. A reply that follows shows it was text; so does an end that follows it (the service
// answers once). Text that reads "99" and is the last thing written for longer than that is
// taken for the end: the layout cannot tell the two apart.
bool AnswerReader::holdLateHead() {
    const int lateMs = awaited().lateHeadMs > 0 ? lateHeadMs() : 0;
    if (lateMs <= 0 || !held_.isEmpty() || !behindReplyText() ||
        !IsEndOfReplies(QStringView(pending_).left(awaited().endWord.size()), expectedCode_))
        return false;
    const bool behindNoText = ReplyFieldsOnly(last_.text, answeredCode_);
    held_.as = !arrivesOnTime() || behindNoText ? HeldText::As::LateText : HeldText::As::LateEnd;
    held_.append(std::exchange(pending_, {}));
    // Whether it was text is told by what follows it, which comes as late as the service takes
    // to answer, not as soon as the link's answers usually come: on a busy machine or a slow
    // link that spread says nothing of it. So it waits its kind's time, once a collection (the
    // end comes once; a reply following ends the wait at once). Behind a reply taken with no
    // text, "99" is as likely its text held up on the way: it waits the longest quiet an
    // answer's text may have.
    enterPhase(ReadPhase::Holding,
               behindNoText ? std::max(lateMs, limits().longestQuietMs) : lateMs);
    return true;
}

// Within twice the usual wait for a job answer's first byte on this connection, and never
// less than a scheduling moment, counting only the time the program waited for it: an answer
// read after the program was busy may have come at once, and then its bytes decide. A piece
// held up on the way comes tens of milliseconds late; an answer taken for late only waits for
// what follows it.
bool AnswerReader::arrivesOnTime() const {
    constexpr qint64 kMomentMs = 5;
    // Against the usual wait, not the shortest: on a link whose round trips vary, an answer
    // that comes within its usual spread is on time.
    return answerWaitMs_ >= 0 &&
           answerLeastMs_ <= std::max({2 * answerWaitMs_, 2 * usualWaitMs(), kMomentMs});
}

void AnswerReader::onHeldQuiet() {
    if (ended() || held_.isEmpty()) return;
    if (owner_.handlerRunning()) return enterPhase(ReadPhase::Holding, quietMs());
    if (!nothingCame(heldTimer_) || held_.isEmpty()) return;
    if (held_.junk() && BeginsBehindJunk(pending_, expectedCode_) == Begins::Yes)
        return takePendingAnswer(true);
    if (held_.late()) return takeLateEnd();
    // Behind an answer with open text, held text is its rest until the awaited head follows,
    // the connection ends or the answer limit passes: a pause decides nothing of it. Only a head
    // held in it (behind a reply's text) is taken once the line is quiet. An acknowledgement or
    // a login answer has no open text: what nothing followed is the answer, not understood,
    // unless it is the words of one taken at its bare "Ok".
    if (restHeld() &&
        (answered().whole == AnswerKind::Whole::AtQuiet || held_.as == HeldText::As::WordsOfBare) &&
        (held_.junk() || LastAnswerStart(held_.text, expectedCode_, held_.pieces) < 0))
        return;
    // Junk behind an answer, with no words behind it that could be the awaited answer garbled,
    // answers nothing: the service wrote it behind the answer before (it reaches us after the
    // next request went as easily as before), and the awaited answer still comes. Its head, the
    // connection's end or the answer limit tells.
    if (restHeld() && held_.junk() && !WordsBehindJunk(held_.text)) return;
    settleHeld(false);
}

bool AnswerReader::restHeld() const { return !last_.text.isEmpty(); }

bool AnswerReader::restOfReplyBehind() const {
    return !held_.isEmpty() && !held_.junk() && awaited().lateHeadMs > 0 && last_.atQuiet &&
           answeredCode_ == expectedCode_ && IsReplyAnswer(last_.text) &&
           !OnlyLineEnds(held_.text);
}

bool AnswerReader::restOfReplyHeld() const {
    return !held_.isEmpty() && held_.as == HeldText::As::Rest && awaited().lateHeadMs > 0 &&
           !OnlyLineEnds(held_.text) && last_.atQuiet && answeredCode_ == expectedCode_ &&
           IsReplyAnswer(last_.text);
}

// Held text no awaited answer followed. Up to where the answer may begin it is the rest of the
// answer before; from there, or all of it when nothing in it could begin one, it is the answer,
// taken now, unless the connection closed (then it is all rest) or it is only line ends.
bool AnswerReader::settleHeld(bool closing) {
    QPointer<AnswerReader> self(this);
    HeldText held = std::exchange(held_, {});
    // At the connection's end, the start of the awaited answer's head behind the held text is
    // an answer cut off, no text of the one before.
    QString cut;
    if (closing && !pending_.isEmpty() && BeginsAnswer(pending_, expectedCode_) == Begins::Maybe)
        cut = std::exchange(pending_, {});
    if (!cut.isEmpty()) dropCutAnswer(cut);
    if (!held.isEmpty() && !pending_.isEmpty()) held.append(std::exchange(pending_, {}));
    const QString text = held.text + std::exchange(pending_, QString());
    if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::AfterOpenText);
    if (phase_ == ReadPhase::Quieting) enterPhase(ReadPhase::Awaiting);
    // A head inside junk begins nothing: junk that nothing followed is the answer, garbled. A
    // reply's head that did not get its fields in the time it was given is text of a whole reply
    // held before it. At the connection's end, only of one whose text had not begun: behind one
    // with text it is an answer cut off.
    qsizetype at = held.junk() ? -1 : LastAnswerStart(text, expectedCode_, held.pieces);
    if (at > 0 && IsReplyInProgress(text.mid(at), expectedCode_))
        if (const qsizetype whole =
                WholeReplyAt(QStringView(text).left(at), expectedCode_, held.pieces, closing);
            whole >= 0)
            at = whole;
    // A head inside what went on of a reply's text answers because nothing followed it in time;
    // as text it would read the same.
    if (!closing && at > 0 && awaited().senderText && IsReplyAnswer(last_.text))
        timedTextEnd_ = true;
    if (at < 0 && !closing && !OnlyLineEnds(text)) at = 0;
    // Where the request goes turn after turn, a head right behind the answer's words is a second
    // answer to it as much as the awaited one: joined whole, it breaks the turn.
    if (at > 0 && !closing && !held.junk() && answered().manyTurns && owner_.working() &&
        SecondHeadAt(last_.text + text) >= last_.text.size()) {
        joinRest(text);
        return false;
    }
    if (at != 0 && !text.isEmpty()) joinRest(at < 0 ? text : text.left(at), held.junk());
    if (!self || ended() || at < 0) return false;
    enterPhase(ReadPhase::Awaiting);
    pending_ = text.mid(at);
    if (!closing) takeAnswer(true, true);
    return !closing;
}

void AnswerReader::onQuiet() {
    if (ended() || owner_.handlerRunning() || pending_.isEmpty()) return;
    if (!nothingCame(quietTimer_) || pending_.isEmpty()) return;
    // A reply's head behind a reply's text, with another reply's head or the end of the replies
    // behind it before the next request went: only one of them answers the request, the last;
    // what came before it is the text of the reply before. So when the first head came late (a
    // forwarded reply held up on the way; the end in a read of its own right behind it), or
    // when what came before the last is no reply, having no "Message:".
    if (behindReplyText() && awaited().lateHeadMs > 0) {
        qsizetype head = LastReplyHead(pending_);
        // A head short of its fields is no answer yet. The service may pause inside a head, so
        // it is given as long as any field that looks cut; one that still has none then is text
        // of the reply in front of it (the service waits for the next request), and the head
        // before it counts.
        if (head > 0 && ReplyTextFrom(QStringView(pending_).mid(head)) < 0) {
            const qint64 wait = limits().unfinishedMs - lastData_.elapsed();
            if (wait > 0) return enterPhase(ReadPhase::Quieting, static_cast<int>(wait));
            head = LastReplyHead(pending_, head);
            timedTextEnd_ = true;
        }
        // Where the answer begins, had the first head come late or not, and the last read, when
        // it is the end, right behind the one before or not.
        const qsizetype end = pending_.size() - awaited().endWord.size();
        const auto answerAt = [&](bool late, bool rightBehind) {
            qsizetype at = head;
            const qsizetype first = std::max<qsizetype>(at, 0);
            if (!late && ReplyTextFrom(QStringView(pending_).left(first)) >= 0) at = -1;
            if (end > 0 && endsWithEnd(pending_) &&
                ((late && lastReadAt_ > at && lastReadAt_ == end && rightBehind &&
                  !lateReplyText()) ||
                 (IsReplyAnswer(pending_) && ReplyTextFrom(pending_) < 0)))
                at = end;
            return at;
        };
        // The end right behind the text of a reply whose head came late: the text going on, or
        // the end behind a forwarded reply held up on the way. It is read as the text; a reply
        // answering the next request shows it was, the end answering it leaves it in doubt.
        takingInDoubt_ = lateStart_ && lastReadAt_ == end && end > 0 && endsWithEnd(pending_) &&
                      lateReplyText() && endRightBehind(QStringView(pending_).mid(lastReadAt_));
        const QStringView read = QStringView(pending_).mid(lastReadAt_);
        const qsizetype at = answerAt(lateStart_, endRightBehind(read));
        // The bytes allow another answer: only the time told this one.
        for (const bool late : {false, true})
            for (const bool rightBehind : {false, IsEndOfReplies(read, expectedCode_)})
                if (answerAt(late, rightBehind) != at) timedTextEnd_ = true;
        if (at > 0) {
            QPointer<AnswerReader> self(this);
            joinRest(pending_.left(at));
            if (!self || ended()) return;
            pending_.remove(0, at);
        }
    }
    takeAnswer(true, true);
}

// An answer begun late behind a reply's text, with the end of the replies or a reply's head
// coming in a read of its own behind it before the next request went: only one of them answers
// the request, the last; what came before it is the text of the reply before. True when it
// handled the read.
bool AnswerReader::splitLateText() {
    if (!lateStart_ || lastReadAt_ <= 0 || !behindReplyText() || awaited().lateHeadMs <= 0)
        return false;
    const QStringView read = QStringView(pending_).mid(lastReadAt_);
    // A head short of its fields may be text: the quiet tells (onQuiet).
    if (IsReplyAnswer(read) && ReplyTextFrom(read) < 0) return false;
    if (!IsReplyAnswer(read) && !endRightBehind(read.left(2))) return false;
    // The end behind a reply whose text has begun is that text as much as the end: the answer
    // to the next request tells (onQuiet).
    if (!IsReplyAnswer(read) && lateReplyText()) return false;
    // Come on time, that head would be the answer and this read its text.
    timedTextEnd_ = true;
    QPointer<AnswerReader> self(this);
    const QString rest = pending_.left(lastReadAt_);
    pending_.remove(0, lastReadAt_);
    lastReadAt_ = 0;
    lateStart_ = false;
    enterPhase(ReadPhase::Awaiting);
    joinRest(rest);
    if (!self || ended()) return true;
    takePendingAnswer();
    return true;
}

// A late end that no reply followed: the end is the last "99", and what came before it is the
// text of the reply before.
void AnswerReader::takeLateEnd() {
    const HeldText held = std::exchange(held_, {});
    // The service answers each request once: another end behind it, before the next request
    // went, in the same read or a later one, shows it was text, however soon either came.
    const QLatin1StringView end = awaited().endWord;
    const bool asText = !pending_.isEmpty() || held.as == HeldText::As::LateText ||
                        (held.text.size() > end.size() && endsWithEnd(held.text));
    QString text = held.text + std::exchange(pending_, {});
    enterPhase(ReadPhase::Awaiting);
    if (asText && text.size() > end.size() && endsWithEnd(text)) {
        QPointer<AnswerReader> self(this);
        joinRest(text.chopped(end.size()));
        if (!self || ended()) return;
        text = end;
    }
    pending_ = text;
    takeAnswer(false, false);
}

// The service writes the end right behind the last piece of the text before. One that comes
// after a pause is that text going on ("Room " and "99" of a reply that came late itself).
bool AnswerReader::endRightBehind(QStringView read) const {
    return IsEndOfReplies(read, expectedCode_) && readLeastGapMs_ <= 2 * followMs();
}

bool AnswerReader::lateReplyText() const {
    if (lastReadAt_ <= 0) return false;
    // Behind what may be the rest of the reply before ("9" of "Yes 9"), where its head begins.
    const QStringView before = QStringView(pending_).left(lastReadAt_);
    const qsizetype head = IsReplyAnswer(before) ? 0 : LastReplyHead(before);
    return head >= 0 && ReplyTextFrom(before.mid(head)) >= 0;
}

bool AnswerReader::lateHeadBehindReply() const {
    return lateStart_ && behindReplyText() && awaited().lateHeadMs > 0 && IsReplyAnswer(pending_);
}

bool AnswerReader::behindReplyText() const {
    return !pending_.isEmpty() && last_.atQuiet && answeredCode_ == expectedCode_ &&
           IsReplyAnswer(last_.text);
}

TailState TailOf(ReadPhase phase) {
    switch (phase) {
        case ReadPhase::AfterBare:
        case ReadPhase::LingeringAfterBare:
            return TailState::Possible;
        case ReadPhase::AfterOpenText:
        case ReadPhase::Holding:
        case ReadPhase::LingeringAfterText:
            return TailState::Begun;
        case ReadPhase::Awaiting:
        case ReadPhase::Quieting:
        case ReadPhase::Closing:
        case ReadPhase::Ended:
            break;
    }
    return TailState::None;
}

void AnswerReader::enterPhase(ReadPhase phase, int holdMs, bool retime) {
    const bool wasLingering = lingering();
    phase_ = phase;
    if (phase == ReadPhase::Quieting)
        quietTimer_.start(holdMs >= 0 ? holdMs : quietMs());
    else
        quietTimer_.stop();
    if (phase == ReadPhase::Holding)
        heldTimer_.start(holdMs >= 0 ? holdMs : lingerMs());
    else
        heldTimer_.stop();
    if (!lingering())
        lingerTimer_.stop();
    else if (retime || !wasLingering)
        lingerTimer_.start(last_.lineEnded ? 0
                           : endsLines_   ? std::max(lingerMs(), limits().unfinishedMs)
                                          : lingerMs());
}

void AnswerReader::arrived(QString data) {
    ++reads_;
    const RunInstant now = RunInstant::now();
    readGapMs_ = lastData_.isValid() ? lastData_.elapsed(now) : 0;
    readLeastGapMs_ = lastData_.isValid() ? lastData_.waited(now) : 0;
    if ((!pending_.isEmpty() || !held_.isEmpty()) && lastData_.isValid()) {
        const qint64 gap = readGapMs_;
        if (gap > answerGapMs_)
            answerPaceMs_ = std::exchange(answerGapMs_, gap);
        else
            answerPaceMs_ = std::max(answerPaceMs_, gap);
    }
    lastData_.start(now);
    if (restGapMs_ < 0 && pending_.isEmpty() && held_.isEmpty() && last_.atQuiet &&
        !expectedCode_.isEmpty())
        restGapMs_ = readGapMs_;
    if (pending_.isEmpty() && sentAt_.isValid()) {
        answerStartMs_ = sentAt_.elapsed(now);
        answerLeastMs_ = sentAt_.waited(now);
        lateStart_ = !arrivesOnTime();
        // Behind rest of a reply that came after the request went, the service answers once it
        // has written that rest: the answer is late only against that rest's arrival.
        if (restOfReplyBehind()) {
            const qint64 least = std::exchange(answerLeastMs_, readLeastGapMs_);
            lateStart_ = !arrivesOnTime();
            answerLeastMs_ = least;
        }
    }
    if (owner_.handlerRunning()) {
        // An answer handler is still running (it let events run): this waits for it.
        pending_ += data;
        deferred_ = true;
        return;
    }
    readIn(std::move(data));
}

void AnswerReader::readIn(QString data) {
    // Behind junk, an answer begun and not yet taken is told with what follows it, as if it all
    // had come in one read: junk right behind its head shows the head was the junk's.
    if (held_.junk()) data.prepend(std::exchange(pending_, {}));
    if (answerMayStart(data)) {
        // NULs and line ends in front of an answer are neither it nor junk.
        data.remove(0, PaddingEnd(data));
        if (data.isEmpty()) return;
        // A read that cannot begin the answer is junk to its end, whatever heads it holds; after
        // junk only a read that begins with the awaited head begins the answer.
        if (held_.junk() ? BeginsBehindJunk(data, expectedCode_) == Begins::No ||
                               (!awaited().senderText && LastJunkByte(data) >= 0)
                         : !data[0].isDigit()) {
            const qsizetype at = AnswerAfterJunk(data, expectedCode_);
            holdRest(at < 0 ? data : data.left(at), HeldText::As::Junk);
            if (at < 0) return;
            data.remove(0, at);
        }
    }
    lastReadAt_ = pending_.size();
    pending_ += data;
    if (splitLateText()) return;
    QPointer<AnswerReader> self(this);
    takePendingAnswer();
    if (self && !ended() && phase_ != ReadPhase::Closing && tooLong(0)) owner_.answerTooLong();
}

// Nothing else came within the answer limit. Behind an answer, what was held was its rest up to
// where the awaited answer may begin; before any, it is the answer, unless it only ended a line.
// What came of the awaited answer is taken as it is, unless it stops inside its head ("01 O")
// or is a reply short of its fields: that is no answer, neither taken nor refused.
bool AnswerReader::atAnswerLimit() {
    if (!held_.isEmpty()) {
        if (restHeld()) {
            settleHeld(true);
        } else if (settleHeld(false)) {
            return true;
        }
        if (ended()) return true;
    }
    if (pending_.isEmpty()) return false;
    if (CutInHead(pending_, expectedCode_)) {
        owner_.answerUnfinished(pending_);
        LogSendItem(SendErrorLogFile, 5,
                    QStringLiteral("%1 : answer unfinished at the limit, not taken: %2")
                        .arg(owner_.kindName(), ServiceTextForLog(pending_)));
        pending_.clear();
    } else if (!IsReplyInProgress(pending_, expectedCode_)) {
        takeAnswer(tail() == TailState::None, true);
        return true;
    } else {
        dropReplyInProgress(QStringLiteral("answer incomplete at the limit"));
    }
    return false;
}

// The connection failed: nothing is held or in hand any more, and nothing is quieting; a rest
// of the answer before may still come.
void AnswerReader::dropInHand() {
    pending_.clear();
    held_.clear();
    if (phase_ == ReadPhase::Quieting) enterPhase(ReadPhase::Awaiting);
    if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::AfterOpenText);
}

void AnswerReader::close() {
    pending_.clear();
    held_.clear();
    enterPhase(ReadPhase::Closing);
}

}  // namespace MSMS
