// The Employee control's library: its class factory and registration.
#include "acctlink/controls/controlmodule.h"
#include "acctlink/controls/employee.h"

ACCTLINK_CONTROL_MODULE(acctlink::controls::Employee, acctlink::controls::kEmployeeIdentity)
