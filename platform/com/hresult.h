#pragma once
// Result codes of component calls, with the numbering hosts and logs already know.
#include <QString>
#include <cstdint>

#include "platform/base/error.h"

namespace platform::com {

using HResult = std::int32_t;

namespace hr {
constexpr HResult Ok = 0;
constexpr HResult False = 1;
constexpr HResult NotImplemented = static_cast<HResult>(0x80004001);
constexpr HResult NoInterface = static_cast<HResult>(0x80004002);
constexpr HResult Pointer = static_cast<HResult>(0x80004003);
constexpr HResult Fail = static_cast<HResult>(0x80004005);
constexpr HResult OutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult AccessDenied = static_cast<HResult>(0x80070005);
constexpr HResult InvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult MemberNotFound = static_cast<HResult>(0x80020003);
constexpr HResult TypeMismatch = static_cast<HResult>(0x80020005);
constexpr HResult UnknownName = static_cast<HResult>(0x80020006);
constexpr HResult Exception = static_cast<HResult>(0x80020009);
constexpr HResult BadParamCount = static_cast<HResult>(0x8002000E);
constexpr HResult ClassNotAvailable = static_cast<HResult>(0x80040111);
constexpr HResult NoAggregation = static_cast<HResult>(0x80040110);
constexpr HResult ClassNotRegistered = static_cast<HResult>(0x80040154);
constexpr HResult InvalidClassString = static_cast<HResult>(0x800401F3);
constexpr HResult LibraryNotFound = static_cast<HResult>(0x800401F8);
constexpr HResult ErrorInLibrary = static_cast<HResult>(0x800401F9);
constexpr HResult RegistryWriteFailed = static_cast<HResult>(0x80040151);
}  // namespace hr

inline bool succeeded(HResult h) { return h >= 0; }
inline bool failed(HResult h) { return h < 0; }

// A run-time error number (6 "Overflow", 380 "Invalid property value"...) travels as
// 0x800A0000 | number, the way automation hosts report them; anything already shaped like a
// result code is kept.
inline HResult fromErrorNumber(long number) {
    if (number > 0 && number <= 0xFFFF)
        return static_cast<HResult>(0x800A0000u | static_cast<std::uint32_t>(number));
    if (number < 0) return static_cast<HResult>(number);
    return hr::Fail;
}

inline long toErrorNumber(HResult h) {
    const auto u = static_cast<std::uint32_t>(h);
    if ((u & 0xFFFF0000u) == 0x800A0000u) return static_cast<long>(u & 0xFFFFu);
    return static_cast<long>(h);
}

// The run-time errors the components raise themselves.
namespace errors {
inline RuntimeError overflow() { return RuntimeError(err::Overflow, QStringLiteral("Overflow")); }
inline RuntimeError typeMismatch() { return RuntimeError(13, QStringLiteral("Type mismatch")); }
inline RuntimeError invalidPropertyValue() {
    return RuntimeError(380, QStringLiteral("Invalid property value"));
}
}  // namespace errors

}  // namespace platform::com
