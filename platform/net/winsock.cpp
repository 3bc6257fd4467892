/*
 * Turns socket failures into Winsock error numbers and those numbers into the texts shown with
 * them. fromQt maps a Qt socket error, plus whether the connection was up, to a number, and
 * errorText maps a number to its text. Both are plain switches over the header's constants, so a
 * number gets its own text only if errorText lists it.
 */
#include "platform/net/winsock.h"

namespace platform::net::wsa {

// Any number not listed here, 0 included, falls through to the generic "Network error".
QString errorText(int code) {
    switch (code) {
        case AccessDenied:
            return QStringLiteral("Permission denied");
        case OperationNotSupported:
            return QStringLiteral("Operation not supported");
        case AddressInUse:
            return QStringLiteral("Address already in use");
        case AddressNotAvailable:
            return QStringLiteral("Cannot assign requested address");
        case NetworkDown:
            return QStringLiteral("Network is down");
        case NetworkUnreachable:
            return QStringLiteral("Network is unreachable");
        case ConnectionAborted:
            return QStringLiteral("Software caused connection abort");
        case ConnectionReset:
            return QStringLiteral("Connection reset by peer");
        case NoBufferSpace:
            return QStringLiteral("No buffer space available");
        case NotConnected:
            return QStringLiteral("Socket is not connected");
        case TimedOut:
            return QStringLiteral("Connection timed out");
        case ConnectionRefused:
            return QStringLiteral("Connection refused");
        case HostNotFound:
            return QStringLiteral("Host not found");
        default:
            return QStringLiteral("Network error");
    }
}

// Qt errors not listed, such as an unknown error, all become NetworkDown. Only NetworkError looks
// at `connected`: during a connection it gives 10053, which errorText shows as "Software caused
// connection abort"; before one it gives 10051, "Network is unreachable".
int fromQt(QAbstractSocket::SocketError error, bool connected) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return ConnectionRefused;
        case QAbstractSocket::RemoteHostClosedError:
            return ConnectionReset;
        case QAbstractSocket::HostNotFoundError:
            return HostNotFound;
        case QAbstractSocket::SocketTimeoutError:
            return TimedOut;
        case QAbstractSocket::SocketAccessError:
            return AccessDenied;
        case QAbstractSocket::SocketResourceError:
            return NoBufferSpace;
        case QAbstractSocket::AddressInUseError:
            return AddressInUse;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return AddressNotAvailable;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return OperationNotSupported;
        case QAbstractSocket::NetworkError:
            return connected ? ConnectionAborted : NetworkUnreachable;
        default:
            return NetworkDown;
    }
}

}  // namespace platform::net::wsa
