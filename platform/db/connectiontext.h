#pragma once
// ODBC connection strings as text: "key=value;" pairs, where a value in braces may hold ";",
// "=" and blanks, and "}}" inside braces stands for one "}". Values that come from outside
// (a server or database name typed by the user, a stored setting) always go in braces, so
// they can never add an attribute of their own.
#include <QList>
#include <QString>
#include <QStringList>

namespace platform::db {

struct ConnectionAttribute {
    QString key;
    QString value;
};

// The pairs in order. Keys are trimmed; unbraced values are trimmed, braced ones kept as they
// are. A piece without "=" is kept with an empty value; empty pieces are dropped. A brace left
// open takes the rest of the text as its value.
QList<ConnectionAttribute> parseConnectionString(const QString& text);

// "{value}" with every "}" doubled.
QString braceValue(const QString& value);
// key=value; pairs, every value braced (keys are the program's own and go as they are).
QString joinConnectionString(const QList<ConnectionAttribute>& attributes);

// The first attribute, other than those named in `exempt` (any case), whose value holds a ";":
// a driver that does not honour braces (the SQLite ODBC driver is one) reads what follows it
// as attributes of their own, so such a value must not reach it. Null when there is none.
const ConnectionAttribute* attributeReadAsMore(const QList<ConnectionAttribute>& attributes,
                                               const QStringList& exempt = {});

// The value of the first attribute named `key` (any case), or an empty text.
QString attributeValue(const QList<ConnectionAttribute>& attributes, const QString& key);
bool hasAttribute(const QList<ConnectionAttribute>& attributes, const QString& key);
// The attributes without any named `key` (any case).
QList<ConnectionAttribute> withoutAttribute(QList<ConnectionAttribute> attributes,
                                            const QString& key);

// True when the text opens an ODBC data source or driver ("DSN=...", "DRIVER=...",
// "FILEDSN=..."), rather than naming a database file.
bool isOdbcConnectionText(const QString& text);

}  // namespace platform::db
