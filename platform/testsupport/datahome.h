#pragma once
// While it lives, the user's data folder ($XDG_DATA_HOME) is under `folder`: what the program keeps
// there for itself (the private folder of journals) is on that folder's disk, so a test that fills
// the working folder's disk fills it as well.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

class DataHomeIn {
public:
    explicit DataHomeIn(const QString& folder) : previous_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/.data")));
    }
    ~DataHomeIn() { qputenv("XDG_DATA_HOME", previous_); }
    DataHomeIn(const DataHomeIn&) = delete;
    DataHomeIn& operator=(const DataHomeIn&) = delete;

private:
    QByteArray previous_;
};

}  // namespace testsupport
