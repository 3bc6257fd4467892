#pragma once
// The steps the reminder and pickup windows share: the preview of a row's message, its update
// and the deletion of a row; asking for a delivery moment; telling what the line builder refused.
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QPlainTextEdit;
class QPushButton;
class QWidget;
namespace messaging {
class SentRows;
}
namespace platform::ui {
class Grid;
}

namespace reminders {

// The review page: a grid whose column `messageColumn` holds each row's message, the preview
// box and the "Update This Message" button.
struct ReviewPage {
    platform::ui::Grid* grid;
    QPlainTextEdit* preview;
    QPushButton* update;
    int messageColumn;
    bool settingPreview = false;
    messaging::SentRows* sent = nullptr;  // the rows of sends under way

    // Wires the page: a new current row shows its message, an edit shows the button.
    void connect(QWidget* owner);
    void ShowCurrentMessage();
    void UpdateCurrentMessage();
    // Asks "Delete <recipient> from the Recipient List?" and removes the current row on Yes;
    // the recipient is named by the name columns' texts, else by the number column's.
    void DeleteCurrentRow(std::initializer_list<int> nameColumns, int numberColumn,
                          QWidget* owner);
    // Follows the page's sends: after one broken part-way, the rows the service took leave the
    // grid, so a second press sends only the others, and `after(true)` lets it be pressed. Rows
    // the batch's kept run sends on its own leave the grid too, and then `after(false)`: nothing
    // of that send is the page's to send again.
    void followSends(QObject* owner, std::function<void(bool pressAgain)> after);
};

// A window's Send Later: asks for the delivery moment with the delivery-time picker, refuses a
// cancelled or past choice and asks for confirmation, each with its box. True when the user
// confirmed a future moment: `sendAt` is then that moment and `timeZone` the stored time zone;
// otherwise `sendAt` is cleared, so the window's next Send goes at once.
bool AskDeliveryMoment(QWidget* owner, QDateTime& sendAt, int& timeZone);

// Logs the messages the line builder refused, and shows them when the send window is shown.
void ReportRefused(const QStringList& refused, const QString& heading, bool show, QWidget* owner);

}  // namespace reminders
