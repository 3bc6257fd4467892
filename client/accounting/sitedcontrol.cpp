/*
 * Makes the component a SitedControl names on first use and turns each failed get, put or call
 * into a platform::RuntimeError. An installed ControlFactory makes every object when set.
 * Otherwise the component is created directly and, if it has a Config member, set to keep its
 * texts in UTF-8. The object is then kept for the SitedControl's later calls.
 */
#include "client/accounting/sitedcontrol.h"

#include "platform/com/registry.h"

namespace accounting {

using platform::com::Args;
using platform::com::DispId;
using platform::com::HResult;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

// A function-local static, so the factory is empty until SetControlFactory installs one.
ControlFactory& factory() {
    static ControlFactory f;
    return f;
}

[[noreturn]] void raise(HResult h) {
    QString description = platform::com::errorInfo().description;
    // When the error info gives no description, the HRESULT is shown as eight hex digits.
    if (description.isEmpty())
        description = QStringLiteral("Automation error %1")
                          .arg(static_cast<quint32>(h), 8, 16, QLatin1Char('0'));
    throw platform::RuntimeError(platform::com::toErrorNumber(h), description);
}

}  // namespace

void SetControlFactory(ControlFactory f) { factory() = std::move(f); }
bool ControlFactoryInstalled() { return static_cast<bool>(factory()); }

platform::com::DispatchObject& SitedControl::object() {
    // The object is made once and later calls reuse it, so a factory installed afterwards does not
    // replace it.
    if (object_) return *object_;
    if (factory()) {
        object_ = factory()(progId_);
    } else {
        platform::com::DispatchObject* made = nullptr;
        // No container: the components are invisible at run time, and the window owns them.
        const HResult h = platform::com::createObject(progId_, nullptr, &made);
        if (platform::com::failed(h) || !made) {
            // 429, the number hosts show for a component that cannot be made.
            QString why = platform::com::errorInfo().description;
            throw platform::RuntimeError(
                429, QStringLiteral("ActiveX component can't create object %1%2")
                         .arg(progId_, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        object_.reset(made);
        // Names from the accounting program come in any script: the components keep their
        // texts in UTF-8 rather than the ANSI code page, which holds only Western letters.
        const platform::com::DispId config = object_->idOfName(QStringLiteral("Config"));
        if (config != platform::com::dispid::Unknown) {
            Args args{Variant(QStringLiteral("CodePage=65001"))};
            Variant ignored;
            // The Config call's result and HRESULT are not checked, so a component that refuses it
            // is still used.
            object_->invoke(config, InvokeKind::Method, args, &ignored);
        }
    }
    // A factory that returns no object fails with the same 429 the direct path throws.
    if (!object_)
        throw platform::RuntimeError(
            429, QStringLiteral("ActiveX component can't create object %1").arg(progId_));
    return *object_;
}

Variant SitedControl::get(DispId id, Args args) {
    Variant result;
    // Cleared first so that a description left by an earlier failure is not reported for this one.
    platform::com::clearErrorInfo();
    const HResult h = object().invoke(id, InvokeKind::Get, args, &result);
    if (platform::com::failed(h)) raise(h);
    return result;
}

void SitedControl::put(DispId id, const Variant& value) {
    Args args{value};
    platform::com::clearErrorInfo();
    const HResult h = object().invoke(id, InvokeKind::Put, args, nullptr);
    if (platform::com::failed(h)) raise(h);
}

Variant SitedControl::call(DispId id, Args args) {
    Variant result;
    platform::com::clearErrorInfo();
    const HResult h = object().invoke(id, InvokeKind::Method, args, &result);
    if (platform::com::failed(h)) raise(h);
    return result;
}

}  // namespace accounting
