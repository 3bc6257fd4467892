// The Vendor control's library: its class factory and registration.
#include "acctlink/controls/controlmodule.h"
#include "acctlink/controls/vendor.h"

ACCTLINK_CONTROL_MODULE(acctlink::controls::Vendor, acctlink::controls::kVendorIdentity)
