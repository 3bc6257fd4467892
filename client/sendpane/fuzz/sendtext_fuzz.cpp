// Dropped contact text and the service's pushed reply text reach the panes from outside.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/sendpane/sendtext.h"

// The input bytes are read as UTF-8 and passed to the send panes' text readers, with every result
// dropped, so a run fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& entry : sendpane::DroppedRecipientEntries(text)) {
        QString phone, name;
        sendpane::SplitRecipientEntry(entry, phone, name);
    }
    QString a, b;
    sendpane::NumberBoxDrop(text, a, b);
    sendpane::PushedReplyParts(text, a, b);
    sendpane::ReplyFromCellEntry(text);
    sendpane::RecentReplyEntry(text);
    sendpane::StoredDateToGrid(text);
    sendpane::StoredYear(text);
    // The settings are built from the input's own first three and last two characters, so the
    // strings compared against the text can occur in it.
    sendpane::StripWindowAutoSign(text, {true, text.left(3), true, text.right(2)});
    QDateTime when;
    sendpane::ReadGridDate(text, when);
    return 0;
}
