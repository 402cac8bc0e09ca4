// How zuldb tells what it refused and why, and what to do about it.
//
// Everything the tool says on standard error goes through here: each
// message one line "zuldb: ...", code page 850 text shown in UTF-8 with its
// control characters shown, never obeyed (a path, a field name or a data
// file's own words may be a stranger's). A refusal names the file and the
// engine's status with its number; where the status alone leaves a user
// stuck, it adds what the tool can find out: the program (and process) that
// holds the file, the folder, file or companion that shuts this user out
// with its owner, group and mode and the command that lets the user in, or
// the file system or attribute that forbids every change. Every Refuse...
// returns the exit status for the command to return: 1, or for a refusal
// of the data server's its own (ExitStatus).
#ifndef ZUL_TOOLS_ZULDB_ADVICE_H_
#define ZUL_TOOLS_ZULDB_ADVICE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_manager/record_manager.h"

namespace zul::zuldb {

// Code page 850 text as it reaches a terminal or standard error: in UTF-8,
// its control characters shown, never obeyed. Paths, field names and a data
// file's own words may be a stranger's, and hold an escape sequence.
std::string Shown(std::string_view cp850);

// A report of several lines, each shown so; its line ends stay.
std::string ShownLines(std::string_view cp850);

// Who holds a file: "bob (qorventa, process 9879, terminal folder
// /srv/t3/)", what the holder's record or its process tells; for several,
// each so, joined with "and". Code page 850, to be shown as every message.
std::string HolderNamed(const rm::Holder& holder);
std::string HoldersNamed(const std::vector<rm::Holder>& holders);

// "held by ..." naming each program that has the file open (its user,
// program, process and terminal folder, whatever this user's rights on
// it), or "another program has the file open" when none can be told; and
// what to do.
std::string HeldMessage(RecordManager& manager, const std::string& path);
std::string HeldMessage(const std::string& path, const std::vector<rm::Holder>& holders);

// "zuldb: MESSAGE" on standard error, shown; returns 1.
int Refuse(const std::string& message);

// What shuts this user out of the data file `path`: the first folder of
// its path that cannot be searched, the file or one of its companions
// that cannot be read and written, or its folder that cannot be written
// (where its companions are made). "" when nothing of it is found shut.
std::string PermissionDetail(const std::string& path);

// Whether the server's own words tell why a call failed: any refusal of
// the data server's (rm::IsServerRefusal).
bool ServerTells(int16_t status);

// The exit status of a refusal with `status`: the data server's own
// (rm::ServerExitStatus, 10 to 29, as the manual page's table), else 1.
int ExitStatus(int16_t status);

// The status of a refusal of `path` in words, with its number, and what
// the tool knows of it: `why`, the server's words (ServerTells) or what of
// the file no data file has (30), when known; for a privilege the server
// refused, its role `role` and the grant a server administrator gives; for
// a permission denied (94), who owns what.
std::string StatusDetail(const std::string& path, int16_t status, const std::string& why = "",
                         const std::string& role = "");

// "PATH: " and StatusDetail, refused; returns ExitStatus(status).
int RefuseStatus(const std::string& path, int16_t status, const std::string& why = "",
                 const std::string& role = "");

// A data file's fault; a damaged one is sent to the check, a refusal of
// the server's never is.
int RefuseData(const std::string& path, int16_t status, const std::string& why = "",
               const std::string& role = "");

}  // namespace zul::zuldb

#endif  // ZUL_TOOLS_ZULDB_ADVICE_H_
