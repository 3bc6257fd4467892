// The real connection and search object behind the controls' seams; what every control gets
// while no other factory is bound.
#pragma once

#include <memory>

#include "acctlink/connection/requestprocessor.h"
#include "acctlink/controls/qbconnectionlink.h"
#include "acctlink/controls/qbsearchengine.h"
#include "acctlink/transport/eventloop.h"

namespace acctlink::controls {

std::unique_ptr<CQBConnectionLink> MakeRoadConnection();
std::unique_ptr<CQBSearchEngine> MakeRoadSearchEngine();

// The request processor the local road of these connections reaches (a host's stand-in);
// nullptr: none, as where the accounting program is not installed.
void SetRequestProcessorFactory(IRequestProcessorFactory* factory);

// The host's events, served while an exchange of this thread waits, so its windows stay alive;
// nullptr: none. Until a host binds one, a control made on a thread that runs Qt's events
// serves those.
void SetHostPump(HostPump* pump);

}  // namespace acctlink::controls
