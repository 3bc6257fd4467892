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

    // Starts the batch of `strMessageList`, whose records the caller has just put in SendQueue
    // (record i belongs to line i). A batch that arrives while another is being sent waits and
    // is sent after it, with its own records.
    void AAASendMessage(const QStringList& strMessageList, qint16 iJobtoPerform, bool bLogSend,
                        bool bShowForm, bool bNotMainForm);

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
        QStringList lines;
        std::vector<MSMS::MessageRecord> records;
        qint16 job = 3;
        bool logSend = false;
        bool show = false;
        bool notMain = false;
    };
    static std::deque<Batch>& waiting();
    static void startNextWaiting();

    void start(Batch batch);
    bool SendNextQueued();
    void EndOfBatch();
    void CloseThenUnload();
    QString JournalNote(int waiting) const;
    bool SettleSentLog();

    QStringList lines_;
    std::vector<MSMS::MessageRecord> records_;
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
