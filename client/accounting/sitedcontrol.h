#pragma once
// An accounting-link component sited on a window and called by dispatch id. The object is made
// by its program id on first use, so a component that is not installed fails the step that
// needed it (with the error the host would see) rather than the window's loading.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/com/dispatch.h"

namespace accounting {

// The program ids the windows site.
inline const QString SearchProgId = QStringLiteral("Ledra.ObjSearch");
inline const QString CustomerProgId = QStringLiteral("Ledra.Customer");
inline const QString VendorProgId = QStringLiteral("Ledra.Vendor");
inline const QString EmployeeProgId = QStringLiteral("Ledra.Employee");

// Makes a component by program id; throws platform::RuntimeError when it cannot.
using ControlFactory =
    std::function<std::unique_ptr<platform::com::DispatchObject>(const QString& progId)>;
// Tests install stand-ins; an empty factory goes back to the class registry.
void SetControlFactory(ControlFactory factory);
bool ControlFactoryInstalled();

class SitedControl {
public:
    explicit SitedControl(QString progId) : progId_(std::move(progId)) {}

    // Each throws platform::RuntimeError with the component's error number and description.
    platform::com::Variant get(platform::com::DispId id, platform::com::Args args = {});
    void put(platform::com::DispId id, const platform::com::Variant& value);
    platform::com::Variant call(platform::com::DispId id, platform::com::Args args = {});
    QString text(platform::com::DispId id) { return get(id).toString(); }

private:
    platform::com::DispatchObject& object();

    QString progId_;
    std::unique_ptr<platform::com::DispatchObject> object_;
};

}  // namespace accounting
