#pragma once
// The working folder, its databases, logs and traces hold recipients' numbers and message
// text: what the program creates there is readable by the user alone.
#include <QFile>
#include <QString>

namespace platform::files {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Opens `f` to append to it, creating it private when it is missing; a file that exists keeps
// its mode.
bool openToAppend(QFile& f);

// Creates `nativePath` as an empty private file unless something is there already. False
// only when it is missing and cannot be created.
bool createPrivateFile(const QString& nativePath);

// Creates the folder (and any missing parents, as usual) with only its owner let in; a folder
// that is there already is made private when it belongs to this user. False when it cannot be
// created.
bool makePrivateFolder(const QString& path);

}  // namespace platform::files
