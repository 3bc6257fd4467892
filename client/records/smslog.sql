-- The tables of the client's log database (SMSLog.MDB), created when the file is missing.
-- Keys number themselves and are never reused. Dates are "yyyy-MM-dd HH:mm:ss" text,
-- yes/no values integers (-1 yes, 0 no). Texts compare and sort regardless of case, as the
-- program's queries expect of names and phone numbers.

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
