#pragma once
// The batch-send window: sends the lines of request 01 one at a time over one connection, each
// after the service has answered the one before, and logs every acknowledged message.
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/messaging/requestframe.h"

namespace records {
class SentLogWriter;
}

class FrmSendMessageArray : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendMessageArray();
    ~FrmSendMessageArray() override;

    // Starts the batch whose records the caller has just handed over in SendQueue, one per line
    // of `strMessageList`. The batch takes the records out of SendQueue at once (it is left
    // holding one blank record) and builds each line from its record, so one copy of each
    // stays, with the batch. A batch that arrives while another is being sent waits and is sent
    // after it, with its own records.
    void AAASendMessage(const QStringList& strMessageList, qint16 iJobtoPerform, bool bLogSend,
                        bool bShowForm, bool bNotMainForm);

    // The records of the batch under way, or of the last one this window sent, each marked
    // when the service acknowledged it.
    const std::vector<MSMS::MessageRecord>& records() const { return records_; }

    int acknowledgedIndex() const { return acknowledged_; }
    int nextLineIndex() const { return nextLine_; }
    // Batches waiting behind the one being sent.
    static std::size_t waitingBatches();

protected:
    void LoginNotAccepted(qint16 code, const QString& answer) override;
    void LoginAccepted() override;
    void JobAnswer(const QString& answer) override;
    void Unloading() override;

private:
    struct Batch {
        std::vector<MSMS::MessageRecord> records;  // each with its RequestLine
        MSMS::ConversationContext context;
        qint16 job = 3;
        bool logSend = false;
        bool show = false;
        bool notMain = false;
    };
    static std::deque<Batch>& waiting();
    static std::vector<MSMS::MessageRecord> TakeHandedRecords(const QStringList& lines);
    int lineCount() const { return static_cast<int>(records_.size()); }
    static void startNextWaiting();

    void start(Batch batch);
    bool SendNextQueued();
    void EndOfBatch();
    void CloseThenUnload();
    QString JournalNote(int waiting) const;
    bool SettleSentLog();

    std::vector<MSMS::MessageRecord> records_;  // record i is line i, RequestLine its text
    bool bLogSend_ = false;
    bool bNotMainForm_ = false;
    bool busy_ = false;
    bool complete_ = false;
    int acknowledged_ = 0;
    int nextLine_ = 0;
    bool stopTold_ = false;  // the box of a refused message told how many were sent
    int journaled_ = 0;      // accepted messages of this batch the Sent Items log could not take
    QString journalWhy_;     // the database's reason
    // Writes the acknowledged messages' rows off the window's thread; made on the first.
    std::unique_ptr<records::SentLogWriter> sentLog_;
};
