/*
 * Wires the review page's grid to its preview box, writes preview edits back to the current row,
 * deletes rows after asking, and follows sends so rows already taken leave the grid. Grid row 0 is
 * the header, so every row step treats rows from 1 as data. The Send Later and refusal-report
 * steps are shared by the reminder and pickup windows.
 */
#include "client/reminders/sendsteps.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "client/messaging/sentrows.h"
#include "client/records/datetext.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderlog.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {

void ReviewPage::connect(QWidget* owner) {
    QObject::connect(grid, &ui::Grid::RowColChange, owner, [this] { ShowCurrentMessage(); });
    // A text change that ShowCurrentMessage makes itself is ignored, so only the user's own edit
    // reveals the Update button.
    QObject::connect(preview, &QPlainTextEdit::textChanged, owner, [this] {
        if (!settingPreview) update->show();
    });
}

void ReviewPage::ShowCurrentMessage() {
    const int r = grid->Row();
    // Raised around the fill so the textChanged handler does not take it for an edit.
    settingPreview = true;
    // With no data row current, the preview is emptied rather than showing the header.
    preview->setPlainText(r >= 1 ? grid->TextMatrix(r, messageColumn) : QString());
    settingPreview = false;
    update->hide();
}

void ReviewPage::UpdateCurrentMessage() {
    // Nothing to write back when the grid holds only its header row.
    if (grid->Rows() <= 1) return;
    const int r = grid->Row();
    if (r < 1) return;
    grid->setTextMatrix(r, messageColumn, preview->toPlainText());
    update->hide();
}

void ReviewPage::DeleteCurrentRow(std::initializer_list<int> nameColumns, int numberColumn,
                                  QWidget* owner) {
    const int r = grid->Row();
    if (r < 1) return;
    QStringList name;
    for (int c : nameColumns) name << grid->TextMatrix(r, c);
    // The grid counts data rows from 1, while removeRow is given r - 1: grid row 3 removes row 2.
    if (ui::AskBeforeDestroying(QStringLiteral("Delete %1 from the Recipient List?")
                                    .arg(ui::RecordName(name, grid->TextMatrix(r, numberColumn))),
                                0, QString(), owner))
        grid->removeRow(r - 1);
}

void ReviewPage::followSends(QObject* owner, std::function<void(bool pressAgain)> after) {
    sent = new messaging::SentRows(
        grid->model(),
        [this, after = std::move(after)](const std::vector<int>& reached, bool restGoesOn) {
            // The rows the service took go before the preview is refreshed, so a second Send
            // covers only the rest.
            for (int row : reached) grid->removeRow(row);
            ShowCurrentMessage();
            if (after) after(!restGoesOn);
        },
        owner);
}

bool AskDeliveryMoment(QWidget* owner, QDateTime& sendAt, int& timeZone) {
    // Cleared first, so every refusal below leaves the window's next Send going at once.
    sendAt = QDateTime();
    const QDateTime chosen = FrmDateTimePick::AAASelectDate(owner);
    if (!chosen.isValid()) {
        ui::MsgBox(QStringLiteral("Delayed Send Cancelled"), ui::OKOnly | ui::Information,
                   QString(), owner);
        return false;
    }
    if (chosen < Now()) {
        ui::MsgBox(QStringLiteral("The specified delivery Date/Time has already passed. Please "
                                  "choose a later date/time."),
                   ui::OKOnly, QString(), owner);
        return false;
    }
    const QString when = records::DeliveryConfirmationText(chosen);
    if (ui::MsgBox(QStringLiteral("Please Confirm\r\nSend the messages on :-\r\n\r\n") + when,
                   ui::YesNo | ui::Question, QString(), owner) != ui::Yes) {
        ui::MsgBox(QStringLiteral("Delayed Send Cancelled"), ui::OKOnly | ui::Information,
                   QString(), owner);
        return false;
    }
    sendAt = chosen;
    // Only a confirmed moment sets timeZone; on a refusal it keeps the caller's value.
    timeZone = StoredTimeZone();
    return true;
}

void ReportRefused(const QStringList& refused, const QString& heading, bool show, QWidget* owner) {
    // An empty list is neither logged nor shown.
    if (refused.isEmpty()) return;
    const QString why = heading + QStringLiteral(":\r\n") + refused.join(QStringLiteral("\r\n"));
    // Logged even when not shown, so an unattended send still leaves its record.
    LogNote(why);
    if (show) ui::MsgBox(why, ui::OKOnly | ui::Exclamation, QString(), owner);
}

}  // namespace reminders
