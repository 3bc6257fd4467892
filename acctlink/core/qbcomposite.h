// Fields that are a group of elements: durations, aggregates of typed children (payroll
// information, sick and vacation hours), lists of line items, addresses, and the name fields of
// a person filled from one full name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "acctlink/core/qbfield.h"

namespace acctlink {

// A signed number of minutes, written as ISO 8601 ("PT8H30M").
class CQBDurationField : public CQBField {
public:
    void Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
              int modUsage, int access) {
        CQBField::Init(owner, property, element, addUsage, modUsage, access);
        m_minutes.Clear();
    }
    int SetValue(const char* text) override;
    const char* GetValue() override;
    bool HasValue() const override { return m_minutes.GetLength() > 0; }
    int WriteXml(CDynString& out) override;
    const char* Minutes() const { return m_minutes.GetBuffer(); }
    int StoreMinutes(const char* minutes) { return m_minutes.Assign(minutes); }

private:
    CDynString m_minutes;
    CDynString m_scratch;
};

class CQBAggregateField : public CQBField {
public:
    static constexpr int kMaxChildren = 30;

    int AddChild(CQBField* child);
    void ClearChildren() { m_children.clear(); }
    int SetValue(const char* text) override;
    const char* GetValue() override;
    bool HasValue() const override;
    int WriteXml(CDynString& out) override;
    const char* GetChildValue(const char* property);
    int SetChildValue(const char* property, const char* text);
    int SetChildNumber(const char* property, int n);
    int GetChildNumber(const char* property);
    CQBField* Child(const char* property) const;
    int ChildCount() const { return static_cast<int>(m_children.size()); }

protected:
    virtual int WriteOpenTag(CDynString& out);
    virtual int WriteCloseTag(CDynString& out);
    virtual int WriteOpenTagForMod(CDynString& out) { return WriteOpenTag(out); }
    virtual int WriteCloseTagForMod(CDynString& out) { return WriteCloseTag(out); }
    // How many children, from the first, decide whether the aggregate holds a value.
    virtual int ValuedChildren() const { return ChildCount(); }
    int UnsupportedField(const char* property);

    std::vector<CQBField*> m_children;
    CDynString m_scratch;
};

// Sick or vacation hours: seven children of its own.
class CQBHoursField : public CQBAggregateField {
public:
    void Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
              int modUsage, int access);
    int SetChildHours(const char* property, const char* text);
    std::string GetChildHours(const char* property);

protected:
    int ValuedChildren() const override { return ChildCount() - 1; }

private:
    CQBDurationField m_available, m_accrued, m_maximum, m_used;
    CQBEnumField m_accrualPeriod;
    CQBBoolField m_resetEachYear;
    CQBDateField m_accrualStart;
};

// Hours as "7", "7:30", "-1:15" or decimal "7.25" in minutes; false when it is none of these.
bool HoursToMinutes(const char* text, int& minutes);

// Line items: up to 1024 lines of name/value pairs under column definitions of typed kinds.
class CQBLineItemArray : public CQBField {
public:
    static constexpr int kMaxLines = 1024;
    static constexpr int kMaxDefinitions = 20;
    enum Kind {
        Reference = 0,
        RawText = 1,
        String = 2,
        Number = 3,
        RawText4 = 4,
        Date = 5,
        Boolean = 6
    };

    struct Definition {
        std::string property, element, minVersion, maxVersion, marker;
        int kind = RawText;
        int addUsage = Usage::Optional;
        int modUsage = Usage::Optional;
        int access = Access::ReadWrite;
        int maxLength = 0;
    };

    void Init(CQBFieldOwner* owner, const char* property, const char* element,
              const char* itemElement, int addUsage, int modUsage, int access);
    int DefineColumn(const Definition& definition);
    int SetValue(const char* text) override;
    const char* GetValue() override;
    bool HasValue() const override;
    int WriteXml(CDynString& out) override;
    int SetLineCount(int n);
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    int SetLineField(int line, const char* name, const char* value);
    const char* GetLineField(int line, const char* name);
    void SetClearFlag(bool on) { m_clear = on; }
    bool ClearFlag() const { return m_clear; }

protected:
    virtual bool LinesOnly() const { return false; }
    int WriteLine(int line, int requestType, CDynString& out);
    int CheckLine(int line);

    struct Line {
        CStringList names;
        CStringList values;
    };
    std::vector<std::unique_ptr<Line>> m_lines;
    std::vector<Definition> m_definitions;
    std::string m_itemElement;
    CDynString m_scratch;
    bool m_clear = false;
};

// The payroll information: an aggregate whose Mod tags end in "Mod" and whose earnings lines
// take the same input text.
class CQBPayrollField : public CQBAggregateField {
public:
    void SetEarnings(CQBLineItemArray* earnings) { m_earnings = earnings; }
    int SetValue(const char* text) override;

protected:
    int WriteOpenTagForMod(CDynString& out) override;
    int WriteCloseTagForMod(CDynString& out) override;

private:
    CQBLineItemArray* m_earnings = nullptr;
};

class CQBAddressField : public CQBField {
public:
    enum Part { Addr1, Addr2, Addr3, Addr4, Addr5, City, State, PostalCode, Country, Note, kParts };

    void Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
              int modUsage, int access) {
        CQBField::Init(owner, property, element, addUsage, modUsage, access);
        for (CDynString& part : m_parts) part.Clear();
        m_restricted = m_addr3Allowed = m_shortForm = false;
    }

    int SetValue(const char* text) override;
    const char* GetValue() override;
    bool HasValue() const override;
    int WriteXml(CDynString& out) override;
    int GetText(CDynString& out);
    const char* PartValue(Part part) const { return m_parts[part].GetBuffer(); }
    int SetPart(Part part, const char* text) { return m_parts[part].Assign(text); }
    void SetRestricted(bool on) { m_restricted = on; }
    void SetAddr3Allowed(bool on) { m_addr3Allowed = on; }
    void SetShortForm(bool on) { m_shortForm = on; }

private:
    CDynString m_parts[kParts];
    CDynString m_scratch;
    bool m_restricted = false;
    bool m_addr3Allowed = false;
    bool m_shortForm = false;
};

// The five name fields of a person, filled from one full name.
class CQBNameGroup {
public:
    void Init(CQBStringField* name, CQBStringField* first, CQBStringField* middle,
              CQBStringField* last, CQBStringField* salutation) {
        m_name = name, m_first = first, m_middle = middle, m_last = last, m_salutation = salutation;
    }
    int SetFullName(const char* text);

private:
    CQBStringField* m_name = nullptr;
    CQBStringField* m_first = nullptr;
    CQBStringField* m_middle = nullptr;
    CQBStringField* m_last = nullptr;
    CQBStringField* m_salutation = nullptr;
};

}  // namespace acctlink
