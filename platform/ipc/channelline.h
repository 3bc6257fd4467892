#pragma once
// What the command channel accepts from a connection: one short line of printable text.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::ipc {

// The longest line the channel reads, its end of line included.
constexpr int MaxLineBytes = 64;

enum class LineState { Incomplete, Complete, Refused };

struct ChannelLine {
    LineState state = LineState::Incomplete;
    QString text;  // the line without its end, when Complete
};

// Reads the first line of what a connection sent so far. The line ends at LF (a CR before it is
// dropped); `ended` says the peer has closed, which also ends a line. A line longer than
// MaxLineBytes or holding anything but printable ASCII is Refused, and so is everything once
// MaxLineBytes arrived without an end.
ChannelLine ReadChannelLine(const QByteArray& received, bool ended);

}  // namespace platform::ipc
