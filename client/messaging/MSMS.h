#pragma once
// The module MSMS: the messaging client's shared records, builders, settings, logs and lists.
#include "client/messaging/clientlogs.h"
#include "client/messaging/contactlists.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/sockettrace.h"
#include "client/records/sqltext.h"
