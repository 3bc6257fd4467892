#pragma once
// The one-shot request that carries the reply-forwarding settings to the service. The
// messaging client's quick request window implements it and installs itself; the record only
// hands the payload over and learns nothing of the outcome.
#include <QString>

namespace records {

class IForwardSettingsUploader {
public:
    virtual ~IForwardSettingsUploader() = default;
    // Sends `strMessage` after the request header of `lMessageType` on the server slot's port
    // plus `iPortPromote`; `iServerToUse` below 1 tries the slots in turn.
    virtual void AAASend(const QString& strMessage, long lMessageType, bool bShowForm,
                         int iPortPromote, int iServerToUse) = 0;
};

// Installs the uploader (not owned); nullptr removes it.
void setForwardSettingsUploader(IForwardSettingsUploader* uploader);
IForwardSettingsUploader* forwardSettingsUploader();

}  // namespace records
