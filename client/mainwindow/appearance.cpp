// The main window's appearance: the two palettes it paints itself with and the skins (Qt style
// sheets shipped as .sty files) that draw it instead.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "client/contacts/windowbits.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "client/records/programflags.h"
#include "client/records/settingsapp.h"
#include "client/recordwindows/windowlook.h"
#include "client/shell/shippedfiles.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/readablestyle.h"

namespace ui = platform::ui;

namespace {

enum class Colour { None, Light, Dark, Yellow, White, Black, ButtonFace, Unchanged };
enum class Prop { Back, Fore, BackAndTabs, Tabs };

struct PaletteEntry {
    const char* name;  // object name; an indexed control carries its index: "ChkAutoSign0"
    Prop prop;
    Colour coloured;
    Colour neutral;
};

// Controls of the panes still to come are named here too: they take their colours as soon as
// a control of that name is on the window.
const PaletteEntry Palettes[] = {
    {"frmSMSClient", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"vsElastic1", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"vsElastic2", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic3", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic4", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic5", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic6", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElasticMainReplyList", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic12", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic7", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic8", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsElastic13", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"VseAddressBook0", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"VseAddressBook1", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"VseAddressBook2", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"Label1_0", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label1_1", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label1_2", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label2", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label3", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label14", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label10", Prop::Fore, Colour::Yellow, Colour::Black},
    {"LblAddCredit", Prop::Fore, Colour::Yellow, Colour::Black},
    {"LblCboSendListTitle", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label8", Prop::Fore, Colour::Yellow, Colour::Black},
    {"Label12", Prop::Fore, Colour::Yellow, Colour::Black},
    {"FraKivLink", Prop::Back, Colour::Dark, Colour::Unchanged},
    {"vsIndexTab3", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsIndexTab4", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"vsIndexTab4", Prop::Tabs, Colour::Light, Colour::ButtonFace},
    {"vsIndexTab1", Prop::BackAndTabs, Colour::Light, Colour::ButtonFace},
    {"FraRepliesCheck", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"FraReplies", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"FraConnectionX", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"Frame1", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"FraMobiReplyForward", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkEmailReplies", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkComputerReplies", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkForward2Mobile", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkForward2Fax", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkTestedOnly", Prop::Back, Colour::Dark, Colour::ButtonFace},
    {"OptMessagePickup0", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"OptMessagePickup1", Prop::Back, Colour::Light, Colour::ButtonFace},
    // The box the message is typed in is never drawn as a disabled one would be.
    {"TxtMessage", Prop::Back, Colour::White, Colour::White},
    {"TxtReplyMain", Prop::Back, Colour::None, Colour::ButtonFace},
    {"ChkAutoSign0", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkAutoSign1", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"OptSenderID0", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"OptSenderID1", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"FraSenderID", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"FraExtLink", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"Label5", Prop::Back, Colour::Light, Colour::ButtonFace},
    {"ChkKivEnterprise", Prop::Back, Colour::Dark, Colour::ButtonFace},
};

// The setup frames the Princess and Prince profiles draw in the button-face colour.
const char* const ButtonFaceFrames[] = {
    "FraRepliesCheck",
    "FraReplies",
    "FraConnectionX",
    "Frame1",
    "FraMobiReplyForward",
    "ChkEmailReplies",
    "ChkComputerReplies",
    "ChkTestedOnly",
    "ChkForward2Mobile",
    "ChkForward2Fax",
    "OptSenderID0",
    "OptSenderID1",
    "FraSenderID",
    "FraExtLink",
    "Label5",
    "OptMessagePickup0",
    "OptMessagePickup1",
};

QColor colourOf(Colour c) {
    switch (c) {
        case Colour::Light:
            return QColor(182, 209, 245);
        case Colour::Dark:
            return QColor(32, 112, 175);
        case Colour::Yellow:
            return QColor(255, 255, 0);
        case Colour::White:
            return QColor(255, 255, 255);
        case Colour::Black:
            return QColor(0, 0, 0);
        case Colour::ButtonFace:
            return QApplication::palette().color(QPalette::Button);
        default:
            return {};
    }
}

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Black or white, whichever stands out more on `back`: the texts a panel holds and the palette
// gives no colour of their own.
QColor textOn(const QColor& back) {
    const double l = luminance(back);
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

// The text colour on `back`, and its faded form for the disabled controls: fainter, so a tab
// or a box that cannot be used does not look as if it could, but still read at 4.5:1 (the
// explanation in a group not in use, the name of a tab that says what the window holds).
void setTextOn(QPalette& p, QPalette::ColorRole role, const QColor& text, const QColor& back) {
    p.setColor(QPalette::Active, role, text);
    p.setColor(QPalette::Inactive, role, text);
    p.setColor(QPalette::Disabled, role, platform::ui::ReadableFaded(text, back));
}

// Text boxes and lists show their base colour; everything else its window colour, and the
// texts on it a colour that reads on it.
void setBack(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    const bool textBox = w->inherits("QAbstractScrollArea") || w->inherits("QLineEdit");
    p.setColor(textBox ? QPalette::Base : QPalette::Window, colour);
    // A tab control's pages are drawn in its button colour, whatever panel holds it.
    if (!textBox) {
        const QColor back = qobject_cast<QTabWidget*>(w) ? p.color(QPalette::Button) : colour;
        setTextOn(p, QPalette::WindowText, textOn(back), back);
    }
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Yellow text is drawn on the dark colour even where the label sits on a light panel.
void setFore(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    const bool yellow = colour == colourOf(Colour::Yellow);
    if (yellow) p.setColor(QPalette::Window, colourOf(Colour::Dark));
    w->setPalette(p);
    w->setAutoFillBackground(yellow);
}

void setTabs(QWidget* w, const QColor& colour) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        QPalette p = tabs->tabBar()->palette();
        p.setColor(QPalette::Button, colour);
        p.setColor(QPalette::Window, colour);
        setTextOn(p, QPalette::WindowText, textOn(colour), colour);
        setTextOn(p, QPalette::ButtonText, textOn(colour), colour);
        tabs->tabBar()->setPalette(p);
    }
}

// The window's widgets by name, one walk for all the rows of a palette: each name gives the
// widget findChild would, a direct child before the children's own, in the children's order.
class Controls {
public:
    explicit Controls(QWidget* window) : window_(window) { add(window); }

    QWidget* operator()(const char* name) const {
        const QString n = QString::fromLatin1(name);
        if (window_->objectName() == n) return window_;
        return byName_.value(n);
    }

private:
    void add(const QObject* parent) {
        const QObjectList& children = parent->children();
        for (QObject* c : children)
            if (c->isWidgetType() && !byName_.contains(c->objectName()))
                byName_.insert(c->objectName(), static_cast<QWidget*>(c));
        for (QObject* c : children) add(c);
    }

    QWidget* window_;
    QHash<QString, QWidget*> byName_;
};

void paintColumn(QWidget* window, bool neutral) {
    const Controls control(window);
    for (const PaletteEntry& e : Palettes) {
        const Colour c = neutral ? e.neutral : e.coloured;
        if (c == Colour::None || c == Colour::Unchanged) continue;
        QWidget* w = control(e.name);
        if (!w) continue;
        const QColor colour = colourOf(c);
        switch (e.prop) {
            case Prop::Back:
                setBack(w, colour);
                break;
            case Prop::Fore:
                setFore(w, colour);
                break;
            case Prop::Tabs:
                setTabs(w, colour);
                break;
            case Prop::BackAndTabs:
                setBack(w, colour);
                setTabs(w, colour);
                break;
        }
    }
}

// A profile that keeps the coloured palette under its skin ("Princess", "Prince"): rules that
// give each panel of the palette its colour over the skin's own, with texts that read on it,
// the Setup frames in the button-face colour, and the group and address-book windows their own
// colours. The window's name in front makes each rule outweigh the skin's; a panel's rules
// follow those of the panels around it, so the innermost panel gives its texts their colour.
QString colouredSheet(QWidget* window) {
    const QString scope = QStringLiteral("#frmSMSClient ");
    const Controls control(window);
    struct Panel {
        QString name;
        QColor back;
        bool tabs;
        int depth;
    };
    std::vector<Panel> panels;
    const QColor face = colourOf(Colour::ButtonFace);
    for (const PaletteEntry& e : Palettes) {
        if (e.coloured == Colour::None || e.coloured == Colour::Unchanged) continue;
        if (e.prop != Prop::Back && e.prop != Prop::BackAndTabs) continue;
        const QString name = QString::fromLatin1(e.name);
        QWidget* w = control(e.name);
        if (!w || w == window) continue;
        int depth = 0;
        for (QWidget* up = w; up && up != window; up = up->parentWidget()) ++depth;
        const bool frame = std::any_of(std::begin(ButtonFaceFrames), std::end(ButtonFaceFrames),
                                       [&](const char* f) { return name == QLatin1String(f); });
        // A tab control's pages are drawn in the button face, as without a skin.
        const bool tabs = qobject_cast<QTabWidget*>(w) != nullptr;
        panels.push_back({name, frame || tabs ? face : colourOf(e.coloured), tabs, depth});
    }
    std::stable_sort(panels.begin(), panels.end(),
                     [](const Panel& a, const Panel& b) { return a.depth < b.depth; });
    QStringList rules;
    for (const Panel& p : panels) {
        rules << scope + u'#' + p.name + (p.tabs ? QStringLiteral("::pane") : QString()) +
                     QStringLiteral(" { background-color: %1; }").arg(p.back.name());
        QStringList texts;
        for (const char* kind : {"QLabel", "QCheckBox", "QRadioButton", "QGroupBox"})
            texts << scope + u'#' + p.name + u' ' + QLatin1String(kind);
        // The panel may itself be a label or a check box.
        for (const char* kind : {"QLabel", "QCheckBox", "QRadioButton"})
            texts << scope + QLatin1String(kind) + u'#' + p.name;
        rules << texts.join(QStringLiteral(", ")) +
                     QStringLiteral(" { color: %1; }").arg(textOn(p.back).name());
    }
    // Yellow captions stand on the dark colour wherever they sit.
    for (const PaletteEntry& e : Palettes)
        if (e.prop == Prop::Fore && e.coloured == Colour::Yellow)
            rules << scope + QStringLiteral("QLabel#") + QLatin1String(e.name) +
                         QStringLiteral(" { color: %1; background-color: %2; }")
                             .arg(colourOf(Colour::Yellow).name(), colourOf(Colour::Dark).name());
    // The group and address-book windows in the colours they paint themselves without a skin;
    // the texts' colour only for what their tabs hold, as a box they own keeps its own colours.
    const struct {
        const char* window;
        QColor back;
    } others[] = {{"FrmGroup", recordwindows::LightBlue()},
                  {"FrmAddressBook", QColor(32, 111, 175)}};
    for (const auto& o : others) {
        const QString w = QString::fromLatin1(o.window);
        rules << QStringLiteral("QWidget#%1, #%1 > QTabWidget::pane { background-color: %2; }")
                     .arg(w, o.back.name());
        rules << QStringLiteral("#%1 > QTabWidget QLabel, #%1 > QTabWidget QCheckBox, "
                                "#%1 > QTabWidget QRadioButton { color: %2; }")
                     .arg(w, textOn(o.back).name());
    }
    return QStringLiteral("\n/* The coloured palette under the skin. */\n") + rules.join(u'\n') +
           u'\n';
}

void setSkinSetting(const QString& name) {
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("Setup"),
                                    QStringLiteral("Skin"), name);
}

}  // namespace

void frmSMSClient::SetControlBackgroundcolour() { paintColumn(this, false); }

void frmSMSClient::SetControlBackground2Neutral() {
    SetControlBackgroundcolour();
    paintColumn(this, true);
}

void frmSMSClient::applySkinSheet(const QString& sheet) {
    // An empty sheet removes the skin.
    skinSheet_ = sheet;
    setStyleSheet(sheet);
    mainwindow::SkinSheet() = sheet;
    contacts::WearSkinInOpenWindows();
}

bool frmSMSClient::Skin(const QString& strStyle) {
    const QString name = strStyle.isEmpty() ? QStringLiteral("Classic") : strStyle;
    const QString stem = name == QLatin1String("Princess") ? QStringLiteral("Royale")
                         : name == QLatin1String("Prince") ? QStringLiteral("Office2007")
                                                           : name;
    // Every step ignores its own errors.
    const auto tryStep = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    if (basGeneral::WinVersionInfo(17) || stem == QLatin1String("Classic")) {
        mainwindow::SkinApplied() = false;
        tryStep([this] { applySkinSheet(QString()); });
        tryStep([] { setSkinSetting(QStringLiteral("Classic")); });
        tryStep([this] { SetControlBackgroundcolour(); });
        return false;
    }
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    const QString fileName = stem + QStringLiteral(".sty");
    // The working folder first, through its table (a file of the user's own, of a skin's size);
    // the skins shipped with the program otherwise.
    QString sheet;
    bool readable = false;
    const std::shared_ptr<const platform::files::SharedFolder> working =
        records::WorkingFolderFiles();
    platform::files::FileBytes own;
    own.fault = platform::files::FileFault::Missing;
    // A skin's name comes from the settings: one that is no plain file name is not looked for.
    if (working->row(fileName)) own = working->read(fileName);
    if (own) {
        sheet = QString::fromUtf8(own.bytes);
        readable = true;
    } else if (own.fault != platform::files::FileFault::Missing) {
        ui::MsgBox(own.why, ui::OKOnly | ui::Exclamation);
    } else if (const QString shipped = shell::ShippedFile(QStringLiteral("skins/") + fileName);
               !shipped.isEmpty()) {
        QFile f(shipped);
        readable = f.open(QIODevice::ReadOnly);
        // Half a skin is not applied: the classic one is, as for a skin not found.
        QByteArray bytes;
        readable = readable && platform::files::readWhole(f, std::numeric_limits<qint64>::max(),
                                                          &bytes, nullptr);
        if (readable) sheet = QString::fromUtf8(bytes);
    }
    if (!readable) {
        tryStep([this] { applySkinSheet(QString()); });
        tryStep([this] { SetControlBackgroundcolour(); });
        if (mainwindow::SkinApplied())
            ui::MsgBox(QStringLiteral("Unable to find the appearance profile ") + folder +
                           QDir::separator() + fileName +
                           QStringLiteral("\r\nClassic profile has been applied."),
                       ui::OKOnly | ui::Information);
        mainwindow::SkinApplied() = false;
        return false;
    }
    mainwindow::SkinApplied() = true;
    if (name != QLatin1String("Princess") && name != QLatin1String("Prince")) {
        tryStep([this] { SetControlBackground2Neutral(); });
    } else {
        tryStep([this] { SetControlBackgroundcolour(); });
        const QColor face = colourOf(Colour::ButtonFace);
        const Controls control(this);
        for (const char* frame : ButtonFaceFrames)
            if (QWidget* w = control(frame)) setBack(w, face);
    }
    if (name == QLatin1String("Princess") || name == QLatin1String("Prince"))
        sheet += colouredSheet(this);
    tryStep([&] { applySkinSheet(sheet); });
    tryStep([&] { setSkinSetting(name); });
    return true;
}

void frmSMSClient::LstAppearance_Click() {
    QListWidgetItem* item = LstAppearance->currentItem();
    if (!item) return;
    const QString text = item->text();
    const bool ok = Skin(text);
    if (text != QLatin1String("Classic") && !ok)
        ui::MsgBox(QStringLiteral("Error loading appearance profile ") + text +
                       QStringLiteral(".sty\r\nClassic profile has been applied."),
                   ui::OKOnly | ui::Information);
}
