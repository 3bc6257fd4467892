/*
 * Keeps one installed uploader pointer that the setter replaces and the getter returns.
 */
#include "client/records/forwardsettingsuploader.h"

namespace records {

namespace {
// Null until an uploader is installed.
IForwardSettingsUploader* uploader = nullptr;
}

void setForwardSettingsUploader(IForwardSettingsUploader* u) { uploader = u; }
IForwardSettingsUploader* forwardSettingsUploader() { return uploader; }

}  // namespace records
