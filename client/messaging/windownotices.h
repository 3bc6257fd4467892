#pragma once
// What the messaging client tells the windows above it: the main window connects to these when
// it loads and is disconnected when it unloads, so a conversation never needs to know whether a
// window is there to hear it.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace messaging {

class WindowNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The service accepted (true) or could not be reached (false).
    void connectionStatusChanged(bool connected);
    void balanceChanged(const QString& balance);
    // Sent items were added or their status changed.
    void sentItemsChanged();
    // A collection stored new replies; noTrayBubble false lets the unread balloon show.
    void repliesCollected(bool noTrayBubble);
    void replyReceived(const QString& phone, const QString& name, qint32 replyId,
                       const QDateTime& received, bool read, bool addToTop);
    // A batch from the Send pane ended; the pane clears its recipients and text.
    void batchSent(bool success);
    // Any batch ended: the message ids the service took, those it did not (a line in doubt
    // among them) that are the window's to send again, and those it did not that are kept in
    // the outbox, whose run sends them on its own: a window offers none of the last for another
    // send, or they would go twice.
    void batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken,
                    const QList<qint32>& goOnTheirOwn);
    // A request line went out with line logging on.
    void lineSent(const QString& line);
    // The stored service settings changed: the window reads them again.
    void serviceSettingsChanged();
    // The connection settings were saved from their own window: the main window saves its
    // settings with them.
    void settingsSaveWanted();
    // A picker chose a recipient entry (phone, the character 23, name) with its contact id.
    void recipientChosen(const QString& entry, qint32 contactId);
    // The address book changed: the main window reloads its own address grid.
    void addressListChanged();
};

// The program's own notices, for the life of the program.
WindowNotices& Notices();

}  // namespace messaging
