#pragma once
// The two pictures of the tray icon: the green phone (normal) and the red phone (the other
// picture while replies wait unread).
#include <QIcon>

namespace shell {

QIcon GreenPhoneIcon();
QIcon RedPhoneIcon();

}  // namespace shell
