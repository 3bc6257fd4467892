#pragma once
// Rows on their way to SMSLog.MDB, or that it could not take when they came (the file locked by
// another program, damaged, full, or not a database of this program): a sent message the
// service accepted, or a reply it handed out, exists nowhere else. They go to a journal beside
// the database, one JSON object a line, and are written into the database the next time it
// takes them. The journal's room, one file a concern:
//   journallines.h, journalrows.h  the row codec: a line's keys, reading lines, rows <-> records
//   journalfile.h                  a journal file: appending, reading a piece at a time, cutting
//   ownjournal.h                   this copy's journal: its runs, its id, its rows
//   journalfolder.h                the journals of a folder: names, finding, counting, removing
//   journalmarks.h                 the database's side: marks and the identities of rows
//   journalreplay.h                the replay: writing journals into the database
//   replayworker.h                 the replay of dead journals on a thread of its own
//   keeprows.h                     where a row goes when it comes, and when replays run
//
// Several copies of the program may work in one folder. Each copy journals into a file of its
// own, "SMSLog.<id>.journal", in the user's private journal folder of that working folder
// (JournalFolderFiles: under the user's data folder, keyed by the working folder, which only the
// user may open), and holds it locked for as long as it has rows in it; a replay takes another
// copy's journal only when it can take that lock, that is when its writer is gone. A journal
// with no lock on it is replayed whole and removed under the lock; nobody rewrites a journal
// another copy may be writing. Journals earlier versions left in the working folder itself
// ("SMSLog.journal", which they shared, and their "SMSLog.<id>.journal") are found there at a
// start and at each replay of dead journals, replayed the same way, and removed.
//
// Each row carries the run that journaled it (a sent-log writer, or this program's other
// writers) and its number in that run; a row of an earlier version without them gets a run
// named after its line. The database keeps, in the transaction that writes a row, its identity
// (run and number, table SentLogRow, whose key refuses a second row of one identity) and per run
// the highest number below which it holds every row (SentLogMark): a row is written once however
// often it is journalled or a journal replayed, even after a kill between a commit and the
// journal's removal, or a commit whose success was not reported. Lines that are not whole rows
// of the log are set aside in "SMSLog.journal.rejected" beside their journal and the send log
// says so. A read of a journal that fails is no end: the journal is kept and the replay says why.
//
// The working folder may be shared with other users, who can put anything under any name there.
// Journals found there are reached through the working folder's object, without following a
// link, and taken only when they are regular files of this user with one name: another user's
// journal waits for that user. A run names its copy, and only rows in that copy's journal move
// its mark. Journals are read a piece at a time, whatever their size (holes passed over), also
// those an earlier version set aside as "<name>.too-large". The private folder's names are read
// again only when it changes; names in the working folder that are not the user's own files are
// told of once per start, in one line.
#include "client/records/databasefiles.h"
#include "client/records/journalfile.h"
#include "client/records/journalreplay.h"
#include "client/records/keeprows.h"
#include "client/records/ownjournal.h"
