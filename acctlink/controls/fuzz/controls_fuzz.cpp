// Feeds outside text to the controls where hosts and saved forms hand it in: the saved
// connection string, a response aggregate, an address, a settings request, an import
// document. The first byte picks the door; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acctlink/controls/customer.h"
#include "acctlink/controls/employee.h"
#include "acctlink/controls/qbconnectionlink.h"
#include "platform/com/propertybag.h"

using namespace acctlink::controls;
using namespace platform::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    static Employee employee;
    static Customer customer;
    Args value{Variant(wide)};
    Variant result;
    switch (data[0] % 6) {
        case 0: {
            // What is kept parses again to itself: no secret pair survives.
            const std::string kept = WithoutSecrets(text);
            if (WithoutSecrets(kept) != kept) __builtin_trap();
            break;
        }
        case 1:
            customer.invoke(27, InvokeKind::Put, value, nullptr);
            break;  // QBResponseAggregate
        case 2:
            employee.invoke(2, InvokeKind::Put, value, nullptr);
            break;  // Address
        case 3:
            customer.invoke(505, InvokeKind::Method, value, &result);
            break;  // Config
        case 4:
            employee.invoke(517, InvokeKind::Method, value, &result);
            break;  // XMLImport
        case 5: {
            PropertyBag bag;
            bag.set(QStringLiteral("QBConnectionString"), Variant(wide));
            bag.set(QStringLiteral("Address"), Variant(wide));
            employee.Load(bag);
            bag = PropertyBag();
            employee.Save(bag);
            break;
        }
    }
    Args none;
    customer.invoke(15, InvokeKind::Get, none, &result);
    employee.invoke(2, InvokeKind::Get, none, &result);
    return 0;
}
