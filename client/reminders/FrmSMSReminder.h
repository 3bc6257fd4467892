#pragma once
// The reminder window: one row per appointment handed over by an appointment-list window, a
// template merged into one message per row, reviewed and sent now or later. The daily
// scheduler's runs send without it and show themselves in it only for the user to act.
#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/sendsteps.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
namespace platform::ui {
class Grid;
}

// The merge fields of each mode, in the order the merge replaces them.
const QStringList& ReminderMergeFields();
const QStringList& HearAidMergeFields();
const QStringList& KivMergeFields();

// Replaces each field i of `fields` (0 to 5) by value i, in order, exactly and case-sensitively.
QString MergeFields(QString text, const QStringList& fields, const QStringList& values);

class FrmSMSReminder : public QWidget {
    Q_OBJECT
public:
    FrmSMSReminder();

    // Row members: one row per appointment. `dDate` is a whole day number (days since
    // 30 December 1899).
    void AAAAddMonetRecipient(qint32 CNo, const QString& strSurname, const QString& strFirstName,
                              qint32 dDate, const QString& strtime, const QString& strStaffName,
                              const QString& strPhoneNo, qint16 iAptRow, qint16 iAptCol);
    void AAAAddFrontDeskRecipient(qint32 CNo, const QString& strSurname,
                                  const QString& strFirstName, qint32 dDate, const QString& strtime,
                                  const QString& strStaffName, const QString& strPhoneNo,
                                  qint16 iAptRow, qint16 iAptCol);
    void AAAAddRecipient(qint32 CNo, const QString& strSurname, const QString& strFirstName,
                         qint32 dDate, const QString& strtime, qint32 lStaffNo,
                         const QString& strPhoneNo, qint16 iAptRow, qint16 iAptCol);

    // Mode members: set the mode up and show the window.
    void AAFrontDeskReminders(bool bDesignTemplates);
    void AAMonetReminders(bool bDesignTemplates);
    void AAReminders(bool bDesignTemplates) { AAMonetReminders(bDesignTemplates); }
    void AAHearAidReminders(bool bDesignTemplates);
    void AAKivReminders();

    // Shows a scheduled run's rows of `day` built with the first Front Desk template and set to
    // deliver at `WhenToDeliver`, for the user to send; page 0 when that template cannot build
    // them. The run itself sends without the window (reminderrun.h).
    // `dayKey` is the day's run the list stands for (reminderrun.h, ListShown).
    void ShowRun(const std::vector<reminders::ReminderRow>& rows, const QDate& day,
                 const QDateTime& WhenToDeliver, bool hearAid, const QString& dayKey = {});
    // The rows handed over come from the day's list of the run `dayKey`: her Send keeps them as
    // that run, and closing the window unsent makes the day.
    void TakeDayList(const QString& dayKey);

    void BuildMonetMessages();
    void BuildKivMessages();
    QString MergeRow(int row) const;
    void SendAll();
    void AAAReminderProcess();
    void AADesignTemplates();
    void AAAClearList();
    void AAAMarkItemSent(qint16 iItem);

    // Commands, as the buttons run them.
    void Command1_Click(int index);
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void MyButton1_Click();

    QTabWidget* SSTab1 = nullptr;
    QListWidget* LstTemplate = nullptr;
    QPlainTextEdit* TxtTemplate = nullptr;
    QListWidget* List1[2] = {nullptr, nullptr};
    QPushButton* Command1[2] = {nullptr, nullptr};
    QPushButton* Command8 = nullptr;
    QLabel* StepLabels[3] = {nullptr, nullptr, nullptr};
    QLabel* LblItemCount = nullptr;
    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPushButton* Command7 = nullptr;
    QLabel* LblStep3 = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* Command6 = nullptr;
    QLabel* LblPreview = nullptr;
    QPlainTextEdit* TxtMergeCtrl = nullptr;
    QPushButton* Command4 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* LblSentCount = nullptr;
    QListWidget* CboTemplates = nullptr;
    QPushButton* Command2 = nullptr;
    QPlainTextEdit* TxtTemplateSetup = nullptr;
    QPushButton* Command3 = nullptr;

    int sourceMode() const { return sourceMode_; }
    QString templateCategory() const { return templateCategory_; }
    QDateTime sendAt() const { return sendAt_; }
    int timeZone() const { return timeZone_; }
    bool showSendForm() const { return showSendForm_; }

    static constexpr int TemplateLimit = 450;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The three tabs, each with its controls made and laid out.
    QWidget* buildTemplatePage();
    QWidget* buildReviewPage();
    QWidget* buildSetupPage();
    struct Mode {
        QString category;
        QString header;
        const QStringList* fields;
        QList<int> hidden;
    };
    void addRow(qint32 CNo, const QString& surname, const QString& firstName, qint32 dDate,
                const QString& time, const QString& staff, const QString& phone, qint16 aptRow,
                qint16 aptCol);
    void listTemplateMode(const Mode& mode, bool bDesignTemplates);
    void prepareListMode(const Mode& mode);
    void fillTemplatesAndShowPage0();
    void appendMergeList(const QStringList& fields);
    void hideColumns(const QList<int>& columns);
    bool buildChecked(bool trimmed);
    // Asks, when the template holds a field the list does not fill, whether to build anyway.
    bool unfilledFieldsAccepted();
    void buildRows();
    void LstTemplate_Click();
    void CboTemplates_Click();
    void limitLength(QPlainTextEdit* box);
    // Nothing of a press of Send was kept: the rows are hers to send again.
    void letSendAgain();

    int sourceMode_ = 0;
    QString templateCategory_;
    QDateTime sendAt_;
    int timeZone_ = 0;
    bool showSendForm_ = true;
    reminders::ReviewPage review_{};
    QString dayKey_;  // the day's run whose list this is, until her Send is kept or she closes it
};
