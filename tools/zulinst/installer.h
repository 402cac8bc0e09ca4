// The installer's run: one Installer carries what the commands share while
// they make and mend an installation (the administrator and the group, what
// this run made, what it left alone) and what it tells of it.
//
// Its members are defined by concern: root.cc, terminal.cc and user.cc hold
// the commands; layout.cc the walk through the installation's folders by
// descriptors and the rights it gives them; installer.cc the writes every
// command shares (a file kept, or written whole and renamed into place;
// a file given to its user). One class rather than one per concern: every
// concern reports into the same record of the run, and `root` reads back
// what the mending found (the folders that are folders) before it writes.
#ifndef ZUL_TOOLS_ZULINST_INSTALLER_H_
#define ZUL_TOOLS_ZULINST_INSTALLER_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/options.h"
#include "tools/zulinst/shipped.h"

namespace zul::zulinst {

// The terminal's device, as the print program will take it: a printer name
// CUPS accepts, or a file whose folder exists; false with the reason.
bool CheckDevice(Env& env, const Options& options, std::string* reason);

// The three variables every program of the suite needs, as shell lines; one
// not known yet is a comment telling where it comes from.
void PrintEnvironment(const std::string& root, const std::string& terminal);

// Who keeps a folder of the installation and the files in it: the
// administrator keeps everything that steers a member's programs; the group
// keeps only what its members must write, the data files and the insert log.
enum class Keeper { kAdministrator, kGroup };

class Installer {
 public:
  explicit Installer(Env& env) : env_(env) {}

  int Root(const Options& options);
  int Terminal(const Options& options);
  int User(const Options& options);

 private:
  // A user things are given to; uid -1 gives nothing but the mode.
  struct Owner {
    uid_t uid;
    gid_t gid;
    std::string name;
  };
  // Called with each folder OpenFolder makes, open; false stops it.
  using MadeHook = std::function<bool(int fd, const std::string& host)>;

  // layout.cc: the installation's folders walked through descriptors, and
  // the rights they and their files are given.

  // Opens the folder `path`, making what is missing of it as "mkdir -p"
  // does. What exists of the path as given is the administrator's naming
  // and may be reached through a link; the last folder, and each one below
  // a folder made now, never is. An invalid Fd after telling why.
  Fd OpenFolder(const std::string& path, const MadeHook& on_made);
  // The folder `name` in the folder open at `dir_fd` (shown as `dir`),
  // made with `mode` when missing; never followed as a link. Something
  // else at its name is told and left alone: an invalid Fd.
  Fd ChildFolder(int dir_fd, const std::string& dir, const char* name, mode_t mode);

  // The installation's layout made and mended: each folder and each file
  // in it given its keeper's rights, never through a link. `told` false
  // mends without telling each change (the files this run made).
  void MendInstallation(int root_fd, const std::string& root, bool told);
  // The rights a folder or a file of `keeper`'s must have; false when
  // they are left as they are (no group named, the group's part).
  bool FolderRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid, mode_t* mode);
  bool FileRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid, mode_t* mode);
  // The mode of the root folder, found as `st` describes it: the group's
  // alone when the installation is shared.
  mode_t RootMode(const struct stat& st) const;
  // Every entry of the folder open at `dir_fd`; in the root, the folders
  // mended on their own and the insert logs are passed over.
  void MendEntries(int dir_fd, const std::string& dir, Keeper keeper, bool is_root, bool in_bin);
  // Gives what is open at `fd` (as `st` found it) `uid`, `gid` and `mode`
  // (-1: kept), telling the change; false after telling why it could not.
  bool Settle(int fd, const std::string& path, const struct stat& st, uid_t uid, gid_t gid,
              mode_t mode);
  // The insert logs the programs left at the root moved into REGISTRE.
  void MoveInsertLogs(int root_fd, const std::string& root, int log_fd);
  // A terminal folder found in the root made its user's own.
  void CloseTerminalFolder(int dir_fd, const std::string& path, const char* name);
  // Tells a file or folder of the installation left as it is; the run then
  // ends with 1, so that the administrator sees it.
  void LeftAlone(const std::string& path, const std::string& what, const std::string& fix);
  bool ExpectedOwner(uid_t uid) const;

  // terminal.cc: a terminal's work folder.

  // Makes a terminal's work folder, open at `fd`, its user's own: no other
  // user may enter it, so none may put a file or a link in it, or change
  // one of its files. A folder of another user's is refused.
  bool MakeOwnFolder(int fd, const std::string& folder);
  // The Sessio.ini and NuriTerm.ini of options.dir, open at `fd`, made
  // when missing; given to `owner` where they are root's, when there is one.
  bool FillTerminal(const Options& options, int fd, const Owner* owner);
  // The NuriTerm.ini (and the screen's title in Sessio.ini) of a terminal
  // set up before, open at `fd`, changed where the options ask for what
  // they do not hold; each change told, and what is kept and why.
  bool RefillTerminal(const Options& options, int fd, bool* changed);
  // The value of `key` in the settings file `name` of the folder open at
  // `dir_fd`, read through no link; "" when it is not there.
  std::string SettingThrough(int dir_fd, const char* name, const char* section, const char* key);
  // Sets `key` of the settings file `at` (shown as `shown`) to `value`,
  // telling the change from `was`.
  bool ChangeSetting(const std::string& at, const std::string& shown, const char* section,
                     const char* key, const std::string& value, const std::string& was);
  // The user (not root) whose folder holds `dir`; false when there is none.
  bool HomeOwner(const std::string& dir, Owner* owner);

  // installer.cc: the writes every command shares.

  // Gives the folder open at `fd` (mode 700 too with `own_only`) or a file
  // (`mode` unless 0) to `owner`, never through a link.
  bool GiveFolder(int fd, const std::string& folder, const Owner& owner, bool own_only);
  bool GiveFile(const std::string& path, const std::string& shown, const Owner& owner, mode_t mode);
  // True when `path` exists and is then reported as kept (as `shown`).
  bool Kept(const std::string& path, const std::string& shown);
  bool Kept(const std::string& path) { return Kept(path, path); }
  bool WriteNew(const std::string& path, const std::string& bytes);
  bool WriteSettings(const std::string& path, const std::string& shown,
                     const std::vector<std::array<std::string, 3>>& settings);
  // Tells `what` created and records it as made by this run.
  void Created(const std::string& what) {
    created_.insert(what);
    Say("created " + Utf8(what));
  }

  // root.cc: the steps of `root`.

  // Whether the folder open at `root_fd` (as `root` describes it) holds an
  // installation zulinst root made: a Nuri.ini of its administrator's
  // beside DADES and ddf.
  bool MadeByZulinst(int root_fd, const struct stat& root) const;
  // Whether `root` may make options.dir an installation: true for a new
  // path, an empty folder, an installation, a folder holding only what
  // root and the administrator own, and with --adopt; false after naming
  // the other users' entries it holds.
  bool MayTakeOver(const Options& options);

  // The root opened, made when missing, and mended before anything is
  // written into it; an invalid Fd after telling why.
  Fd OpenRoot(const Options& options);
  // Whether the folder `target` (relative to the root) lies in was found a
  // folder by the mending: nothing is written into what is not.
  bool FolderSound(const std::string& target) const;
  // Nuri.ini, the user's settings and the company's name, in the root
  // open at `root_fd`.
  bool WriteRootSettings(const Options& options, int root_fd);
  // Tells what a Nuri.ini made before keeps of what the options ask.
  void NoteKeptRootSettings(const Options& options, int root_fd);
  // The dictionary entries and the empty shared data files.
  bool WriteDataFiles(const std::string& root, const std::vector<ShippedDescription>& descriptions);
  // The forms, language files and help.
  bool WriteShippedFiles(const std::string& root, const std::vector<ShippedFile>& files);
  bool LinkPrintProgram(const std::string& target, const std::string& link);
  // What the run did to the group and left alone, and the advice that
  // closes it; the exit code.
  int EndRoot(const Options& options);
  // Whether every member of the group named may pass through every folder
  // on the way to the root; false after naming the one that stops them.
  bool GroupReaches(const Options& options);

  // user.cc: the steps of `user`.

  // The user named and the user's home folder (code page 850, without a
  // final separator), checked.
  bool FindUser(const std::string& name, bool as_root, Owner* owner, std::string* home);
  // The user's terminal folder made, filled and given to the user.
  bool MakeUserTerminal(const Options& options, const Owner& owner, const std::string& home,
                        bool as_root);
  // ~/.qorventa-profile written as `text`, or kept with a note when it
  // differs from it.
  bool WriteProfileSnippet(const std::string& snippet, const std::string& text, const Owner& owner,
                           bool as_root);
  // One line added to `home`/`name` (.profile, .bashrc) that reads
  // ~/.qorventa-profile, unless it is there already.
  bool AddProfileLine(const std::string& home, const char* name, const Owner* owner);
  // The root named is an installation's, and the user may reach it and
  // the terminal folder's place; false after telling why not.
  bool CheckUserRoot(const Options& options, const Owner& owner, const std::string& group_name);
  // The locale the session is to set (a shell word in `*lang`, which holds
  // the one set before): --locale's, checked against the system's, else
  // the one set before; what to tell of it in `*note` (a login left
  // without a UTF-8 locale).
  bool CheckLocale(const Options& options, const std::string& language, std::string* lang,
                   std::string* note);
  // A note when bash would read another file at login than ~/.profile.
  void NoteBashLogin(const std::string& home);
  // Reads the regular file at `path` without following a link at its name
  // or blocking on a FIFO there; false with errno (ELOOP: a link) else.
  bool ReadNoFollow(const std::string& path, std::string* bytes, struct stat* st);

  Env& env_;
  // The installation's administrator, who runs zulinst root, and its group.
  uid_t admin_ = ::geteuid();
  gid_t group_ = static_cast<gid_t>(-1);
  // The group whose members' files are expected in the installation.
  gid_t members_ = static_cast<gid_t>(-1);
  // The group a user's installation is shared through, when it is.
  gid_t shared_gid_ = static_cast<gid_t>(-1);
  bool told_changes_ = true;
  bool left_alone_ = false;
  std::set<std::string> told_;     // what LeftAlone said, said once
  std::set<std::string> created_;  // made by this run: its rights not told
  std::set<std::string> sound_;    // the root's folders that are folders
};

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_INSTALLER_H_
