#pragma once
// The client's send log: one line per event, "<d-MMM-yyyy hh:mm:ss>\tItem <n>\t<text>" CR LF,
// in a file of the current folder that, once it grows past 1,000,000 bytes, keeps the newest
// lines of each kind (item number) in half of that.
// The messaging client's log routine and the sent-message record share this one writer.
#include <QString>

namespace records {

// A blank path means "Client Send Log.TXT"; other paths are used trimmed. Never fails: a log
// that cannot be opened or written is told to the user once in a batch.
void AppendSendLog(const QString& path, qint32 item, const QString& text);

}  // namespace records
