#pragma once
// What the three input controls share: one inner box that fills the control, properties that
// pass straight through to the box with a change notice, persistence by key with a read and a
// write default, the relay of the box's key and change events to the host (who may change or
// swallow a key before the control's own filter sees it), the size rule in twips, and the
// late-bound entry by dispatch identifier.
#include <QFont>
#include <QWidget>

#include "mycontrols/editbox.h"
#include "platform/com/dispatch.h"
#include "platform/com/events.h"
#include "platform/com/propertybag.h"
#include "platform/com/server.h"

namespace tesmoor {

// Event identifiers, the same on every control.
namespace eventid {
constexpr platform::com::DispId KeyDown = 1;
constexpr platform::com::DispId KeyPress = 2;
constexpr platform::com::DispId KeyUp = 3;
constexpr platform::com::DispId Change = 4;
}  // namespace eventid

platform::com::FontDesc fontDesc(const QFont& f);
QFont qfont(const platform::com::FontDesc& d);

class InputControl : public QWidget, public platform::com::DispatchObject, protected BoxHost {
    Q_OBJECT
public:
    ~InputControl() override;

    // The container's side: a new control, loading a saved one, saving.
    virtual void InitProperties() {}
    // Throws platform::RuntimeError at the first value the box refuses; later keys keep their
    // design values.
    virtual void ReadProperties(const platform::com::PropertyBag& bag) = 0;
    virtual void WriteProperties(platform::com::PropertyBag& bag) const = 0;

    // Members every control has. Setters throw platform::RuntimeError for a value the box
    // refuses, and give no change notice then.
    quint32 ForeColor() const;
    void setForeColor(quint32 oleColor);
    bool Enabled() const;
    void setEnabled(bool enabled);
    QFont Font() const;
    void setFont(const QFont& font);
    quint32 BackColor() const;
    void setBackColor(quint32 oleColor);
    int BorderStyle() const;
    virtual void setBorderStyle(int style);
    int Appearance() const;
    void setAppearance(int appearance);
    int MaxLength() const;
    void setMaxLength(int length);

    // Sizes in twips (1/1440 inch): the control's own and its inner box's place.
    void resizeTwips(int width, int height);
    QSize sizeTwips() const { return twips_; }
    QRect innerGeometryTwips() const { return boxTwips_; }
    static double twipsPerPixel();

    // Room to show the longest text the box allows in the box's font, so no layout squashes
    // the control below it; the designed size where that is larger.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The container's font, the default of Font.
    QFont ambientFont() const;

    // A persisted box setting: its key (the property's name) and the defaults it is read and
    // written with. "Font" defaults to the container's font both ways.
    struct PersistedKey {
        const char* key;
        platform::com::Variant readDefault;
        platform::com::Variant writeDefault;
    };

    // Late-bound entry.
    platform::com::HResult invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  platform::com::Args& args,
                                  platform::com::Variant* result) override;
    platform::com::DispId idOfName(const QString& name) const override;
    platform::com::ConnectionPoint* events() override { return &events_; }
    QObject* qobject() override { return this; }
    const platform::com::DispatchTable& dispatchTable() const { return table_; }

signals:
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    void Change();
    // The notice to the container that a property's saved state is out of date.
    void PropertyChanged(const QString& name);

protected:
    struct Design {
        QRect boxTwips;      // the box's designed place
        QSize controlTwips;  // a newly placed control's size
        int inset;           // the size rule: box = control less this, both ways
    };
    InputControl(QWidget* parent, const QString& progId, EditBox* box, const Design& design);

    EditBox* box() const { return box_; }

    // Pass-through access to the box's setting of this name: read, set as loading does (no
    // notice), and put (then the notice).
    platform::com::Variant boxProperty(const QString& name) const;
    void setBoxProperty(const QString& name, const platform::com::Variant& v);
    void putBoxProperty(const QString& name, const platform::com::Variant& v);
    // Enters a pass-through member in the dispatch table; `shortInt` answers as a 16-bit value.
    void addPassThrough(const QString& name, platform::com::DispId id, bool shortInt = false);

    // Reads the keys in order into the box, stopping at the first value the box refuses.
    // BorderStyle takes the put's rule for 2 and above (ignored), so such a stored value does
    // not stop the load.
    void loadKeys(const platform::com::PropertyBag& bag, const std::vector<PersistedKey>& keys);
    void saveKeys(platform::com::PropertyBag& bag, const std::vector<PersistedKey>& keys) const;
    platform::com::Variant ambientFontValue() const;

    void notify(const QString& name) { emit PropertyChanged(name); }
    // `n` digits, no wider than a box is worth making for them; `fallback` when there is no
    // limit.
    QString digits(int n, int fallback) const;
    void raiseChange();
    // The control's own key filter, applied after the host's KeyPress.
    virtual void filterKey(short& keyAscii) = 0;
    // The widest text the box takes from the keyboard under its current limit.
    virtual QString longestText() const = 0;
    bool eventFilter(QObject* watched, QEvent* e) override;
    virtual void onBoxTextChanged() { raiseChange(); }
    static void restoreDefaultPointer();

    void boxKeyDown(short& keyCode, short& shift) override;
    void boxKeyPress(short& keyAscii) override;
    void boxKeyUp(short& keyCode, short& shift) override;

    void resizeEvent(QResizeEvent* e) override;

    platform::com::DispatchTable table_;
    platform::com::ConnectionPoint events_;

private:
    void applySizeRule();
    void placeBox();
    void raiseKey(platform::com::DispId id, short& a, short* b);

    platform::com::ModuleState::ObjectToken token_;
    EditBox* box_;
    QSize twips_;
    QRect boxTwips_;
    int inset_;
    QSize designTwips_;
};

// The members of a control whose box is a plain text box (`Text1`).
class TextBoxControl : public InputControl {
    Q_OBJECT
public:
    EditBox* Text1() const { return box(); }

    int Alignment() const;
    void setAlignment(int alignment);
    bool FontBold() const;
    void setFontBold(bool on);
    bool FontItalic() const;
    void setFontItalic(bool on);
    QString FontName() const;
    void setFontName(const QString& name);
    float FontSize() const;
    void setFontSize(float points);
    bool FontStrikethru() const;
    void setFontStrikethru(bool on);
    bool FontUnderline() const;
    void setFontUnderline(bool on);
    bool HideSelection() const;
    int SelStart() const;
    void setSelStart(int start);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;
    void setSelText(const QString& text);

protected:
    TextBoxControl(QWidget* parent, const QString& progId, const Design& design);
};

}  // namespace tesmoor
