// The Customer control's library: its class factory and registration.
#include "acctlink/controls/controlmodule.h"
#include "acctlink/controls/customer.h"

ACCTLINK_CONTROL_MODULE(acctlink::controls::Customer, acctlink::controls::kCustomerIdentity)
