#pragma once
// Runs a test in a named time zone (TZ), restoring the zone the test ran in when it ends.
#include <QByteArray>
#include <ctime>

namespace testsupport {

class LocalZone {
public:
    explicit LocalZone(const char* zone) : old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        qputenv("TZ", old_);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray old_;
};

}  // namespace testsupport
