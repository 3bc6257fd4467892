#pragma once
// The value type of component calls: what a property, an argument or an event parameter can
// hold. Conversions follow the automation rules hosts rely on: whole numbers round halves to
// even, a value outside the target range is an "Overflow" error, True is -1.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace platform::com {

// Currency: a count of ten-thousandths (four fixed decimals).
struct Currency {
    std::int64_t units = 0;
    static constexpr std::int64_t scale = 10000;
    double toDouble() const { return static_cast<double>(units) / scale; }
    bool operator==(const Currency&) const = default;
};

// A font as components pass it: enough to rebuild the face on either side.
struct FontDesc {
    QString name;
    double size = 0;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool operator==(const FontDesc&) const = default;
};

enum class VarType {
    Empty,
    Int16,
    Int32,
    Single,
    Double,
    Bool,
    Currency,
    Date,
    String,
    Font,
    Bytes
};

class Variant {
public:
    Variant() = default;
    Variant(std::int16_t v) : type_(VarType::Int16), v_(static_cast<std::int64_t>(v)) {}
    Variant(std::int32_t v) : type_(VarType::Int32), v_(static_cast<std::int64_t>(v)) {}
    Variant(float v) : type_(VarType::Single), v_(static_cast<double>(v)) {}
    Variant(double v) : type_(VarType::Double), v_(v) {}
    Variant(bool v) : type_(VarType::Bool), v_(static_cast<std::int64_t>(v ? -1 : 0)) {}
    Variant(Currency v) : type_(VarType::Currency), v_(v.units) {}
    Variant(const QString& v) : type_(VarType::String), v_(v) {}
    Variant(const char* v) : type_(VarType::String), v_(QString::fromUtf8(v)) {}
    Variant(const FontDesc& v) : type_(VarType::Font), v_(v) {}
    Variant(const QByteArray& v) : type_(VarType::Bytes), v_(v) {}
    // A date: days since 30 December 1899, the fraction being the time of day.
    static Variant date(double oleDate) {
        Variant r(oleDate);
        r.type_ = VarType::Date;
        return r;
    }
    static Variant date(const QDateTime& when);

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNumeric() const;

    // Conversions; each throws platform::RuntimeError (6 "Overflow", 13 "Type mismatch").
    std::int16_t toInt16() const;
    std::int32_t toInt32() const;
    float toSingle() const;
    double toDouble() const;
    bool toBool() const;
    Currency toCurrency() const;
    double toDate() const;
    QDateTime toDateTime() const { return fromOleDate(toDate()); }
    QString toString() const;
    FontDesc toFont() const;
    QByteArray toBytes() const;

    // Same type and same value.
    bool operator==(const Variant& o) const { return type_ == o.type_ && v_ == o.v_; }
    // The loose comparison a host makes between a value and its default: numbers by value
    // whatever their width, Empty equal to 0 and to "".
    bool sameValueAs(const Variant& o) const;

    static double toOleDate(const QDateTime& when);
    // An invalid date-time for a value outside 1 January 100 to 31 December 9999.
    static QDateTime fromOleDate(double oleDate);

private:
    double numeric() const;  // the value of a numeric, Boolean, currency or date variant
    VarType type_ = VarType::Empty;
    std::variant<std::monostate, std::int64_t, double, QString, FontDesc, QByteArray> v_;
};

// Arguments of a call or an event, in declaration order; a callee may change them, which is
// how by-reference parameters come back.
using Args = std::vector<Variant>;

// The automation reading of a number written as text: optional blanks, sign, digits with group
// separators and one decimal point of `locale`'s writing, optional exponent. False when the
// text is no number.
class NumberText {
public:
    static bool parse(const QString& text, double* value);
};

}  // namespace platform::com
