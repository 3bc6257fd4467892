#include "mycontrols/integerctrlm.h"

#include "mycontrols/tesmoor.h"

namespace tesmoor {

using namespace platform::com;

namespace {
// Member order and identifiers of the interface, properties only.
const struct {
    const char* name;
    DispId id;
} kMembers[] = {
    {"Alignment", 0x68030013},      {"BackColor", 0x68030012},     {"BorderStyle", 0x68030011},
    {"Enabled", 0x68030010},        {"Font", dispid::Font},        {"FontBold", 0x6803000F},
    {"FontItalic", 0x6803000E},     {"FontName", 0x6803000D},      {"FontSize", 0x6803000C},
    {"FontStrikethru", 0x6803000B}, {"FontUnderline", 0x6803000A}, {"ForeColor", 0x68030009},
    {"HideSelection", 0x68030008},  {"MaxLength", 0x68030007},     {"SelStart", 0x68030006},
    {"SelLength", 0x68030005},      {"SelText", 0x68030004},       {"Text", 0x68030003},
    {"Appearance", 0x68030002},     {"ToolTipText", 0x68030001},
};
constexpr DispId kVal = 0x68030000;

const std::vector<InputControl::PersistedKey>& persistedKeys() {
    // FontName and FontSize are written against defaults they never have, so both are always
    // stored.
    static const std::vector<InputControl::PersistedKey> keys{
        {"Alignment", Variant(0), Variant(0)},
        {"BackColor", Variant(std::int32_t(0x80000005)), Variant(std::int32_t(0x80000005))},
        {"BorderStyle", Variant(1), Variant(1)},
        {"Enabled", Variant(true), Variant(true)},
        {"Font", Variant(), Variant()},
        {"FontBold", Variant(0), Variant(0)},
        {"FontItalic", Variant(0), Variant(0)},
        {"FontName", Variant(QStringLiteral("MS Sans Serif")), Variant(QString())},
        {"FontSize", Variant(8.25f), Variant(0)},
        {"FontStrikethru", Variant(0), Variant(0)},
        {"FontUnderline", Variant(0), Variant(0)},
        {"ForeColor", Variant(std::int32_t(0x80000008)), Variant(std::int32_t(0x80000008))},
        {"MaxLength", Variant(0), Variant(0)},
        {"SelStart", Variant(0), Variant(0)},
        {"SelLength", Variant(0), Variant(0)},
        {"SelText", Variant(QString()), Variant(QString())},
        {"Text", Variant(QStringLiteral("Text1")), Variant(QStringLiteral("Text1"))},
        {"Appearance", Variant(1), Variant(1)},
        {"ToolTipText", Variant(QString()), Variant(QString())},
    };
    return keys;
}
}  // namespace

IntegerCtrlM::IntegerCtrlM(QWidget* parent)
    : TextBoxControl(parent, QString::fromLatin1(kIntegerCtrlM.progId),
                     Design{QRect(0, -15, 1095, 315), QSize(1140, 360), 2}) {
    setObjectName(QStringLiteral("IntegerCtrlM"));
    box()->setObjectName(QStringLiteral("Text1"));
    const QSignalBlocker design(box());  // the design text is no change
    box()->setTextAsProgram(QStringLiteral("0"));
    for (const auto& m : kMembers) addPassThrough(QString::fromLatin1(m.name), m.id);
    table_.property(
        QStringLiteral("Val"), kVal, [this] { return Variant(Val()); },
        [this](const Variant& v) { setVal(v.toInt32()); });
}

QString IntegerCtrlM::Text() const { return box()->text(); }
void IntegerCtrlM::setText(const QString& t) { putBoxProperty(QStringLiteral("Text"), Variant(t)); }
QString IntegerCtrlM::ToolTipText() const { return box()->toolTip(); }
void IntegerCtrlM::setToolTipText(const QString& t) {
    putBoxProperty(QStringLiteral("ToolTipText"), Variant(t));
}

std::int32_t IntegerCtrlM::Val() const { return m_Val.toInt32(); }

void IntegerCtrlM::setVal(std::int32_t v) {
    m_Val = Variant(v);
    box()->setTextAsProgram(
        QString::number(v));  // a change runs the change steps, to the same value
    notify(QStringLiteral("Val"));
}

void IntegerCtrlM::onBoxTextChanged() {
    // The host's Change handler sees the value from before this change.
    raiseChange();
    double d = 0;
    std::int32_t v = 0;
    if (NumberText::parse(box()->text().trimmed(), &d)) {
        try {
            v = Variant(d).toInt32();
        } catch (const platform::RuntimeError&) {
            v = 0;  // digits beyond the 32-bit range count as no number
        }
    }
    m_Val = Variant(v);
}

QString IntegerCtrlM::longestText() const {
    // Without a limit, the widest number the box holds: "-2147483648".
    return digits(MaxLength(), 11);
}

void IntegerCtrlM::filterKey(short& a) {
    if (!((a >= '0' && a <= '9') || a == 8)) a = 0;
}

// However the box is reached (the window opening on it, a program's focus, Tab), the number
// shown is chosen whole, so typing replaces the "0" rather than joining it. A click still
// places the caret where it lands.
void IntegerCtrlM::boxFocusIn() { box()->selectAll(); }

void IntegerCtrlM::boxFocusOut() { restoreDefaultPointer(); }

void IntegerCtrlM::InitProperties() { m_Val = Variant(std::int16_t(0)); }

void IntegerCtrlM::ReadProperties(const PropertyBag& bag) {
    loadKeys(bag, persistedKeys());
    m_Val = bag.read(QStringLiteral("Val"), Variant(0));  // replaces the value the text gave
}

void IntegerCtrlM::WriteProperties(PropertyBag& bag) const {
    saveKeys(bag, persistedKeys());
    bag.write(QStringLiteral("Val"), m_Val, Variant(0));
}

}  // namespace tesmoor
