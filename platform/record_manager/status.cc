/*
 * Gives each record manager status a short English text and maps the data server's refusals to the
 * exit statuses the programs end with. StatusText is a switch with one case for each status
 * constant of status.h and a fallback for any other number. The exit status table is what the
 * other three functions read: ServerExitStatus scans it, and IsServerRefusal and ServerRetryLater
 * both derive their answers from the exit status it finds. A server status counts as a refusal
 * only once it has a row there, and the range its row falls in decides whether retrying later is
 * worth it.
 */
#include "platform/record_manager/status.h"

namespace zul::rm {

// Returns a pointer to a string literal, so the text never needs freeing and stays valid for the
// whole run.
const char* StatusText(int16_t status) {
  switch (status) {
    case kOk:
      return "success";
    case kInvalidOperation:
      return "unknown operation";
    case kIoError:
      return "the file cannot be read or written, or is damaged";
    case kFileNotOpen:
      return "the file is not open";
    case kKeyNotFound:
      return "no record has that key value";
    case kDuplicateKey:
      return "a record with that key value exists and the key allows no duplicates";
    case kInvalidKeyNumber:
      return "the file has no key of that number";
    case kNoCurrentRecord:
      return "there is no current record";
    case kEndOfFile:
      return "no more records in that direction";
    case kKeyNotModifiable:
      return "the change alters a key that may not change";
    case kInvalidFileName:
      return "the file name is empty or unusable";
    case kFileNotFound:
      return "the file does not exist";
    case kDiskFull:
      return "the disk is full";
    case kKeyBufferTooShort:
      return "the key buffer is shorter than the key";
    case kDataBufferTooShort:
      return "the record was cut to the data buffer";
    case kInvalidDefinition:
      return "the file definition is not valid";
    case kInvalidRecordLength:
      return "the data length is not the record length";
    case kNotADataFile:
      return "the file is not a data file";
    case kDirectoryError:
      return "the folder of the file does not exist or cannot be used";
    case kTransactionActive:
      return "a transaction is already open";
    case kNoTransaction:
      return "no transaction is open";
    case kInvalidPosition:
      return "no record at that position";
    case kFileFull:
      return "the file has used every record position";
    case kFileExists:
      return "the file already exists";
    case kLengthBeyondBuffer:
      return "a length exceeds its buffer";
    case kServerUnavailable:
      return "the data server cannot be reached or was lost";
    case kServerLoginRefused:
      return "the data server refused the login";
    case kServerBusy:
      return "the data server takes no more connections now";
    case kServerReadOnly:
      return "the data server accepts no writes (a standby, or a read-only database)";
    case kServerPrivilege:
      return "the data server does not grant this role the file";
    case kServerTableAltered:
      return "the file's table on the data server carries what no data file's table has";
    case kServerRefused:
      return "the data server refused the request";
    case kServerNotReady:
      return "the data server is starting up, shutting down or recovering";
    case kServerTlsRefused:
      return "the encrypted connection (TLS) to the data server failed";
    case kServerNoAccessRule:
      return "the data server's access rules (pg_hba.conf) have no line for this login";
    case kServerSettingUnusable:
      return "the data server's setting cannot be used";
    case kPermissionDenied:
      return "permission denied";
    case kCompanionNotAFile:
      return "a companion of the file (-lck, -wal, -shm, -journal) is a symbolic link or not a "
             "regular file";
    case kRecordLocked:
      return "the record is locked by another program";
    case kFileLocked:
      return "the file is locked by another program";
    case kOutOfMemory:
      return "not enough memory";
    case kFileTooLarge:
      return "the file would exceed the largest file size allowed to this program";
    // Numbers with no constant, such as 7 or a negative value, all land here.
    default:
      return "unknown status";
  }
}

namespace {

// One row of the refusal table: a status and the exit status a program ends with for it.
struct ServerExit {
  int16_t status;
  int exit_status;
};

// Try again later first (10 to 19), then fix the setting or ask the
// server's administrator (20 to 29).
constexpr ServerExit kServerExits[] = {
    {kServerUnavailable, 10}, {kServerNotReady, 11},        {kServerBusy, 12},
    {kServerReadOnly, 13},    {kServerLoginRefused, 20},    {kServerNoAccessRule, 21},
    {kServerTlsRefused, 22},  {kServerPrivilege, 23},       {kServerTableAltered, 24},
    {kServerRefused, 25},     {kServerSettingUnusable, 26},
};

}  // namespace

// Linear scan of the eleven rows; the first row whose status matches wins. Statuses near the
// server ones but not in the table, such as kPermissionDenied (94) or kCompanionNotAFile (96),
// fall through to 0, as kOk does.
int ServerExitStatus(int16_t status) {
  for (const ServerExit& e : kServerExits) {
    if (e.status == status) return e.exit_status;
  }
  return 0;
}

// True exactly when the table has a row for the status, since every row's exit status is nonzero.
bool IsServerRefusal(int16_t status) { return ServerExitStatus(status) != 0; }

// Only rows numbered 10 to 19 qualify: kServerReadOnly maps to 13 and answers true, while
// kServerLoginRefused maps to 20 and answers false.
bool ServerRetryLater(int16_t status) {
  const int exit_status = ServerExitStatus(status);
  return exit_status >= 10 && exit_status < 20;
}

}  // namespace zul::rm
