/*
 * Keeps each named list as a table in the groups database, one row per entry, and fills list and
 * combo boxes from it. Every call that touches the database first checks the name, then opens its
 * own connection through openGroups or OpenListCatalog and closes it at the end. Database steps
 * run inside listStep, so a failure shows an Abort/Retry/Ignore box and the caller sees Done,
 * Ignored or Aborted; ReadVisibleEntries instead reports failure through `why`, and
 * DeleteListEntry lets the error go to its caller. Deleting only sets WasDeleted, so reads filter
 * on it while AddListEntry still counts deleted rows. The ListBox and ComboBox adapters let fill
 * and move serve both control kinds.
 */
#include "client/records/MListsGeneral.h"

#include <QComboBox>
#include <QListWidget>
#include <functional>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "client/records/programend.h"
#include "client/records/recordfields.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

using platform::RuntimeError;
using platform::db::Connection;
using platform::db::RowSet;
using platform::ui::StepOutcome;
using records::detail::GroupsPath;

namespace MListsGeneral {

namespace {

// The list and combo boxes the store fills, behind the few calls it makes.
class ListControl {
public:
    virtual ~ListControl() = default;
    virtual void clear() = 0;
    // The data is the entry's EntryNo, kept beside the text so an item still names its row after
    // it moves.
    virtual void add(const QString& text, qint32 data) = 0;
    virtual void insert(int index, const QString& text, qint32 data) = 0;
    virtual QString text(int index) const = 0;
    virtual QVariant data(int index) const = 0;
    virtual void remove(int index) = 0;
    virtual int count() const = 0;
    // Returns -1 when nothing is selected, as both Qt controls report it; move relies on that
    // value.
    virtual int selected() const = 0;
    virtual void select(int index) = 0;
};

// Keeps the number under Qt::UserRole, the role QComboBox uses for item data by default, so both
// adapters store it the same way.
class ListBox final : public ListControl {
public:
    explicit ListBox(QListWidget* w) : w_(w) {}
    void clear() override { w_->clear(); }
    void add(const QString& text, qint32 data) override { insert(w_->count(), text, data); }
    void insert(int index, const QString& text, qint32 data) override {
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, data);
        w_->insertItem(index, item);
    }
    QString text(int index) const override { return w_->item(index)->text(); }
    QVariant data(int index) const override { return w_->item(index)->data(Qt::UserRole); }
    // takeItem hands the item over to the caller, so it is deleted here.
    void remove(int index) override { delete w_->takeItem(index); }
    int count() const override { return w_->count(); }
    int selected() const override { return w_->currentRow(); }
    void select(int index) override { w_->setCurrentRow(index); }

private:
    QListWidget* w_;
};

// Like ListBox, it only points at a widget its window owns and lives just for one fill or move
// call.
class ComboBox final : public ListControl {
public:
    explicit ComboBox(QComboBox* w) : w_(w) {}
    void clear() override { w_->clear(); }
    void add(const QString& text, qint32 data) override { w_->addItem(text, data); }
    void insert(int index, const QString& text, qint32 data) override {
        w_->insertItem(index, text, data);
    }
    QString text(int index) const override { return w_->itemText(index); }
    QVariant data(int index) const override { return w_->itemData(index); }
    void remove(int index) override { w_->removeItem(index); }
    int count() const override { return w_->count(); }
    int selected() const override { return w_->currentIndex(); }
    void select(int index) override { w_->setCurrentIndex(index); }

private:
    QComboBox* w_;
};

// The list error box: Retry repeats the step, Ignore goes on, Abort leaves the operation.
StepOutcome listStep(const std::function<void()>& step) {
    // Errors are shown with their number; the outcome tells the caller whether to go on.
    return platform::ui::RunStep(step, platform::ui::errorWithNumber);
}

// Brackets the name for SQL, so Templates becomes [Templates]; callers check the name first, since
// a table name cannot be bound as a parameter.
QString table(const QString& name) { return u'[' + name + u']'; }

// Shows the refusal box itself, so callers just return their failure value.
bool acceptName(const QString& name) {
    if (IsValidListName(name)) return true;
    platform::ui::MsgBox(BadNameMessage, platform::ui::OKOnly);
    return false;
}

// A fresh installation has no group database yet: it is made empty, so the lists read as
// missing tables (which the list window then creates) instead of as a broken file.
void ensureGroupsFile() {
    if (platform::paths::fileExists(GroupsPath)) return;
    Connection cn;
    // The second argument asks for the file to be made; the result only decides whether there is a
    // connection to close, and a failure is left for openGroups to report.
    if (cn.tryOpen(MPracticeOrlimar::JetConnectionText(GroupsPath), true)) cn.close();
}

// False when the user answers Abort or Ignore to the open error box; true only with an open
// connection.
bool openGroups(Connection& cn) {
    ensureGroupsFile();
    return MPracticeOrlimar::OpenJetDatabase(GroupsPath, cn);
}

// Reads the visible entries of list `name` in display order: `opened` runs once the table is
// found (also after Ignore on a failed query), then `row` once per row. False for a missing
// table, after Abort, or when not every row was read.
ListEntry entryOf(const RowSet& rs) {
    // WasDeleted stays false, because both readers select only rows with WasDeleted = 0.
    ListEntry e;
    e.Description = rs.text(QStringLiteral("Description"));
    e.SeqNo = static_cast<qint32>(rs.number(QStringLiteral("SeqNo")));
    e.StrData = rs.text(QStringLiteral("StrData"));
    e.EntryNo = static_cast<qint32>(rs.number(QStringLiteral("EntryNo")));
    return e;
}

// Rows come ordered by SeqNo with ties broken by EntryNo: rows (SeqNo 1, EntryNo 5), (1, 3) and
// (2, 4) are read as entries 3, 5, 4.
bool readVisible(const QString& name, const std::function<void()>& opened,
                 const std::function<void(const RowSet&)>& row) {
    if (!acceptName(name)) return false;
    Connection cn;
    if (!openGroups(cn)) return false;
    RowSet rs;
    bool queried = false;
    // A missing table is caught inside the step, so no box shows for it; any other error is thrown
    // on to listStep's box.
    bool missing = false;
    StepOutcome out = listStep([&] {
        try {
            rs = cn.query(QStringLiteral("SELECT * FROM ") + table(name) +
                          QStringLiteral(" WHERE WasDeleted = 0 ORDER BY SeqNo, EntryNo"));
            queried = true;
        } catch (const RuntimeError& e) {
            if (e.number() != platform::err::TableMissing) throw;
            missing = true;
        }
    });
    // Returning before opened runs keeps a control's old items when the table is missing or the
    // user aborted.
    if (missing || out == StepOutcome::Aborted) return false;
    opened();
    // Ignore on a query that failed goes on, but no row was read: the list is not complete.
    if (!queried) return false;
    while (!rs.eof()) {
        // Ignore on a row leaves that row out and moves on; only Abort ends the read here.
        out = listStep([&] { row(rs); });
        if (out == StepOutcome::Aborted) return false;
        out = listStep([&] { rs.moveNext(); });
        if (out != StepOutcome::Done) return false;  // a row set that cannot move on has no end
    }
    return true;
}

// Clears the control only once the table is found, then adds each row's Description with its
// EntryNo as item data.
bool fill(ListControl& control, const QString& name) {
    return readVisible(
        name, [&] { control.clear(); },
        [&](const RowSet& rs) {
            control.add(rs.text(QStringLiteral("Description")),
                        static_cast<qint32>(rs.number(QStringLiteral("EntryNo"))));
        });
}

// Direction 0 moves up and 1 moves down; the item is taken out and put back one place over.
void move(ListControl& control, int direction) {
    if (direction != 0 && direction != 1) {
        platform::ui::MsgBox(QStringLiteral("Invalid value"), platform::ui::OKOnly);
        return;
    }
    const int index = control.selected();
    // Up needs an item above, so index 0 and nothing selected (-1) stay put; down needs one below,
    // so with 3 items index 2 stays and index 1 goes to 2.
    const bool can = direction == 0 ? index > 0 : index != -1 && index < control.count() - 1;
    if (!can) return;
    // Text and data are read before the item is removed, as the index no longer holds it
    // afterwards.
    const QVariant data = control.data(index);
    const QString text = control.text(index);
    control.remove(index);
    const int to = direction == 0 ? index - 1 : index + 1;
    control.insert(to, text, data.toInt());
    control.select(to);
}

}  // namespace

// Compares code units rather than QChar letter tests, so accented letters and other non-ASCII
// characters are refused; Group_1 passes, Group 1 fails on the space.
bool IsValidListName(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok) return false;
    }
    return true;
}

// Loops until the open succeeds or the user picks Abort or Ignore; an error that is not a
// RuntimeError shows its what() text.
StepOutcome OpenListCatalog(Connection& catalog, const QString& path) {
    for (;;) {
        try {
            catalog.open(MPracticeOrlimar::JetConnectionText(path), true);
            return StepOutcome::Done;
        } catch (const std::exception& ex) {
            const RuntimeError* e = dynamic_cast<const RuntimeError*>(&ex);
            const QString description = e ? e->description() : QString::fromUtf8(ex.what());
            const int answer = platform::ui::MsgBox(QStringLiteral("Error \r\n") + description,
                                                    platform::ui::AbortRetryIgnore);
            if (answer == platform::ui::Retry) continue;
            // Closed here on both ways out, so a caller never has to tidy up after a failed open.
            if (catalog.isOpen()) catalog.close();
            if (answer == platform::ui::Ignore) return StepOutcome::Ignored;
            // Abort ends the program; Aborted is still returned, and every caller here returns at
            // once on it.
            records::EndProgram();
            return StepOutcome::Aborted;
        }
    }
}

// Called with an existing name, the CREATE fails into the list error box; Ignore there still
// returns true, since only Abort counts as failure.
bool CreateListTable(const QString& name) {
    if (!acceptName(name)) return false;
    Connection catalog;
    if (OpenListCatalog(catalog, GroupsPath) == StepOutcome::Aborted) return false;
    // EntryNo comes last and is numbered by the database; deleted rows keep their numbers.
    const StepOutcome out = listStep([&] {
        catalog.execute(QStringLiteral("CREATE TABLE ") + table(name) +
                        QStringLiteral(" ([Description] VARCHAR(50), [SeqNo] INTEGER, "
                                       "[WasDeleted] INTEGER NOT NULL DEFAULT 0, [StrData] TEXT, "
                                       "[EntryNo] INTEGER PRIMARY KEY AUTOINCREMENT)"));
    });
    if (catalog.isOpen()) catalog.close();
    return out != StepOutcome::Aborted;
}

// Creates exactly as CreateListTable does, including the box for a table that already exists.
bool EnsureListTable(const QString& name) { return CreateListTable(name); }

// The table name is G followed by n: 7 gives G7, while -7 gives G-7, which acceptName refuses.
void CreateGroupTable(qint32 n) {
    const QString name = QStringLiteral("G") + QString::number(n);
    if (!acceptName(name)) return;
    Connection catalog;
    if (OpenListCatalog(catalog, GroupsPath) == StepOutcome::Aborted) return;
    platform::doEvents();
    platform::ui::RunStep(
        [&] {
            try {
                catalog.execute(QStringLiteral("CREATE TABLE ") + table(name) +
                                QStringLiteral(" ([ExternalID] VARCHAR(50), [Title] VARCHAR(50), "
                                               "[Firstname] VARCHAR(200), [Surname] VARCHAR(200), "
                                               "[MobilePhone] VARCHAR(50), [Notes] TEXT, "
                                               "[Salutation] VARCHAR(50), [SeqNo] INTEGER, "
                                               "[ClientID] INTEGER PRIMARY KEY AUTOINCREMENT)"));
            } catch (const RuntimeError& e) {
                // A table that is already there is what the caller wanted.
                switch (e.number()) {
                // These error numbers count as the table being there already, so the step ends
                // without a box.
                case platform::err::Unspecified:
                case platform::err::TableExists:
                case platform::err::ColumnExists:
                case platform::err::IndexExists: return;
                default: throw;
                }
            }
        },
        [](const RuntimeError& e) { return e.description() + QStringLiteral("  ") + QString::number(e.number()); });
    platform::doEvents();
    if (catalog.isOpen()) catalog.close();
}

// The adapter lives only for this call and holds just the pointer; the widget keeps its items
// after it goes.
bool FillListFromTable(QListWidget* control, const QString& name) {
    ListBox c(control);
    return fill(c, name);
}

bool FillListFromTable(QComboBox* control, const QString& name) {
    ComboBox c(control);
    return fill(c, name);
}

// readVisible's result is dropped: after Abort or an ignored move, the rows read so far are
// returned as they are.
std::vector<ListEntry> VisibleEntries(const QString& name) {
    std::vector<ListEntry> entries;
    readVisible(
        name, [] {}, [&](const RowSet& rs) { entries.push_back(entryOf(rs)); });
    return entries;
}

// Never shows a box: failures land in why, and entries is emptied first so it never holds rows
// from an earlier call.
bool ReadVisibleEntries(const QString& name, std::vector<ListEntry>& entries, QString& why) {
    entries.clear();
    if (!IsValidListName(name)) {
        why = BadNameMessage;
        return false;
    }
    ensureGroupsFile();
    Connection cn;
    // Opened without the create argument, because ensureGroupsFile above has already made a
    // missing file.
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(GroupsPath))) {
        why = cn.lastError().description();
        return false;
    }
    try {
        RowSet rs = cn.query(QStringLiteral("SELECT * FROM ") + table(name) +
                             QStringLiteral(" WHERE WasDeleted = 0 ORDER BY SeqNo, EntryNo"));
        for (; !rs.eof(); rs.moveNext()) entries.push_back(entryOf(rs));
    } catch (const RuntimeError& e) {
        // A read that fails midway returns no rows rather than part of the list.
        entries.clear();
        // A missing table is an empty list, so this returns true with why left as it was.
        if (e.number() == platform::err::TableMissing) return true;
        why = e.description();
        return false;
    }
    return true;
}

qint32 AddListEntry(const QString& title, const QString& name, const QString& data) {
    if (!acceptName(name)) return 0;
    Connection cn;
    openGroups(cn);  // not tested: a closed connection fails into the error box below
    // The new entry's SeqNo is one more than that of the row with the highest EntryNo, deleted
    // rows included: a last row with SeqNo 4 gives 5, and an empty table gives 1.
    qint32 last = 0;
    StepOutcome out = listStep([&] {
        // The last row in stored order, deleted rows included.
        RowSet rs = cn.query(QStringLiteral("SELECT SeqNo FROM ") + table(name) +
                             QStringLiteral(" ORDER BY EntryNo DESC LIMIT 1"));
        if (!rs.eof()) last = static_cast<qint32>(rs.number(QStringLiteral("SeqNo")));
        rs.close();
    });
    // Ignore on this read keeps last at 0, so the entry is added with SeqNo 1.
    if (out == StepOutcome::Aborted) return 0;
    qint32 entryNo = 0;
    out = listStep([&] {
        QString columns = QStringLiteral("[Description], [SeqNo], [WasDeleted], [StrData]");
        QString marks = QStringLiteral("?, ?, 0, ?");
        // Older lists carry Location and Dept; they are 0 in every new entry.
        for (const QString& extra : {QStringLiteral("Location"), QStringLiteral("Dept")}) {
            // Column names cannot be bound, so the extra columns are spliced in and take a literal
            // 0.
            if (!cn.columnExists(name, extra)) continue;
            columns += QStringLiteral(", [") + extra + u']';
            marks += QStringLiteral(", 0");
        }
        // Title, SeqNo and data are bound as parameters, so quotes in them need no escaping.
        cn.execute(QStringLiteral("INSERT INTO ") + table(name) + QStringLiteral(" (") + columns +
                       QStringLiteral(") VALUES (") + marks + u')',
                   {title, last + 1, data});
        // This insert's own number: a row another writer adds meanwhile is not ours.
        entryNo = static_cast<qint32>(cn.lastInsertId());
    });
    if (cn.isOpen()) cn.close();
    // Ignore on a failed insert leaves entryNo at 0, the same value Abort returns.
    return out == StepOutcome::Aborted ? 0 : entryNo;
}

// Moves an entry to SeqNo position and retitles it; WasDeleted is not touched, so a deleted entry
// stays hidden.
bool SaveListEntry(qint32 entryNo, qint32 position, const QString& title, const QString& name) {
    if (!acceptName(name)) return false;
    Connection cn;
    openGroups(cn);  // not tested: a closed connection fails into the error box below
    bool saved = false;
    listStep([&] {
        // True only when a row matched: an unknown EntryNo returns false without a box, and so
        // does Ignore.
        saved = cn.execute(QStringLiteral("UPDATE ") + table(name) +
                               QStringLiteral(" SET SeqNo = ?, Description = ? WHERE EntryNo = ?"),
                           {position, title, entryNo}) > 0;
    });
    if (cn.isOpen()) cn.close();
    return saved;
}

// Like SaveListEntry, but returns false at once when the database cannot be opened.
bool SetEntryStrData(qint32 entryNo, const QString& name, const QString& text) {
    if (!acceptName(name)) return false;
    Connection cn;
    if (!openGroups(cn)) return false;
    bool saved = false;
    listStep([&] {
        saved = cn.execute(QStringLiteral("UPDATE ") + table(name) +
                               QStringLiteral(" SET StrData = ? WHERE EntryNo = ?"),
                           {text, entryNo}) > 0;
    });
    cn.close();
    return saved;
}

QString GetEntryStrData(qint32 entryNo, const QString& name) {
    if (!acceptName(name)) return QString();
    Connection cn;
    if (!openGroups(cn)) return QString();
    QString value;
    listStep([&] {
        try {
            RowSet rs = cn.query(QStringLiteral("SELECT StrData FROM ") + table(name) +
                                     QStringLiteral(" WHERE EntryNo = ?"),
                                 {entryNo});
            // When there is no such entry, the empty text comes back silently.
            if (rs.eof()) return;
            // A NULL StrData is raised as an error inside the step, so the user sees the box;
            // Ignore then returns the empty text.
            if (rs.isNull(QStringLiteral("StrData")))
                throw RuntimeError(platform::err::InvalidUseOfNull, QStringLiteral("Invalid use of Null"));
            value = rs.text(QStringLiteral("StrData"));
        } catch (const RuntimeError& e) {
            // Only a missing table is passed over silently; other errors reach the box.
            if (e.number() != platform::err::TableMissing) throw;
        }
    });
    cn.close();
    return value;
}

// Only sets the flag: the row keeps its EntryNo and still counts for AddListEntry's next SeqNo.
void DeleteListEntry(qint32 entryNo, const QString& name) {
    if (!acceptName(name)) return;
    Connection cn;
    if (!openGroups(cn)) return;
    // No listStep wraps this, so a failure reaches the caller without a box.
    cn.execute(QStringLiteral("UPDATE ") + table(name) +
                   QStringLiteral(" SET WasDeleted = ? WHERE EntryNo = ?"),
               {platform::db::toStoredFlag(true), entryNo});
    cn.close();
}

// Only the control changes; saving the new order is left to the caller, for example through
// SaveListEntry.
void MoveListItem(QListWidget* control, int direction) {
    ListBox c(control);
    move(c, direction);
}

void MoveListItem(QComboBox* control, int direction) {
    ComboBox c(control);
    move(c, direction);
}

int FindItemDataIndex(const QListWidget* control, qint32 n) {
    return basGeneral::ListIndexOfItemData(control, n);
}

int FindItemDataIndex(const QComboBox* control, qint32 n) {
    return basGeneral::ListIndexOfItemData(control, n);
}

}  // namespace MListsGeneral
