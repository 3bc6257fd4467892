// The customer record: its field table with the credit-card aggregate, the contact name group
// and the amount rule of the credit limit.
#pragma once

#include <memory>
#include <vector>

#include "acctlink/core/qbcomposite.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/core/qbformattedfields.h"

namespace acctlink {

class CQBCustomer : public CQBListObject {
public:
    explicit CQBCustomer(CQBConnectionSeam* connection);

    const char* GetObjectName() const override { return "Customer"; }
    int DefineFields() override;
    // Only index -1 names a key field, the contact name; any other index gets the text "Unknown"
    // instead of an error.
    const char* GetKeyFieldName(int index) const { return index == -1 ? "ContactName" : "Unknown"; }
    int GetFieldByIndex(int index, int mode);
    // Returns whatever the name group's SetFullName returns, so its result code is the caller's
    // answer.
    int SetContactName(const char* text) { return m_names.SetFullName(text); }
    std::string ContactName() const;

    CQBStringField& Text(const char* property) const;
    CQBMoneyField& CreditLimit() { return m_creditLimit; }
    CQBAggregateField& CreditCardInfo() { return m_creditCard; }
    CQBAddressField& BillingAddress() { return m_billAddress; }

private:
    // Fields held here belong to the record through unique_ptr and are freed with it, unlike the
    // member fields declared below.
    std::vector<std::unique_ptr<CQBField>> m_owned;
    CQBMoneyField m_creditLimit;
    CQBAggregateField m_creditCard;
    CQBStringField m_cardNumber, m_nameOnCard, m_cardAddress, m_cardPostalCode;
    CQBIntField m_expirationMonth, m_expirationYear;
    CQBAddressField m_billAddress;
    CQBNameGroup m_names;
};

}  // namespace acctlink
