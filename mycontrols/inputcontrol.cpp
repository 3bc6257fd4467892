/*
 * Implements the controls built around an EditBox. The base control owns the box, holds its own
 * size and the box's placement in twips, and serves the box's settings by name through one table
 * of getter and setter functions. Properties registered with addPassThrough, persisted keys and
 * the typed accessors all end in setBoxProperty, which lets the box check the value and then asks
 * for a new layout; putBoxProperty also notifies the change. Keys the box reports are emitted as
 * Qt signals and fired through events_, and argument values changed by listeners are read back
 * into the key before the box acts on it.
 */
#include "mycontrols/inputcontrol.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <cmath>

#include "mycontrols/tesmoor.h"
#include "platform/com/hresult.h"

namespace tesmoor {

using namespace platform::com;

// Copies the QFont fields into a FontDesc, and qfont turns one back into a QFont.
FontDesc fontDesc(const QFont& f) {
    return FontDesc{f.family(), f.pointSizeF(), f.bold(), f.italic(), f.underline(), f.strikeOut()};
}

QFont qfont(const FontDesc& d) {
    QFont f(d.name);
    // A size of 0 or less keeps QFont's default point size.
    if (d.size > 0) f.setPointSizeF(d.size);
    f.setBold(d.bold);
    f.setItalic(d.italic);
    f.setUnderline(d.underline);
    f.setStrikeOut(d.strikethrough);
    return f;
}

namespace {

// An OLE colour arrives as a signed or an unsigned 32-bit number.
quint32 oleColor(const Variant& v) {
    // Values from 2^31 up to 2^32-1 are taken as unsigned, so 2147483653 becomes 0x80000005.
    // Anything else goes through toInt32, so -2147483643 gives the same bits.
    const double d = v.toDouble();
    if (d >= 2147483648.0 && d <= 4294967295.0) return static_cast<quint32>(d);
    return static_cast<quint32>(v.toInt32());
}

// Colours go out as signed 32-bit values, so a system colour reads back as a negative number.
Variant colorValue(quint32 c) { return Variant(static_cast<std::int32_t>(c)); }

using Get = Variant (*)(const EditBox&);
using Set = void (*)(EditBox&, const Variant&);
struct BoxSetting {
    const char* name;
    Get get;
    Set set;
};

// The font is copied, changed and set back whole, so each setting causes one font change on the
// box, and its FontChange reaches eventFilter.
template <typename F>
void changeFont(EditBox& b, F change) {
    QFont f = b.font();
    change(f);
    b.setFont(f);
}

// There is one entry per box setting, found by name ignoring case. A null setter marks a read-only
// setting such as HideSelection, and the Mask entry treats the box as a MaskedEditBox.
const BoxSetting kSettings[] = {
    {"Alignment", [](const EditBox& b) { return Variant(b.alignmentValue()); },
     [](EditBox& b, const Variant& v) { b.setAlignmentValue(v.toInt16()); }},
    {"Appearance", [](const EditBox& b) { return Variant(b.appearance()); },
     [](EditBox& b, const Variant& v) { b.setAppearance(v.toInt32()); }},
    {"BackColor", [](const EditBox& b) { return colorValue(b.backColor()); },
     [](EditBox& b, const Variant& v) { b.setBackColor(oleColor(v)); }},
    {"BorderStyle", [](const EditBox& b) { return Variant(b.borderStyle()); },
     [](EditBox& b, const Variant& v) { b.setBorderStyle(v.toInt32()); }},
    {"Enabled", [](const EditBox& b) { return Variant(b.isEnabled()); },
     [](EditBox& b, const Variant& v) { b.setEnabled(v.toBool()); }},
    {"Font", [](const EditBox& b) { return Variant(fontDesc(b.font())); },
     [](EditBox& b, const Variant& v) { b.setFont(qfont(v.toFont())); }},
    {"FontBold", [](const EditBox& b) { return Variant(b.font().bold()); },
     [](EditBox& b, const Variant& v) {
         changeFont(b, [on = v.toBool()](QFont& f) { f.setBold(on); });
     }},
    {"FontItalic", [](const EditBox& b) { return Variant(b.font().italic()); },
     [](EditBox& b, const Variant& v) {
         changeFont(b, [on = v.toBool()](QFont& f) { f.setItalic(on); });
     }},
    {"FontName", [](const EditBox& b) { return Variant(b.font().family()); },
     [](EditBox& b, const Variant& v) {
         const QString name = v.toString();
         // A name that is empty or only blanks is refused.
         if (name.trimmed().isEmpty()) throw errors::invalidPropertyValue();
         changeFont(b, [&name](QFont& f) { f.setFamily(name); });
     }},
    {"FontSize",
     [](const EditBox& b) { return Variant(static_cast<float>(b.font().pointSizeF())); },
     [](EditBox& b, const Variant& v) {
         const float size = v.toSingle();
         // Sizes must be above 0 and at most 2160 points, and the negated comparison also refuses
         // NaN.
         if (!(size > 0) || size > 2160) throw errors::invalidPropertyValue();
         changeFont(b, [size](QFont& f) { f.setPointSizeF(size); });
     }},
    {"FontStrikethru", [](const EditBox& b) { return Variant(b.font().strikeOut()); },
     [](EditBox& b, const Variant& v) {
         changeFont(b, [on = v.toBool()](QFont& f) { f.setStrikeOut(on); });
     }},
    {"FontUnderline", [](const EditBox& b) { return Variant(b.font().underline()); },
     [](EditBox& b, const Variant& v) {
         changeFont(b, [on = v.toBool()](QFont& f) { f.setUnderline(on); });
     }},
    {"ForeColor", [](const EditBox& b) { return colorValue(b.foreColor()); },
     [](EditBox& b, const Variant& v) { b.setForeColor(oleColor(v)); }},
    {"HideSelection", [](const EditBox&) { return Variant(true); }, nullptr},
    {"MaxLength",
     [](const EditBox& b) { return Variant(static_cast<std::int32_t>(b.typedLimit())); },
     [](EditBox& b, const Variant& v) { b.setTypedLimit(v.toInt32()); }},
    {"SelStart", [](const EditBox& b) { return Variant(static_cast<std::int32_t>(b.selStart())); },
     [](EditBox& b, const Variant& v) { b.setSelStart(v.toInt32()); }},
    {"SelLength",
     [](const EditBox& b) { return Variant(static_cast<std::int32_t>(b.selLength())); },
     [](EditBox& b, const Variant& v) { b.setSelLength(v.toInt32()); }},
    {"SelText", [](const EditBox& b) { return Variant(b.selText()); },
     [](EditBox& b, const Variant& v) { b.setSelText(v.toString()); }},
    {"Text", [](const EditBox& b) { return Variant(b.text()); },
     [](EditBox& b, const Variant& v) { b.setTextAsProgram(v.toString()); }},
    {"ToolTipText", [](const EditBox& b) { return Variant(b.toolTip()); },
     [](EditBox& b, const Variant& v) { b.setToolTip(v.toString()); }},
    {"Mask", [](const EditBox& b) { return Variant(static_cast<const MaskedEditBox&>(b).mask()); },
     [](EditBox& b, const Variant& v) { static_cast<MaskedEditBox&>(b).setMask(v.toString()); }},
};

// The lookup is linear and ignores case; an unknown name throws the same invalid-property error as
// a bad value.
const BoxSetting& setting(const QString& name) {
    for (const BoxSetting& s : kSettings)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) return s;
    throw errors::invalidPropertyValue();  // a member name the controls never use
}

short toShort(const Variant& v, short fallback) {
    try {
        // Event arguments are read back through this, so a value that does not convert to a 16-bit
        // integer leaves the key as it was.
        return v.toInt16();
    } catch (const platform::RuntimeError&) {
        return fallback;  // the host left something that is no key code; keep the key
    }
}

int pixels(double twips) {
    // At 96 dpi a pixel is 15 twips, so 1440 twips give 96 pixels; std::lround rounds halves away
    // from zero.
    return static_cast<int>(std::lround(twips / InputControl::twipsPerPixel()));
}

}  // namespace

InputControl::InputControl(QWidget* parent, const QString& progId, EditBox* box,
                           const Design& design)
    : QWidget(parent),
      table_(progId),
      token_(moduleState()),
      box_(box),
      twips_(design.controlTwips),
      boxTwips_(design.boxTwips),
      inset_(design.inset),
      designTwips_(design.controlTwips) {
    // The box becomes a child and the control's focus proxy, and the filter lets the control see
    // the box's font changes.
    box_->setParent(this);
    setFocusProxy(box_);
    setFocusPolicy(Qt::StrongFocus);
    // A text box keeps the height of its line; a layout may widen it but not squash it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    box_->installEventFilter(this);
    // The pixel size equals the rounding of twips_, so resizeEvent keeps the designed twips
    // instead of converting back.
    QWidget::resize(pixels(twips_.width()), pixels(twips_.height()));
    placeBox();
    // Every text change in the box runs onBoxTextChanged.
    connect(box_, &QLineEdit::textChanged, this, [this] { onBoxTextChanged(); });
}

InputControl::~InputControl() {
    // QWidget's destructor clears the focus of a control whose box has it, after this part of
    // the control is gone.
    box_->releaseHost();
}

double InputControl::twipsPerPixel() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen, or with a dpi of 0 or less, 15 twips per pixel is used.
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

void InputControl::placeBox() {
    box_->setGeometry(pixels(boxTwips_.x()), pixels(boxTwips_.y()), pixels(boxTwips_.width()),
                      pixels(boxTwips_.height()));
}

void InputControl::applySizeRule() {
    // Only the size follows the control; the box stays where it was designed.
    boxTwips_.setSize(QSize(twips_.width() - inset_, twips_.height() - inset_));
    placeBox();
}

// The twips are stored before resizing, so the resizeEvent that follows finds their rounding and
// keeps these exact values.
void InputControl::resizeTwips(int width, int height) {
    twips_ = QSize(width, height);
    QWidget::resize(pixels(width), pixels(height));
    applySizeRule();
}

void InputControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A size set in pixels by the window's layout: take it over in twips unless it is the
    // rounding of the twips already held.
    if (e->size() != QSize(pixels(twips_.width()), pixels(twips_.height())))
        twips_ = QSize(static_cast<int>(std::lround(e->size().width() * twipsPerPixel())),
                       static_cast<int>(std::lround(e->size().height() * twipsPerPixel())));
    // For example, at 15 twips per pixel, 1445 twips show as 96 pixels; a layout resize to 96
    // keeps 1445, and a resize to 100 stores 1500.
    applySizeRule();
}

QSize InputControl::minimumSizeHint() const {
    // The box sits at its designed offset and is smaller than the control by the size rule.
    const QSize text = box_->sizeFor(longestText());
    // The inset is rounded up to whole pixels, so at 15 twips per pixel both 50 and 60 twips give
    // 4 pixels.
    const int inset = static_cast<int>(std::ceil(inset_ / twipsPerPixel()));
    // std::abs lets a negative designed offset also count as room the control needs.
    return QSize(text.width() + std::abs(pixels(boxTwips_.x())) + inset,
                 text.height() + std::abs(pixels(boxTwips_.y())) + inset);
}

QSize InputControl::sizeHint() const {
    // The designed size is preferred unless the text needs more.
    return minimumSizeHint().expandedTo(
        QSize(pixels(designTwips_.width()), pixels(designTwips_.height())));
}

bool InputControl::eventFilter(QObject* watched, QEvent* e) {
    // A new box font changes minimumSizeHint, so the layout is asked to recompute; the event is
    // not filtered out and still reaches the box.
    if (watched == box_ && e->type() == QEvent::FontChange) updateGeometry();
    return QWidget::eventFilter(watched, e);
}

QFont InputControl::ambientFont() const {
    // The parent's font serves as the ambient font, and the application font serves when there is
    // no parent.
    return parentWidget() ? parentWidget()->font() : QGuiApplication::font();
}

Variant InputControl::ambientFontValue() const { return Variant(fontDesc(ambientFont())); }

HResult InputControl::invoke(DispId id, InvokeKind kind, Args& args, Variant* result) {
    return table_.invoke(id, kind, args, result);
}

DispId InputControl::idOfName(const QString& name) const { return table_.idOfName(name); }

Variant InputControl::boxProperty(const QString& name) const { return setting(name).get(*box_); }

void InputControl::setBoxProperty(const QString& name, const Variant& v) {
    const BoxSetting& s = setting(name);
    // A read-only setting such as HideSelection refuses writes with the same error as a bad value.
    if (!s.set) throw errors::invalidPropertyValue();
    s.set(*box_, v);
    updateGeometry();  // a limit, mask, font or border may change the room the text needs
}

void InputControl::putBoxProperty(const QString& name, const Variant& v) {
    // The value is checked and applied first, so notify runs only when the setter did not throw.
    setBoxProperty(name, v);
    notify(name);
}

void InputControl::addPassThrough(const QString& name, DispId id, bool shortInt) {
    // The getter looks the setting up by name on every call, and shortInt narrows the value to a
    // 16-bit integer.
    auto get = [this, name, shortInt] {
        const Variant v = boxProperty(name);
        return shortInt ? Variant(v.toInt16()) : v;
    };
    DispatchTable::Putter put;
    // When the table has no setter, put stays empty and the property is registered without a
    // putter.
    if (setting(name).set) put = [this, name](const Variant& v) { putBoxProperty(name, v); };
    if (id == dispid::Font)
        table_.referenceProperty(name, id, get, put);
    else
        table_.property(name, id, get, put);
}

void InputControl::loadKeys(const PropertyBag& bag, const std::vector<PersistedKey>& keys) {
    for (const PersistedKey& k : keys) {
        const QString key = QString::fromLatin1(k.key);
        const bool font = key == QLatin1String("Font");
        // A missing key reads as its default, and for Font that default is the ambient font.
        const Variant v = bag.read(key, font ? ambientFontValue() : k.readDefault);
        // Border styles of 2 and above are skipped rather than refused, so the box keeps its
        // current border.
        if (key == QLatin1String("BorderStyle") && v.toInt32() >= 2) continue;
        // setBoxProperty is used here rather than putBoxProperty, so loading sends no change
        // notifications.
        setBoxProperty(key, v);
    }
}

void InputControl::saveKeys(PropertyBag& bag, const std::vector<PersistedKey>& keys) const {
    for (const PersistedKey& k : keys) {
        const QString key = QString::fromLatin1(k.key);
        // Each value is passed with its write default, or with the ambient font for Font.
        bag.write(key, boxProperty(key),
                  key == QLatin1String("Font") ? ambientFontValue() : k.writeDefault);
    }
}

quint32 InputControl::ForeColor() const { return box_->foreColor(); }
void InputControl::setForeColor(quint32 c) {
    putBoxProperty(QStringLiteral("ForeColor"), colorValue(c));
}
bool InputControl::Enabled() const { return box_->isEnabled(); }
void InputControl::setEnabled(bool on) { putBoxProperty(QStringLiteral("Enabled"), Variant(on)); }
QFont InputControl::Font() const { return box_->font(); }
// The font is set straight on the box without the settings table; the layout still updates through
// the box's FontChange in eventFilter.
void InputControl::setFont(const QFont& f) {
    box_->setFont(f);
    notify(QStringLiteral("Font"));
}
quint32 InputControl::BackColor() const { return box_->backColor(); }
void InputControl::setBackColor(quint32 c) {
    putBoxProperty(QStringLiteral("BackColor"), colorValue(c));
}
int InputControl::BorderStyle() const { return box_->borderStyle(); }
void InputControl::setBorderStyle(int s) {
    putBoxProperty(QStringLiteral("BorderStyle"), Variant(s));
}
int InputControl::Appearance() const { return box_->appearance(); }
void InputControl::setAppearance(int a) {
    putBoxProperty(QStringLiteral("Appearance"), Variant(a));
}
int InputControl::MaxLength() const { return box_->typedLimit(); }
void InputControl::setMaxLength(int n) { putBoxProperty(QStringLiteral("MaxLength"), Variant(n)); }

// Returns copies of the widest of the digits 1 to 9 in the box's font, or "0" when none is wider.
// The count is n, or fallback when n is 0 or less, capped at kWidest, so n of 30 gives 24
// characters.
QString InputControl::digits(int n, int fallback) const {
    // Beyond this many a box scrolls its text, as any text box does.
    constexpr int kWidest = 24;
    const QFontMetrics fm(box_->font());
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest)) widest = QChar(d);
    return QString(std::min(n > 0 ? n : fallback, kWidest), widest);
}

void InputControl::raiseKey(DispId id, short& a, short* b) {
    // With no connected listener, nothing is fired and the key is left as it was.
    if (events_.connectedCount() == 0) return;
    Args args{Variant(a)};
    if (b) args.emplace_back(*b);
    events_.fire(id, args);
    // Listeners may change the arguments: the first goes back into the key code or ascii, and the
    // second into shift; each keeps its old value when it no longer converts.
    a = toShort(args.at(0), a);
    if (b && args.size() > 1) *b = toShort(args[1], *b);
}

void InputControl::boxKeyDown(short& keyCode, short& shift) {
    // The Qt signal is emitted before the event is fired through events_.
    emit KeyDown(keyCode, shift);
    raiseKey(eventid::KeyDown, keyCode, &shift);
}

void InputControl::boxKeyPress(short& keyAscii) {
    emit KeyPress(keyAscii);
    raiseKey(eventid::KeyPress, keyAscii, nullptr);
    // The control's key filter then runs on the ascii value the listeners left.
    filterKey(keyAscii);
}

void InputControl::boxKeyUp(short& keyCode, short& shift) {
    emit KeyUp(keyCode, shift);
    raiseKey(eventid::KeyUp, keyCode, &shift);
}

void InputControl::raiseChange() {
    emit Change();
    Args none;
    // Change is fired with no arguments.
    events_.fire(eventid::Change, none);
}

// Pops every override cursor on the stack, not only the last one.
void InputControl::restoreDefaultPointer() {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------

TextBoxControl::TextBoxControl(QWidget* parent, const QString& progId, const Design& design)
    : InputControl(parent, progId, new EditBox(this, nullptr), design) {
    // The text box's own design font.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(8.25);
    // The font is set on the box, and its FontChange updates the control's geometry through
    // eventFilter.
    box()->setFont(f);
}

int TextBoxControl::Alignment() const { return box()->alignmentValue(); }
// Each typed setter goes through putBoxProperty, so the box checks the value, the layout updates
// and the change is notified.
void TextBoxControl::setAlignment(int a) {
    putBoxProperty(QStringLiteral("Alignment"), Variant(a));
}
bool TextBoxControl::FontBold() const { return box()->font().bold(); }
void TextBoxControl::setFontBold(bool on) {
    putBoxProperty(QStringLiteral("FontBold"), Variant(on));
}
bool TextBoxControl::FontItalic() const { return box()->font().italic(); }
void TextBoxControl::setFontItalic(bool on) {
    putBoxProperty(QStringLiteral("FontItalic"), Variant(on));
}
QString TextBoxControl::FontName() const { return box()->font().family(); }
void TextBoxControl::setFontName(const QString& n) {
    putBoxProperty(QStringLiteral("FontName"), Variant(n));
}
float TextBoxControl::FontSize() const { return static_cast<float>(box()->font().pointSizeF()); }
void TextBoxControl::setFontSize(float s) {
    putBoxProperty(QStringLiteral("FontSize"), Variant(s));
}
bool TextBoxControl::FontStrikethru() const { return box()->font().strikeOut(); }
void TextBoxControl::setFontStrikethru(bool on) {
    putBoxProperty(QStringLiteral("FontStrikethru"), Variant(on));
}
bool TextBoxControl::FontUnderline() const { return box()->font().underline(); }
void TextBoxControl::setFontUnderline(bool on) {
    putBoxProperty(QStringLiteral("FontUnderline"), Variant(on));
}
// This getter always returns true, and the table entry for HideSelection has no setter.
bool TextBoxControl::HideSelection() const { return true; }
int TextBoxControl::SelStart() const { return box()->selStart(); }
void TextBoxControl::setSelStart(int s) { putBoxProperty(QStringLiteral("SelStart"), Variant(s)); }
int TextBoxControl::SelLength() const { return box()->selLength(); }
void TextBoxControl::setSelLength(int n) {
    putBoxProperty(QStringLiteral("SelLength"), Variant(n));
}
QString TextBoxControl::SelText() const { return box()->selText(); }
void TextBoxControl::setSelText(const QString& t) {
    putBoxProperty(QStringLiteral("SelText"), Variant(t));
}

}  // namespace tesmoor
