#include "mycontrols/moneyctrlm.h"

#include <QLocale>

#include "mycontrols/amount.h"
#include "mycontrols/keys.h"
#include "mycontrols/tesmoor.h"

namespace tesmoor {

using namespace platform::com;

namespace {
const struct {
    const char* name;
    DispId id;
} kMembers[] = {
    {"Alignment", 0x68030011},   {"Appearance", 0x68030010},     {"BackColor", 0x6803000F},
    {"BorderStyle", 0x6803000E}, {"Enabled", 0x6803000D},        {"Font", dispid::Font},
    {"FontBold", 0x6803000C},    {"FontItalic", 0x6803000B},     {"FontName", 0x6803000A},
    {"FontSize", 0x68030009},    {"FontStrikethru", 0x68030008}, {"FontUnderline", 0x68030007},
    {"ForeColor", 0x68030006},   {"HideSelection", 0x68030005},  {"MaxLength", 0x68030004},
    {"SelLength", 0x68030003},   {"SelStart", 0x68030002},       {"SelText", 0x68030001},
};
constexpr DispId kText = 0x68030000;
constexpr DispId kCVal = 0x60030019;

const std::vector<InputControl::PersistedKey>& persistedKeys() {
    // "Text" is the box's raw text both ways, not the formatted amount.
    static const std::vector<InputControl::PersistedKey> keys{
        {"Alignment", Variant(0), Variant(0)},
        {"Appearance", Variant(1), Variant(1)},
        {"BackColor", Variant(std::int32_t(0x80000005)), Variant(std::int32_t(0x80000005))},
        {"BorderStyle", Variant(1), Variant(1)},
        {"Enabled", Variant(true), Variant(true)},
        {"Font", Variant(), Variant()},
        {"FontBold", Variant(0), Variant(0)},
        {"FontItalic", Variant(0), Variant(0)},
        {"FontName", Variant(QStringLiteral("MS Sans Serif")), Variant(QString())},
        {"FontSize", Variant(std::int16_t(8)), Variant(0)},
        {"FontStrikethru", Variant(0), Variant(0)},
        {"FontUnderline", Variant(0), Variant(0)},
        {"ForeColor", Variant(std::int32_t(0x80000008)), Variant(std::int32_t(0x80000008))},
        {"MaxLength", Variant(0), Variant(0)},
        {"SelLength", Variant(0), Variant(0)},
        {"SelStart", Variant(0), Variant(0)},
        {"SelText", Variant(QString()), Variant(QString())},
        {"Text", Variant(QStringLiteral("Text1")), Variant(QStringLiteral("Text1"))},
    };
    return keys;
}
}  // namespace

MoneyCtrlM::MoneyCtrlM(QWidget* parent)
    : TextBoxControl(parent, QString::fromLatin1(kMoneyCtrlM.progId),
                     Design{QRect(0, 0, 1680, 315), QSize(1725, 345), 1}) {
    setObjectName(QStringLiteral("MoneyCtrlM"));
    box()->setObjectName(QStringLiteral("Text1"));
    box()->setAlignmentValue(1);
    box()->setTypedLimit(11);
    for (const auto& m : kMembers) addPassThrough(QString::fromLatin1(m.name), m.id);
    table_.property(
        QStringLiteral("Text"), kText, [this] { return Variant(Text()); },
        [this](const Variant& v) { setText(v.toString()); });
    table_.method(QStringLiteral("CVal"), kCVal, [this](Args& args) {
        if (!args.empty())
            throw platform::RuntimeError(
                450, QStringLiteral("Wrong number of arguments or invalid property assignment"));
        return Variant(CVal());
    });
}

QString MoneyCtrlM::Text() const { return Amount::read(box()->text()).formatted(); }

void MoneyCtrlM::setText(const QString& t) {
    box()->setTextAsProgram(Amount::read(t).formatted());
    notify(QStringLiteral("Text"));
}

Currency MoneyCtrlM::CVal() const { return Amount::read(box()->text()).toCurrency(); }

QString MoneyCtrlM::longestText() const { return digits(MaxLength(), 11); }

namespace {
// The decimal point the box writes: the desktop's where a key can type it, else ".".
QString typedPoint() {
    const QString local = QLocale().decimalPoint();
    if (local.size() == 1 && keys::fromAnsi(keys::ansiCode(local[0])) == local[0]) return local;
    return QStringLiteral(".");
}
// Where the box's decimal point is, in the desktop's form or as a host wrote it; -1 for none.
qsizetype pointAt(const QString& t) {
    const qsizetype local = t.indexOf(QLocale().decimalPoint());
    return local >= 0 ? local : t.indexOf(u'.');
}
}  // namespace

void MoneyCtrlM::filterKey(short& a) {
    const QString t = box()->text();
    if (a >= '0' && a <= '9') {
        // While the amount is zero a digit starts the amount afresh, unless a decimal point is
        // already there: then it is a decimal of "0." being typed.
        if (Amount::read(t).isZero() && pointAt(t) < 0) {
            box()->setText(QString(QChar(a)));
            box()->setCursorPosition(std::min(2, static_cast<int>(box()->text().size())));
            a = 0;
        }
        return;
    }
    if (a == 8) return;
    // "." and the desktop's own point ("," in de_DE) are both the decimal key; the box writes
    // the point it shows, so it holds what it shows.
    const QString point = typedPoint();
    if (a == '.' || a == keys::ansiCode(point[0])) {
        const int at = static_cast<int>(pointAt(t));
        if (at >= 0) {
            box()->setCursorPosition(at + 1);  // just behind the point already there
            a = 0;
        } else {
            a = keys::ansiCode(point[0]);
        }
        return;
    }
    a = 0;
}

void MoneyCtrlM::boxFocusIn() {
    if (Amount::read(box()->text()).isZero())
        box()->setText(QString());
    else
        box()->selectAll();
}

void MoneyCtrlM::boxFocusOut() {
    try {
        box()->setTextAsProgram(Amount::read(box()->text()).formatted());
    } catch (const platform::RuntimeError&) {
        // An amount beyond any number stays as typed; Text and CVal report it.
    }
    restoreDefaultPointer();
}

void MoneyCtrlM::ReadProperties(const PropertyBag& bag) { loadKeys(bag, persistedKeys()); }

void MoneyCtrlM::WriteProperties(PropertyBag& bag) const { saveKeys(bag, persistedKeys()); }

}  // namespace tesmoor
