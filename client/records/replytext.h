#pragma once
// Where the "Message:" that ends a reply's header stands in the service's answer. It is looked
// for behind the header's "MessageID:", since a sender's name may hold the word; -1 while it has
// not come. Reading a reply and framing the service's answer share it.
#include <QStringView>

namespace records {

inline qsizetype ReplyMessageMarker(QStringView text) {
    const qsizetype id = text.indexOf(u"MessageID:");
    return text.indexOf(u"Message:", id < 0 ? 0 : id + 10);
}

}  // namespace records
