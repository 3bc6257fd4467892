#pragma once
// The desktop contacts list the main window can show instead of its own address book: one
// grid row per contact with a usable mobile number, read from a contacts source.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QProgressBar;
class QWidget;

namespace platform::ui {
class Grid;
}

namespace contacts {

// One item of the contacts store; group cards and the like are not contact items.
struct ContactItem {
    bool IsContact = true;
    QString FullName;
    QString MobileTelephoneNumber;
};

// Where the desktop contacts come from.
class ContactsSource {
public:
    virtual ~ContactsSource() = default;
    // Every item of the store in its order; nothing when the store cannot be reached.
    virtual std::optional<std::vector<ContactItem>> Items() = 0;
    // What the user is told about the items the last Items() gave, or why it gave none; ""
    // when nothing.
    virtual QString Note() const { return QString(); }
};

// The vCard file named in the setting "VCardFile" of section "Contacts".
class VCardFileSource : public ContactsSource {
public:
    explicit VCardFileSource(QString path) : path_(std::move(path)) {}
    std::optional<std::vector<ContactItem>> Items() override;
    // Names the character sets of the file this program does not know.
    QString Note() const override;

private:
    QString path_;
    QStringList unknownCharsets_;
    QStringList unclosedCards_;  // names of the cards without END
    QString readFailure_;        // why the file was not read to its end
};

inline const QString SettingsSection = QStringLiteral("Contacts");
inline const QString FileSettingKey = QStringLiteral("VCardFile");
// The file the setting names ("" when none is set).
QString ConfiguredContactsFile();

inline const QString NotReachedMessage =
    QStringLiteral("Unable to connect to Microsoft Outlook Contacts List.\r\nList not loaded.");
inline const QString LoadedMessage = QStringLiteral("Current List is Loaded.");

// Refills the grid below its heading row: the full name in column 0, the mobile number
// trimmed in column 1, for contacts with a mobile number (any country's). The progress
// bar, when given, counts the items. The source's note, if any, is shown once the grid is
// filled.
void LoadOutlookContacts(platform::ui::Grid* grid, QProgressBar* progress, ContactsSource& source);
// The same from the configured vCard file. When none is set, a file chooser asks for one and
// the choice is kept; a set file that cannot be read (or no choice) gives NotReachedMessage.
void LoadOutlookContacts(platform::ui::Grid* grid, QProgressBar* progress);

inline const QString ChooserCaption = QStringLiteral("Choose the contacts file (.vcf)");
// Asks for an existing file; "" when the user cancels.
QString ChooseContactsFile(QWidget* owner);

}  // namespace contacts
