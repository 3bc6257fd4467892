/*
 * Reads a vCard contacts file into contact items and fills a two-column grid with those that are
 * contacts and have a mobile number. VCardFileSource::Items parses the file and records, for that
 * call, unknown character sets, unclosed cards and any read failure. Note turns that state into
 * one message, so Note describes whichever Items call came last. The two-argument
 * LoadOutlookContacts finds the file from settings or a chooser. The three-argument one works with
 * any source: an unreachable source is reported in a critical box, and the source's note, if any,
 * is shown after filling.
 */
#include "client/contacts/desktopcontacts.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <limits>

#include "client/contacts/vcard.h"
#include "client/records/settingsapp.h"
#include "platform/base/events.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"

namespace contacts {

std::optional<std::vector<ContactItem>> VCardFileSource::Items() {
    // An empty path gives nothing and returns before the clearing below, so a later Note still
    // describes the previous read.
    if (path_.isEmpty()) return std::nullopt;
    // Cleared on each call so that Note speaks only of this read of the file.
    unknownCharsets_.clear();
    unclosedCards_.clear();
    readFailure_.clear();
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A read that failed part-way is no end of the file: none of its cards is listed.
    QByteArray bytes;
    QString why;
    // On failure the reason given by readWhole goes into readFailure_, which Note then shows in
    // place of any other note.
    if (!platform::files::readWhole(f, std::numeric_limits<qint64>::max(), &bytes, &why)) {
        readFailure_ = QStringLiteral("The contacts file %1 could not be read: %2.")
                           .arg(QDir::toNativeSeparators(path_), why);
        return std::nullopt;
    }
    std::vector<ContactItem> items;
    // Parse appends unknown set names and unclosed card names to the members; group cards become
    // items with IsContact false, which the grid loader skips.
    for (const vcard::Card& card : vcard::Parse(bytes, &unknownCharsets_, &unclosedCards_))
        // A number of unknown kind is shown with the words of its label beside the name.
        items.push_back({!card.IsGroup,
                         card.MobileLabel.isEmpty()
                             ? card.FullName
                             : QStringLiteral("%1 (%2)").arg(card.FullName, card.MobileLabel),
                         card.Mobile});
    return items;
}

QString VCardFileSource::Note() const {
    // A read failure replaces the other notes, since no cards were parsed that could be doubtful.
    if (!readFailure_.isEmpty()) return readFailure_;
    // One box for all that the file made doubtful, naming the file once.
    const QString file = QDir::toNativeSeparators(path_);
    QString note;
    if (!unknownCharsets_.isEmpty()) {
        QStringList quoted;
        for (const QString& name : unknownCharsets_) quoted << u'"' + name + u'"';
        note = QStringLiteral(
                   "The contacts file %1 names the character set%2 %3, which this program "
                   "does not know. Names written in it were read as Western European "
                   "(Latin-1) text, so some of their letters may be wrong.")
                   .arg(file, quoted.size() > 1 ? QStringLiteral("s") : QString(),
                        quoted.join(QStringLiteral(", ")));
    }
    if (!unclosedCards_.isEmpty()) {
        // A box lists a few; a file of many such cards is named by its first ones.
        constexpr qsizetype Listed = 5;
        const bool one = unclosedCards_.size() == 1;
        // With seven unclosed cards, the first five names are joined and " and 2 more" follows.
        QString which = unclosedCards_.mid(0, Listed).join(QStringLiteral(", "));
        if (unclosedCards_.size() > Listed)
            which += QStringLiteral(" and %1 more").arg(unclosedCards_.size() - Listed);
        // A second sentence after the character-set note begins "It also has" instead of naming
        // the file again.
        if (!note.isEmpty()) note += u' ';
        note += QStringLiteral(
                    "%1 %2 %3 (END:VCARD is missing): %4. %5 read up to where the "
                    "next card begins; check %6.")
                    .arg(note.isEmpty()
                             ? QStringLiteral("The contacts file ") + file + QStringLiteral(" has")
                             : QStringLiteral("It also has"),
                         one ? QStringLiteral("a card") : QStringLiteral("cards"),
                         one ? QStringLiteral("that is not closed")
                             : QStringLiteral("that are not closed"),
                         which, one ? QStringLiteral("It was") : QStringLiteral("They were"),
                         one ? QStringLiteral("it") : QStringLiteral("them"));
    }
    return note;
}

QString ConfiguredContactsFile() {
    return platform::settings::GetSetting(MSMS::SettingsApp, SettingsSection, FileSettingKey,
                                          QString());
}

void LoadOutlookContacts(platform::ui::Grid* grid, QProgressBar* progress, ContactsSource& source) {
    const std::optional<std::vector<ContactItem>> items = source.Items();
    // A source that gives nothing shows the fixed message, with the source's note on a new line
    // when there is one, and leaves the grid untouched.
    if (!items) {
        const QString why = source.Note();
        platform::ui::MsgBox(
            why.isEmpty() ? NotReachedMessage : NotReachedMessage + QStringLiteral("\r\n") + why,
            platform::ui::Critical);
        return;
    }
    // Only the heading row is kept; data rows start at 1 and the grid grows one row per listed
    // contact.
    grid->setRows(1);
    const int total = int(items->size());
    int counter = 0;
    if (progress) {
        progress->setVisible(true);
        progress->setMaximum(total);
        // For lists over 20 items the bar is set to 1 before the first item is counted.
        if (total > 20) progress->setValue(1);
    }
    int row = 0;
    for (const ContactItem& item : *items) {
        // Each item advances the bar and lets pending events run, so the window may be closed
        // while the list is being filled.
        if (progress && total > 0 && counter < total) {
            progress->setValue(++counter);
            platform::doEvents();
            // The window went meanwhile (the program's Exit among the ways): the list is not
            // wanted any more.
            if (platform::ui::Forms::isUnloaded(grid->window())) return;
        }
        if (!item.IsContact) continue;
        const QString mobile = item.MobileTelephoneNumber.trimmed();
        // Items that are not contacts, and numbers that are only blanks, take no grid row.
        if (mobile.isEmpty()) continue;
        ++row;
        if (row >= grid->Rows()) grid->setRows(row + 1);
        grid->setTextMatrix(row, 0, item.FullName);
        grid->setTextMatrix(row, 1, mobile);
    }
    if (const QString note = source.Note(); !note.isEmpty())
        platform::ui::MsgBox(note, platform::ui::Exclamation);
    // The counter stays 0 only with no progress bar or an empty list, and only then is the box
    // confirming the load shown.
    if (counter == 0) platform::ui::MsgBox(LoadedMessage, platform::ui::Information);
}

QString ChooseContactsFile(QWidget* owner) {
    return platform::ui::PickOpenFile(owner, ChooserCaption, QDir::homePath(),
                                      QStringLiteral("vCard Files (*.vcf *.VCF);;All Files (*)"),
                                      QFileDialog::DontUseNativeDialog);
}

void LoadOutlookContacts(platform::ui::Grid* grid, QProgressBar* progress) {
    QString file = ConfiguredContactsFile();
    if (file.isEmpty()) {
        // Nothing named yet: the user picks the desktop's exported contacts once.
        file = ChooseContactsFile(grid ? grid->window() : nullptr);
        // Closed because the window was unloaded meanwhile: nothing more is shown.
        if (file.isEmpty() && grid && platform::ui::Forms::isUnloaded(grid->window())) return;
        // Only a chosen file is kept; cancelling saves nothing, so the chooser is offered again
        // next time.
        if (!file.isEmpty())
            platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), SettingsSection,
                                            FileSettingKey, file);
    }
    // A cancelled choice leaves the file name empty, so the source gives nothing and
    // NotReachedMessage is shown.
    VCardFileSource source(file);
    LoadOutlookContacts(grid, progress, source);
}

}  // namespace contacts
