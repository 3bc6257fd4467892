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
// Several copies of the program may work in one folder (two computers started in one shared
// folder). Each copy journals into a file of its own, "SMSLog.<id>.journal", which it holds
// locked for as long as it has rows in it; a replay takes another copy's journal only when it
// can take that lock, that is when its writer is gone. A journal with no lock on it is replayed
// whole and removed under the lock; nobody rewrites a journal another copy may be writing.
// "SMSLog.journal", which earlier versions shared between copies, is replayed the same way.
//
// Each row carries the run that journaled it (a sent-log writer, or this program's other
// writers) and its number in that run; a row of an earlier version without them gets a run
// named after its line. The database keeps, per run, the highest number it holds (table
// SentLogMark), written in the same transaction as the rows: a row is written once however
// often a journal is replayed, even after a kill between a commit and the journal's removal.
// Lines that are not whole rows of the log are set aside in "SMSLog.journal.rejected" and the
// send log says so.
//
// The folder may be shared with other users, who can put anything under any name there. Every
// journal is reached through the working folder's object, without following a link, and taken
// only when it is a regular file of this user with one name: another user's journal waits for
// that user. A run names its copy, and only rows in that copy's journal move its mark. Journals
// are read a piece at a time, whatever their size (holes passed over), also those an earlier
// version set aside as "<name>.too-large". The folder's names are read once and again only
// when the folder changes; names that are not the user's own files are told of once per start,
// in one line.
#include "client/records/databasefiles.h"
#include "client/records/journalfile.h"
#include "client/records/journalreplay.h"
#include "client/records/keeprows.h"
#include "client/records/ownjournal.h"
