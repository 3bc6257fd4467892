// Text fields with a rule of their own for what the host puts: money amounts and the US tax
// identity. Values loaded from QuickBooks are taken as they come.
#pragma once

#include "acctlink/core/qbfield.h"

namespace acctlink {

// Digits with at most one point, written with at least two decimals ("12" gives "12.00").
class CQBMoneyField : public CQBTextField {
public:
    int PutAmount(const char* text);
};

// "##-#######" or "###-##-####" in US editions below qbXML 6.0; any text elsewhere.
class CQBTaxIdField : public CQBStringField {
public:
    int SetValue(const char* text) override { return m_value.Assign(text); }
    int StoreValue(const char* text) override;
};

}  // namespace acctlink
