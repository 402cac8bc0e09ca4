// Every status the record manager engine answers, and what each means.
//
// RecordManagerCall (record_manager.h) returns one of these, always; no
// other number ever comes back. 0 is success. 22 is a partial success: the
// record was read but cut to the caller's data buffer.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_STATUS_H_
#define ZUL_PLATFORM_RECORD_MANAGER_STATUS_H_

#include <cstdint>

namespace zul::rm {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInvalidOperation = 1;  // unknown operation code
inline constexpr int16_t kIoError = 2;       // the file cannot be read or written, or is damaged
inline constexpr int16_t kFileNotOpen = 3;   // the position block names no open file
inline constexpr int16_t kKeyNotFound = 4;   // Get Equal: no record has that key value
inline constexpr int16_t kDuplicateKey = 5;  // a key without duplicates already has that value
inline constexpr int16_t kInvalidKeyNumber = 6;  // the file has no key of that number
inline constexpr int16_t kNoCurrentRecord = 8;   // no current record to move from, change or delete
inline constexpr int16_t kEndOfFile = 9;         // no record in that direction
inline constexpr int16_t kKeyNotModifiable = 10;    // Update changes a key that may not change
inline constexpr int16_t kInvalidFileName = 11;     // empty or unusable path
inline constexpr int16_t kFileNotFound = 12;        // Open: no file at that path
inline constexpr int16_t kDiskFull = 18;            // the disk has no room for the change
inline constexpr int16_t kKeyBufferTooShort = 21;   // key length below the key's length
inline constexpr int16_t kDataBufferTooShort = 22;  // the record was cut to the data buffer
inline constexpr int16_t kInvalidDefinition = 24;   // Create: the creation buffer is refused
inline constexpr int16_t kInvalidRecordLength =
    28;  // Insert, Update: data length is not the record length
inline constexpr int16_t kNotADataFile = 30;  // Open: the file is not a data file of this engine
// Open, Create: the folder of the file does not exist or cannot be used.
inline constexpr int16_t kDirectoryError = 35;
inline constexpr int16_t kTransactionActive = 37;  // Begin Transaction while one is open
inline constexpr int16_t kNoTransaction = 39;      // End or Abort Transaction without one
inline constexpr int16_t kInvalidPosition = 43;  // Get Direct: no record at that physical position
inline constexpr int16_t kFileFull = 48;         // every 32-bit physical position has been used
inline constexpr int16_t kFileExists = 59;       // Create without replace: the file exists
inline constexpr int16_t kLengthBeyondBuffer = 62;  // a data or key length larger than its buffer
// The data server cannot be reached, or the connection to it was lost
// (its locks with it): worth trying again later. (A server not named, or
// named by a setting that cannot be used, is kServerSettingUnusable.)
inline constexpr int16_t kServerUnavailable = 91;
// The data server answered and refused this login: no password for it, a
// wrong one, a role or database it does not know, or a database the role
// may not connect to. Trying again changes nothing: the user's password
// file or the connection settings must change.
inline constexpr int16_t kServerLoginRefused = 92;
// The data server answered and takes no connection now: every connection
// it allows (or the role's or database's own limit) taken. Nothing is
// wrong with the login: worth trying again later, as 91. (A server
// starting up, shutting down or recovering is kServerNotReady.)
inline constexpr int16_t kServerBusy = 93;
// The system refused this user the file, one of its companions or its
// folder (its permissions, not its contents): a sound file that another
// user's permissions shut out is never called damaged.
inline constexpr int16_t kPermissionDenied = 94;
// The data server accepts no writes: a standby, or a database or role
// whose transactions are read-only. The file is sound and readable; a
// change must go to the primary server.
inline constexpr int16_t kServerReadOnly = 95;
// Open: a companion of the file (-lck, -wal, -shm, -journal) is a symbolic
// link or not a regular file: one another user planted in the shared
// folder, never followed, and the file is not opened beside it.
inline constexpr int16_t kCompanionNotAFile = 96;
// The data server refused the role the program logs in as the file: a
// privilege on its table, on its sequence, on the catalog, or the use of
// their schema. A matter of the role's rights on the server, which only a
// server administrator grants: never damage, never a folder's permission.
inline constexpr int16_t kServerPrivilege = 97;
// Open: the file's table on the data server carries what the storage never
// gives it and what would make the server answer otherwise than the
// records are (row-level security, a policy, a trigger, a rule, rows of
// another table inherited, a column of its own added), or is no plain
// table (a view, a partitioned or foreign table); so is the catalog of
// files. Refused, with what was found (the server's refusal words), until
// the server's administrator takes it away: never damage, never repaired.
inline constexpr int16_t kServerTableAltered = 98;
// The data server refused a statement for a reason of its own (an error a
// function, trigger or policy raised, a constraint the storage never
// makes): told with the server's words. Never damage, never repaired.
inline constexpr int16_t kServerRefused = 99;
inline constexpr int16_t kRecordLocked = 84;  // another open file holds the record's lock
inline constexpr int16_t kFileLocked = 85;    // opened exclusively elsewhere, or busy too long
// The system refused the memory a call needed.
inline constexpr int16_t kOutOfMemory = 101;
// A file would grow past the size the system allows this program (ulimit -f).
inline constexpr int16_t kFileTooLarge = 102;
// The data server answered and takes no connection until it is ready:
// starting up, shutting down, or recovering (a standby that takes no
// sessions yet). Nothing is wrong with the login: worth trying again
// later, as 91.
inline constexpr int16_t kServerNotReady = 103;
// The connection's encryption (TLS) failed: the setting asks for it and
// the server has none, or the server's certificate cannot be verified
// (no certificate authority to check it against, another host's name).
// Never a lost server: the setting (sslmode, sslrootcert) or the server's
// certificate must change.
inline constexpr int16_t kServerTlsRefused = 104;
// The data server's access rules (pg_hba.conf) have no line that lets
// this login in from this machine (or a line that rejects it; a hostssl
// line refuses a connection without encryption). No password changes
// that: the server's administrator adds the line, or the setting asks
// for the encryption the line wants.
inline constexpr int16_t kServerNoAccessRule = 105;
// No data server was asked: a server file and no server named, a server
// setting that is not understood or holds what it may not, or the
// server's client library that cannot be loaded on this machine. The
// setting, or this machine, must change; waiting changes nothing.
inline constexpr int16_t kServerSettingUnusable = 106;

// A short English description of a status, for tools.
const char* StatusText(int16_t status);

// Whether `status` is one of the data server's refusals, told with its
// words (91 to 93, 95, 97 to 99, 103 to 106).
bool IsServerRefusal(int16_t status);

// Whether a refusal of the data server's may pass by itself, so that the
// same run, unchanged, may succeed later: no server reached or the
// connection lost (91), no connection taken now (93), not ready (103),
// no writes (95, a standby until the primary is named or fails over).
// The others need a setting or the server changed.
bool ServerRetryLater(int16_t status);

// The exit status the programs end with for a refusal of the data
// server's: 10 to 19 for those worth trying again later, 20 to 29 for
// those a setting, the user's password file or the server's
// administrator must fix; 0 when `status` is none of them. The programs'
// manual pages carry the same table.
int ServerExitStatus(int16_t status);

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_STATUS_H_
