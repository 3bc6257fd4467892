/*
 * Adapts the records layer's uploader interface to the quick-send window. Once installed, each
 * upload request is passed straight on to that window's AAASend, with its numbers narrowed to the
 * window's types.
 */
#include "client/recordwindows/forwardsettingsupload.h"

#include "client/messaging/FrmSendQuick.h"
#include "platform/ui/forms.h"

namespace recordwindows {

void QuickForwardSettingsUploader::AAASend(const QString& strMessage, long lMessageType,
                                           bool bShowForm, int iPortPromote, int iServerToUse) {
    const qint16 server = static_cast<qint16>(iServerToUse);
    platform::ui::Forms::instance<FrmSendQuick>()->AAASend(
        strMessage, static_cast<qint32>(lMessageType), bShowForm, static_cast<qint16>(iPortPromote),
        server);
}

void InstallForwardSettingsUploader() {
    // The uploader is static, so the pointer handed to records stays valid for the rest of the
    // program, and repeated calls register the same object again.
    static QuickForwardSettingsUploader uploader;
    records::setForwardSettingsUploader(&uploader);
}

}  // namespace recordwindows
