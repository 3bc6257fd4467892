#pragma once
// Carries the reply-forwarding settings to the service through the one-shot request window.
#include "client/records/forwardsettingsuploader.h"

namespace recordwindows {

class QuickForwardSettingsUploader : public records::IForwardSettingsUploader {
public:
    void AAASend(const QString& strMessage, long lMessageType, bool bShowForm, int iPortPromote,
                 int iServerToUse) override;
};

// Installs the uploader above for the life of the program (the program calls it at start).
void InstallForwardSettingsUploader();

}  // namespace recordwindows
