#pragma once
// The Winsock error numbers the request windows tell apart, and the texts shown beside them.
#include <QAbstractSocket>
#include <QString>

namespace platform::net::wsa {

constexpr int AccessDenied = 10013;  // WSAEACCES
constexpr int OperationNotSupported = 10045;
constexpr int AddressInUse = 10048;         // WSAEADDRINUSE
constexpr int AddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
constexpr int NetworkDown = 10050;          // WSAENETDOWN: our "other" error
constexpr int NetworkUnreachable = 10051;
constexpr int ConnectionAborted = 10053;  // WSAECONNABORTED
constexpr int ConnectionReset = 10054;    // WSAECONNRESET
constexpr int NoBufferSpace = 10055;
constexpr int NotConnected = 10057;
constexpr int TimedOut = 10060;           // WSAETIMEDOUT
constexpr int ConnectionRefused = 10061;  // WSAECONNREFUSED
constexpr int HostNotFound = 11001;       // WSAHOST_NOT_FOUND

// The text the socket control reports with an error number.
QString errorText(int code);

// The Winsock number of a Qt socket error. `connected` tells a broken connection (10053) from
// a network that could not be reached while connecting (10051).
int fromQt(QAbstractSocket::SocketError error, bool connected);

}  // namespace platform::net::wsa
