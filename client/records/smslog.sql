-- The tables of the client's log database (SMSLog.MDB), created when the file is missing.
-- Keys number themselves and are never reused. Dates are "yyyy-MM-dd HH:mm:ss" text,
-- yes/no values integers (-1 yes, 0 no). Texts compare and sort regardless of case, as the
-- program's queries expect of names and phone numbers.

-- Pages freed by what the program trims go back to the file system a few at a time, at a quiet
-- moment (a new file only: an existing one keeps how it was made).
PRAGMA auto_vacuum = INCREMENTAL;

CREATE TABLE SentSMSMessage (
    SentItemRecordNo INTEGER PRIMARY KEY AUTOINCREMENT,
    MsgID INTEGER,
    DateSent TEXT,
    ToPhone TEXT COLLATE NOCASE,
    ToName TEXT COLLATE NOCASE,
    SenderAcNo INTEGER,
    SenderSubAcNo INTEGER,
    MessageSent TEXT COLLATE NOCASE,
    WhenToDeliver TEXT,
    MessageStatus TEXT COLLATE NOCASE,
    MessageStatusLastUpdate TEXT,
    MessageWhenDelivered TEXT,
    ContactID INTEGER,
    ExternalID TEXT COLLATE NOCASE
);

CREATE TABLE SMSReply (
    ReplyID INTEGER PRIMARY KEY AUTOINCREMENT,
    DateReceived TEXT,
    RepliedToMsgID INTEGER,
    RepliedFromName TEXT COLLATE NOCASE,
    MessageReply TEXT COLLATE NOCASE,
    RepliedFromPhoneNo TEXT COLLATE NOCASE,
    Info TEXT COLLATE NOCASE,
    SMSAcNo INTEGER,
    SMSSubAcNo INTEGER,
    ReplyRead INTEGER
);

CREATE TABLE Contact (
    ContactID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT COLLATE NOCASE,
    EMail TEXT COLLATE NOCASE,
    PhoneNo TEXT COLLATE NOCASE,
    UseAutoSign INTEGER,
    MsgEnd TEXT COLLATE NOCASE,
    MsgStart TEXT COLLATE NOCASE,
    SubAccountNo INTEGER
);

-- One row per account and sub-account.
CREATE TABLE ReplyFowardSetting (
    ClientNo INTEGER NOT NULL,
    ClientSubAcNo INTEGER NOT NULL,
    EmailWait INTEGER,
    EmailAddress TEXT COLLATE NOCASE,
    SMSWait INTEGER,
    SMSPhone TEXT COLLATE NOCASE,
    FAXWait INTEGER,
    FaxPhone TEXT COLLATE NOCASE,
    NagWait INTEGER,
    NoReplySenderID INTEGER,
    PRIMARY KEY (ClientNo, ClientSubAcNo)
);

-- The program's own tables. A file made by an earlier version gets each of them from the
-- statement below when the program first needs it (records::EnsureOwnTables), and each column
-- its table lacks: a column added later is never NOT NULL without a default.

-- How far each run of journalled rows is in the log, written in the transaction of its rows.
CREATE TABLE IF NOT EXISTS SentLogMark (
    Run TEXT PRIMARY KEY,
    Seq INTEGER NOT NULL
);

-- The identity of every journalled row the log holds: a second write of one is refused.
CREATE TABLE IF NOT EXISTS SentLogRow (
    Run TEXT NOT NULL,
    Seq INTEGER NOT NULL,
    PRIMARY KEY (Run, Seq)
) WITHOUT ROWID;

-- The kept outbox: one row per run, under the key its maker chose.
CREATE TABLE IF NOT EXISTS OutboxRun (
    RunKey TEXT PRIMARY KEY,
    Kind TEXT NOT NULL,
    Owner TEXT NOT NULL,
    Beat TEXT NOT NULL,
    State TEXT NOT NULL,
    Made TEXT NOT NULL,
    -- Bumped by the owner while it works: another machine judges it gone by this standing still.
    Beats INTEGER NOT NULL DEFAULT 0
);

-- The kept outbox's messages, "to send" until the transaction of their Sent Items row.
CREATE TABLE IF NOT EXISTS OutboxMessage (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    RunKey TEXT NOT NULL,
    SourceKind TEXT NOT NULL,
    SourceKey TEXT NOT NULL,
    ToPhone TEXT,
    ToName TEXT,
    Message TEXT,
    DeliverAt TEXT,
    TimeZone INTEGER,
    ExternalID TEXT,
    CallBack TEXT,
    ContactID INTEGER,
    MsgType INTEGER DEFAULT 2,
    SubPassword INTEGER DEFAULT 0,
    MsgID INTEGER,
    State TEXT NOT NULL,
    Why TEXT,
    SentAt TEXT,
    -- UTC: from this moment on the message is worthless and never sent.
    ExpiresAt TEXT,
    UNIQUE (RunKey, SourceKind, SourceKey)
);

-- What was sent from the message files that could not be taken out of their folder, one row per
-- file, so that every PC working in the folder sends each record once: the digest of the file's
-- name, the PC that read it, and what the pickup remembers of it.
CREATE TABLE IF NOT EXISTS UntakenFile (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Reader TEXT NOT NULL,
    Entry TEXT NOT NULL
);

-- The claims on message files being taken, seen by every PC where the folder's locks are not.
CREATE TABLE IF NOT EXISTS PickupClaim (
    Claim TEXT PRIMARY KEY,
    Owner TEXT NOT NULL,
    Beats INTEGER NOT NULL DEFAULT 0
);

-- The history is read through these: the lists of one account in the order of a column (a
-- page at a time, whatever the file holds), a reply's or status's message by its MsgID, the
-- address book by name. A file an earlier version made gets them with the program's own tables.
CREATE INDEX IF NOT EXISTS SentByDate ON SentSMSMessage (SenderAcNo, SenderSubAcNo, DateSent);
CREATE INDEX IF NOT EXISTS SentByPhone ON SentSMSMessage (SenderAcNo, SenderSubAcNo, ToPhone);
CREATE INDEX IF NOT EXISTS SentByName ON SentSMSMessage (SenderAcNo, SenderSubAcNo, ToName);
CREATE INDEX IF NOT EXISTS SentByText
    ON SentSMSMessage (SenderAcNo, SenderSubAcNo, substr(MessageSent, 1, 20) COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS SentByStatus
    ON SentSMSMessage (SenderAcNo, SenderSubAcNo, MessageStatus);
CREATE INDEX IF NOT EXISTS SentByStatusDate
    ON SentSMSMessage (SenderAcNo, SenderSubAcNo, MessageStatusLastUpdate);
CREATE INDEX IF NOT EXISTS SentByDelivery
    ON SentSMSMessage (SenderAcNo, SenderSubAcNo, WhenToDeliver);
CREATE INDEX IF NOT EXISTS SentByMsgID
    ON SentSMSMessage (MsgID, SenderAcNo, SenderSubAcNo, DateSent);
CREATE INDEX IF NOT EXISTS RepliesByDate ON SMSReply (SMSAcNo, SMSSubAcNo, DateReceived);
CREATE INDEX IF NOT EXISTS RepliesByRead
    ON SMSReply (SMSAcNo, SMSSubAcNo, ReplyRead, DateReceived);
CREATE INDEX IF NOT EXISTS RepliesByPhone ON SMSReply (SMSAcNo, SMSSubAcNo, RepliedFromPhoneNo);
CREATE INDEX IF NOT EXISTS RepliesByText
    ON SMSReply (SMSAcNo, SMSSubAcNo, substr(MessageReply, 1, 20) COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS RepliesByMsgID ON SMSReply (RepliedToMsgID);
CREATE INDEX IF NOT EXISTS ContactsByName ON Contact (SubAccountNo, Name);
CREATE INDEX IF NOT EXISTS ContactsByPhone ON Contact (SubAccountNo, PhoneNo);
CREATE INDEX IF NOT EXISTS ContactsBySign ON Contact (SubAccountNo, UseAutoSign);
