#pragma once
// The replies collection: logs in on the reply port and asks with request 06 until the service
// answers 99, saving each reply as it comes.
#include <deque>

#include "client/messaging/requestframe.h"

class clsReply;

class FrmRepliesGet : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmRepliesGet();

    // iServer2Check 0 or less: every slot; n: server n, then n + 1 when n cannot be reached.
    // A call while a collection runs is served after it, once per distinct range.
    void AAAGetMyReplies(bool bShowForm, qint16 iServer2Check, qint16 iPortPomote);

    // Request 06 of the signed-in account.
    static QString ReplyRequest();
    static std::size_t waitingRequests();

protected:
    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void JobAnswer(const QString& answer) override;
    void Unloading() override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    struct Request {
        bool show = false;
        qint16 server = 0;
        qint16 port = 1;
        bool operator==(const Request&) const = default;
    };
    static std::deque<Request>& waiting();
    static void startNextWaiting();
    void start(const Request& request, bool logged);
    // False when the reply did not reach the database (it is in the journal, or lost).
    bool SaveReply(const QString& answer);
    void ShowAndExport(const clsReply& reply);
    bool ReplayJournal();
    void TellJournal(const QString& why);
    void EndOfCollection();

    bool running_ = false;
    bool bReplyReceived_ = false;
    bool bSoundPending_ = false;
};
