// Overwriting a secret held in a Qt text or byte array. Qt shares the bytes of copies: a
// buffer this code holds alone is overwritten whole (what the text uses and the room around
// it); a shared one is left, since writing to it would only make a fresh copy to overwrite
// while the other copy keeps the secret. Header only: whoever holds a Qt buffer has Qt.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>

namespace platform::secrets {

namespace detail {
template <typename Array>
bool WipeOwned(Array& a) {
    if (a.isNull() || !a.isDetached()) return false;
    auto& d = a.data_ptr();
    auto* first = d.data() - d.freeSpaceAtBegin();
    const qsizetype count = d.freeSpaceAtBegin() + d.size + d.freeSpaceAtEnd();
    explicit_bzero(first, static_cast<size_t>(count) * sizeof(*first));
    a.resize(0);
    return true;
}
}  // namespace detail

// True when the buffer was this code's alone and is now overwritten and empty; false when
// there was nothing or another copy shares it (then it is left as it is).
inline bool WipeIfOwned(QByteArray& bytes) { return detail::WipeOwned(bytes); }
inline bool WipeIfOwned(QString& text) { return detail::WipeOwned(text); }

}  // namespace platform::secrets
