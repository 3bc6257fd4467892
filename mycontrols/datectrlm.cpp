/*
 * Puts a date box together around a MaskedEditBox that uses the mask "##/##/####", and registers
 * its automation properties and the Refresh method by dispatch id in table_. Most properties pass
 * straight through to the box. DateVal and Text are worked out again on each read by parsing the
 * box's current text with DateText::parse. storedDateVal_ and storedText_ hold only what puts,
 * InitProperties and ReadProperties last set, and WriteProperties saves them. Each put notifies
 * its property by name after the box has been updated.
 */
#include "mycontrols/datectrlm.h"

#include <cmath>

#include "mycontrols/datetext.h"
#include "mycontrols/tesmoor.h"
#include "platform/base/localmoment.h"

namespace tesmoor {

using namespace platform::com;

namespace {
// Shows where the mask's digits go, left blank. It is shown whenever a put gives no date.
const QString kEmptyMask = QStringLiteral("  /  /    ");
const QString kFormat = QStringLiteral("dd/MM/yyyy");
constexpr DispId kRefresh = 0x60030013;
constexpr DispId kDateVal = 0x68030001;
constexpr DispId kText = 0x68030000;

// These keys are loaded and saved through loadKeys and saveKeys together with DateVal and Text.
const std::vector<InputControl::PersistedKey>& persistedKeys() {
    static const std::vector<InputControl::PersistedKey> keys{
        {"ForeColor", Variant(std::int32_t(0x80000008)), Variant(std::int32_t(0x80000008))},
        {"Enabled", Variant(true), Variant(true)},
        {"Font", Variant(), Variant()},
        {"BorderStyle", Variant(1), Variant(1)},
        {"Appearance", Variant(1), Variant(1)},
        {"Mask", Variant(QStringLiteral("##/##/####")), Variant(QStringLiteral("##/##/####"))},
        {"MaxLength", Variant(std::int16_t(10)), Variant(std::int16_t(10))},
        {"BackColor", Variant(std::int32_t(0x80000005)), Variant(std::int32_t(0x80000005))},
    };
    return keys;
}
}  // namespace

DateCtrlM::DateCtrlM(QWidget* parent)
    : InputControl(parent, QString::fromLatin1(kDateCtrlM.progId), new MaskedEditBox(this, nullptr),
                   Design{QRect(15, 0, 1440, 285), QSize(1470, 315), 0}) {
    setObjectName(QStringLiteral("DateCtrlM"));
    box()->setObjectName(QStringLiteral("TxtDate"));
    {
        // Blocking the box's signals keeps the design-time mask and font from raising change
        // signals while the control is still being built.
        const QSignalBlocker design(box());
        TxtDate()->setMask(QStringLiteral("##/##/####"));
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSizeF(8.25);
        f.setBold(true);
        box()->setFont(f);
    }
    addPassThrough(QStringLiteral("ForeColor"), 0x68030008);
    addPassThrough(QStringLiteral("Enabled"), 0x68030007);
    addPassThrough(QStringLiteral("Font"), dispid::Font);
    table_.property(
        QStringLiteral("BorderStyle"), 0x68030006,
        [this] { return Variant(std::int32_t(BorderStyle())); },
        [this](const Variant& v) { setBorderStyle(v.toInt32()); });
    addPassThrough(QStringLiteral("Appearance"), 0x68030005);
    addPassThrough(QStringLiteral("Mask"), 0x68030004);
    addPassThrough(QStringLiteral("MaxLength"), 0x68030003, true);
    table_.method(QStringLiteral("Refresh"), kRefresh, [this](Args&) {
        Refresh();
        return Variant();
    });
    addPassThrough(QStringLiteral("BackColor"), 0x68030002);
    table_.property(
        QStringLiteral("DateVal"), kDateVal, [this] { return Variant::date(dateValue()); },
        [this](const Variant& v) { putDateVal(v.toDate()); });
    table_.property(
        QStringLiteral("Text"), kText, [this] { return Variant(Text()); },
        [this](const Variant& v) { setText(v.toString()); });
}

void DateCtrlM::setBorderStyle(int style) {
    // Values below 2, negatives among them, reach the base class unchanged.
    if (style >= 2) return;
    InputControl::setBorderStyle(style);
}

QString DateCtrlM::Mask() const { return TxtDate()->mask(); }
void DateCtrlM::setMask(const QString& m) { putBoxProperty(QStringLiteral("Mask"), Variant(m)); }

void DateCtrlM::Refresh() { box()->repaint(); }

double DateCtrlM::dateValue() const {
    QDateTime when;
    // Text that does not parse gives 0, which is the value the date 0 stands for.
    if (!DateText::parse(box()->text(), &when)) return 0;
    // The parsed day at midnight is converted and then truncated, so the time part of the text is
    // always dropped.
    return std::trunc(Variant::toOleDate(platform::LocalMoment(when.date(), QTime(0, 0))));
}

QDateTime DateCtrlM::DateVal() const { return Variant::fromOleDate(dateValue()); }

void DateCtrlM::setDateVal(const QDateTime& when) { putDateVal(Variant::toOleDate(when)); }

void DateCtrlM::putDateVal(double v) {
    // The box first: when it refuses the text the stored value stays as it was.
    TxtDate()->setMaskedText(v > 0 ? Variant::fromOleDate(v).date().toString(kFormat) : kEmptyMask);
    storedDateVal_ = v;
    notify(QStringLiteral("DateVal"));
}

QString DateCtrlM::Text() const {
    const QString t = box()->text();
    // Only text that parses is returned, so partly typed text reads as "".
    return DateText::parse(t, nullptr) ? t : QString();
}

void DateCtrlM::setText(const QString& s) {
    QDateTime when;
    // A parsed text in another accepted form, such as "yyyy-MM-dd", is shown again as
    // day/month/year, while storedText_ keeps the text exactly as it was given.
    TxtDate()->setMaskedText(DateText::parse(s, &when) ? when.date().toString(kFormat)
                                                       : kEmptyMask);
    storedText_ = s;
    notify(QStringLiteral("Text"));
}

QString DateCtrlM::longestText() const {
    const QString widest = digits(1, 1);
    // The mask is filled with the first character of digits(1, 1). When the fill returns nothing,
    // the result falls back on digits(MaxLength(), 10).
    const QString masked = TxtDate()->filledText(widest.front());
    return masked.isEmpty() ? digits(MaxLength(), 10) : masked;
}

void DateCtrlM::filterKey(short& a) {
    // Only key codes 8 (backspace), 47 ("/") and 48–57 (the digits) are kept. Every other key code
    // becomes 0.
    if (!(a == 8 || (a >= 47 && a <= 57))) a = 0;
}

void DateCtrlM::boxFocusIn() { restoreDefaultPointer(); }
void DateCtrlM::boxFocusOut() { restoreDefaultPointer(); }

void DateCtrlM::InitProperties() {
    storedDateVal_ = 0;
    // These values match the defaults that ReadProperties and WriteProperties use for DateVal and
    // Text.
    storedText_ = QStringLiteral("0");
}

void DateCtrlM::ReadProperties(const PropertyBag& bag) {
    loadKeys(bag, persistedKeys());
    // Kept for saving only: the box keeps showing its design text until a put.
    storedDateVal_ = bag.read(QStringLiteral("DateVal"), Variant::date(0.0)).toDate();
    storedText_ = bag.read(QStringLiteral("Text"), Variant(QStringLiteral("0"))).toString();
}

void DateCtrlM::WriteProperties(PropertyBag& bag) const {
    saveKeys(bag, persistedKeys());
    bag.write(QStringLiteral("DateVal"), Variant::date(storedDateVal_), Variant::date(0.0));
    bag.write(QStringLiteral("Text"), Variant(storedText_), Variant(QStringLiteral("0")));
}

}  // namespace tesmoor
