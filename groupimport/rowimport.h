#pragma once
// What one spreadsheet cell does to the contact being imported, by the field its column is
// linked to.
#include <QString>

namespace sheaflow {

// The link codes of the field list, in its order.
enum FieldCode : int {
    NotLinked = -1,
    CodeTitle = 0,
    CodeSurname = 1,
    CodeFirstname = 2,
    CodeFirstnameSurname = 3,
    CodeSurnameFirstname = 4,
    CodeTitleFirstnameSurname = 5,
    CodeTitleSurnameFirstname = 6,
    CodeSalutation = 7,
    CodeExternalID = 8,
    CodeMobilePhone = 9,
};
constexpr int FieldCodeCount = 10;

// The entry text of a link code in the field list.
QString FieldCaption(int code);

// A field of a member row: its value and whether this import gave it one.
struct ImportField {
    QString value;
    bool set = false;
    void assign(const QString& v) {
        value = v;
        set = true;
    }
};

// The member-table fields the import writes.
struct ImportRecord {
    ImportField Title, Surname, Firstname, Salutation, ExternalID, MobilePhone;
};

// True for the codes whose column is the one rows are tested against (a surname column).
bool IsNameCode(int code);

// Applies the rule of `code` to the trimmed cell text `v`. True when the cell gave the record
// a field that makes the row worth writing.
bool ApplyImportRule(int code, const QString& v, ImportRecord& record);

// The salutation the check boxes ask for: the first name, or title and surname.
enum class SalutationRule { None, Firstname, TitleSurname };
void ApplySalutation(SalutationRule rule, ImportRecord& record);

// The stored form of an external id cell: trimmed and cut to the column's 50 characters.
QString StoredExternalID(const QString& cell);

}  // namespace sheaflow
