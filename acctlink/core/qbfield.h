// The typed fields of a qbXML record: each knows its property and element names, its usage in
// each request, the versions and editions that have it, how to take a value from text, how to
// give it back and how to write itself as an element.
#pragma once

#include <cstdint>

#include "acctlink/base/dynstring.h"
#include "acctlink/core/qbfieldowner.h"

namespace acctlink {

namespace Usage {
constexpr int Required = 0;
constexpr int Optional = 1;
constexpr int NotSent = 2;
constexpr int Special = 3;
}  // namespace Usage

namespace Operation {
constexpr int Add = 0;
constexpr int Mod = 1;
constexpr int AllOptional = 2;
constexpr int Query = 3;
constexpr int Delete = 5;
constexpr int KeyOnly = 6;
constexpr int ExportWithId = 7;
constexpr int ExportWithoutId = 8;
}  // namespace Operation

namespace Access {
constexpr int ReadOnly = 0;
constexpr int WriteOnly = 1;
constexpr int ReadWrite = 2;
}  // namespace Access

namespace Inclusion {
constexpr int Never = 0;
constexpr int WhenValued = 1;
constexpr int Always = 2;
}  // namespace Inclusion

// Appends "<element>value</element>"; with always false an empty value appends nothing.
int WriteElement(CDynString& out, const char* element, const char* value, bool always);

class CQBField {
public:
    CQBField() = default;
    virtual ~CQBField() = default;
    CQBField(const CQBField&) = delete;
    CQBField& operator=(const CQBField&) = delete;

    void Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
              int modUsage, int access);

    virtual int GetUsage(int requestType);
    virtual int SetValue(const char* text);
    virtual const char* GetValue();
    virtual bool HasValue() const;
    virtual bool IsIncluded(int requestType);
    virtual int WriteXml(CDynString& out);
    virtual int Emit(CDynString& out, int requestType);

    const char* GetElementName() const;
    const char* PropertyName() const { return m_property.GetBuffer(); }
    int Access() const { return m_access; }
    int AddUsage() const { return m_addUsage; }
    int ModUsage() const { return m_modUsage; }
    int InclusionMode() const { return m_inclusion; }
    void SetInclusionMode(int mode) { m_inclusion = mode; }
    bool IsSet() const { return m_isSet; }
    void SetIsSet(bool set) { m_isSet = set; }
    int RequestType() const { return m_requestType; }
    // An element used instead by non-US editions below 7.0, or one of the exclusion words.
    void SetEditionMarker(const char* marker) { m_editionMarker.Assign(marker); }
    void SetUkAuOzElementName(const char* name) { m_ukElementName.Assign(name); }
    void SetVersions(const char* minimum, const char* maximum = "", const char* modMinimum = "");
    bool OnlineUnsupported() const { return m_onlineUnsupported; }
    void SetOnlineUnsupported(bool on) { m_onlineUnsupported = on; }
    // Numbers such as social security and tax numbers: their value never enters an error text.
    bool IsConfidential() const { return m_confidential; }
    void SetConfidential(bool on) { m_confidential = on; }
    CQBFieldOwner* Owner() const { return m_owner; }

protected:
    // Records the failure in the owner (a field without owner only returns the code).
    int Fail(int code, const char* a, const char* b = nullptr, const char* c = nullptr,
             const char* d = nullptr);
    int FailWithNumber(int code, const char* a, int n);
    // The text to name in an error: the value itself, or a mask for a confidential field.
    const char* Shown(const char* text) const { return m_confidential ? "(hidden)" : text; }
    int CodePage() const { return m_owner ? m_owner->CodePage() : 0; }
    int WriteOwnElement(CDynString& out, const char* value, bool always);

    CQBFieldOwner* m_owner = nullptr;
    CDynString m_element;
    CDynString m_editionMarker;
    CDynString m_ukElementName;
    CDynString m_property;
    int32_t m_addUsage = Usage::Optional;
    int32_t m_modUsage = Usage::Optional;
    int32_t m_access = Access::ReadWrite;
    int32_t m_inclusion = Inclusion::WhenValued;
    int32_t m_requestType = -1;
    bool m_isSet = false;
    CDynString m_minVersion;
    CDynString m_maxVersion;
    CDynString m_modMinVersion;
    bool m_onlineUnsupported = false;
    bool m_confidential = false;
};

class CQBStringField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
              const char* element, int addUsage, int modUsage, int access);
    void InitMaxLength(int maximum) { m_maxLength = maximum; }
    int Put(const char* text);
    int GetInt() const;
    virtual int StoreValue(const char* text);

    int SetValue(const char* text) override { return StoreValue(text); }
    const char* GetValue() override { return m_value.GetBuffer(); }
    bool HasValue() const override { return !m_value.Equals(m_default.GetBuffer()); }
    int WriteXml(CDynString& out) override;
    int MaxLength() const { return m_maxLength; }
    const char* Default() const { return m_default.GetBuffer(); }

protected:
    CDynString m_value;
    CDynString m_default;
    int32_t m_maxLength = 0;
};

class CQBDateField : public CQBStringField {
public:
    int StoreValue(const char* text) override;
};

class CQBFloatField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
              const char* element, int addUsage, int modUsage, int access);
    int SetValue(const char* text) override;
    const char* GetValue() override { return m_value.GetBuffer(); }
    bool HasValue() const override { return !m_value.Equals(m_default.GetBuffer()); }
    int WriteXml(CDynString& out) override;

protected:
    CDynString m_value;
    CDynString m_default;
};

class CQBBoolField : public CQBField {
public:
    // The value starts as given but unset, so it is not sent until the host sets it.
    void Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
              int modUsage, int access, bool value = false);
    int SetValue(const char* text) override;
    const char* GetValue() override { return m_value ? "1" : "0"; }
    bool HasValue() const override { return m_valueSet; }
    int WriteXml(CDynString& out) override;
    bool Value() const { return m_value; }
    // Back to false and not set, so it is not sent.
    void Unset() { m_value = m_valueSet = false; }

private:
    bool m_value = false;
    bool m_valueSet = false;
};

class CQBIntField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, int defaultValue, const char* property, const char* element,
              int addUsage, int modUsage, int access);
    int SetValue(const char* text) override;
    void SetNumber(int n);
    const char* GetValue() override { return m_value.GetBuffer(); }
    bool HasValue() const override;
    int WriteXml(CDynString& out) override;

protected:
    CDynString m_value;
    int32_t m_default = 0;
};

class CQBEnumField : public CQBField {
public:
    // names: count + 1 value names, the first of them the empty name of value 0.
    void Init(CQBFieldOwner* owner, int defaultValue, const char* property, const char* element,
              int addUsage, int modUsage, int access, int count, const char* const* names);
    int SetValue(const char* text) override;
    int SetIndex(int index);
    const char* GetValue() override;
    bool HasValue() const override { return m_value != m_default; }
    int WriteXml(CDynString& out) override;
    int Index() const { return m_value; }

private:
    int32_t m_value = 0;
    int32_t m_default = 0;
    int32_t m_count = 0;
    CStringList m_names;
};

class CQBRefField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
              const char* element, int addUsage, int modUsage, int access);
    int SetValue(const char* text) override;
    int SetId(const char* listId);
    int SetName(const char* fullName);
    const char* GetValue() override;
    bool HasValue() const override;
    int WriteXml(CDynString& out) override;
    const char* ListID() const { return m_listId.GetBuffer(); }
    const char* FullName() const { return m_fullName.GetBuffer(); }

private:
    CDynString m_listId;
    CDynString m_fullName;
    CDynString m_default;
    CDynString m_scratch;
};

// Raw XML text, written as it is: the host gives it on purpose.
class CQBTextField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
              const char* element, int addUsage, int modUsage, int access);
    int SetValue(const char* text) override { return m_value.Assign(text); }
    const char* GetValue() override { return m_value.GetBuffer(); }
    bool HasValue() const override { return !m_value.Equals(m_default.GetBuffer()); }
    int WriteXml(CDynString& out) override;

private:
    CDynString m_value;
    CDynString m_default;
};

}  // namespace acctlink
