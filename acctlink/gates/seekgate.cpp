// The ObjSearch control's library: its class factory and registration.
#include "acctlink/controls/controlmodule.h"
#include "acctlink/controls/objsearch.h"

ACCTLINK_CONTROL_MODULE(acctlink::controls::ObjSearch, acctlink::controls::kObjSearchIdentity)
