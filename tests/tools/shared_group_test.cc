// An installation shared by an office's group: two real users, alice and
// bob, members of one group, each with umask 002 (or 022 where a test
// says so). zulinst gives the group only the data files' folder and the
// insert log's; the rest is root's, and a member can change nothing that
// steers another member's programs, nor make zulinst follow a link when it
// mends an installation made before. What one member makes in the group's
// folders, the other can read and write: data files made by create, copy
// and repair, the log and shared-memory files a killed import leaves, the
// insert log, and the files the listing reads. The users and the group
// are made for the test and removed after it, so it runs as root only.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/record_manager/lock_holder.h"
#include "tests/support/office.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/user_database.h"

namespace zul {
namespace {

using testing::AdministerUsers;
using testing::BecomeUser;
using testing::ErrnoAs;
using testing::Fingerprint;
using testing::Octal;
using testing::Office;
using testing::Outcome;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::Stat;
using testing::StatOf;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;
using testing::WriteFileBytes;

class SharedGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyUsersCannotBeMade(); !why.empty()) GTEST_SKIP() << why;
    office_ = std::make_unique<Office>();
    ASSERT_TRUE(office_->made()) << "the users and the group could not be made";
    // Both users go through the folders above the installation.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    root_ = dir_.Path("NURI");
    const Outcome made =
        AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group " + office_->group() +
               " --company Nuri --print-program " + Quoted(ZUL_ZULPRINT));
    ASSERT_EQ(made.code, 0) << made.output;
    ASSERT_EQ(Shell(Office::As(office_->alice(), "test -w " + Quoted(root_ + "/DADES")) +
                    " && echo writable"),
              "writable\n")
        << "the users cannot reach " << dir_.path();
  }

  // As root, under root's usual umask 022.
  Outcome AsRoot(const std::string& command) { return testing::RunAs(command); }
  Outcome As(const std::string& user, const std::string& command,
             const std::string& umask = "002") {
    return testing::RunAs(user, command, umask);
  }
  Outcome Zuldb(const std::string& user, const std::string& args,
                const std::string& umask = "002") {
    return As(user, Quoted(ZUL_ZULDB) + " " + args, umask);
  }
  std::string Description(const std::string& name) const {
    return Quoted(std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + ".ini");
  }
  std::string Csv(const std::string& name) const {
    return Quoted(std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + ".csv");
  }
  std::string Data(const std::string& name) const { return root_ + "/DADES/" + name + ".dat"; }

  // The demo's communities and owners, imported by `user`.
  void ImportDemoData(const std::string& user) {
    for (const char* name : {"FinquesH", "PropietH"}) {
      const Outcome imported = Zuldb(user, std::string("import ") + Description(name) + " " +
                                               Quoted(Data(name)) + " " + Csv(name));
      ASSERT_EQ(imported.code, 0) << imported.output;
    }
  }

  // One copy confirmed, to a device the print program saves to: it names
  // the file, a key ends it, and the script writes the exit status.
  void ListToTheSavedFile(Tmux& tmux) {
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitForText("LLISTAT.TXT")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux.Capture();
  }

  // A file the group shares: the group's, readable and writable by it,
  // and by no one outside it.
  void ExpectShared(const std::string& path) {
    const Stat st = StatOf(path);
    ASSERT_TRUE(st.exists) << path;
    EXPECT_EQ(st.gid, office_->gid()) << path;
    EXPECT_EQ(st.mode & 0067, 0060u) << path << " has mode " << Octal(st.mode);
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::string root_;
};

// The installation's folders that steer the programs, and a file of each.
constexpr const char* kAdministratorsFolders[] = {"",       "/BIN",       "/FORMS",     "/LOCALE",
                                                  "/AJUDA", "/AJUDA/SPA", "/AJUDA/OCI", "/ddf"};
constexpr const char* kAdministratorsFiles[] = {
    "/Nuri.ini",         "/FORMS/QORVENTA.QFM",     "/LOCALE/QORVENTA.LNG",
    "/AJUDA/HORITZ.HLP", "/AJUDA/SPA/BORELANE.HLP", "/ddf/FinquesH.xdf"};

// The installation as zulinst root --group made it before: every folder
// the group's to write and setgid, every file the group's to write.
void MakeTheOldLayout(const std::string& root, const std::string& group) {
  std::string folders;
  for (const char* folder : kAdministratorsFolders) folders += " " + Quoted(root + folder);
  ASSERT_EQ(Shell("chgrp -R " + group + " " + Quoted(root) + " && chmod 2775" + folders + " " +
                  Quoted(root + "/DADES") + " && find " + Quoted(root) +
                  " -type f -exec chmod 664 {} + && rmdir " + Quoted(root + "/REGISTRE") +
                  " && echo done"),
            "done\n");
}

// The layout a shared installation has, whether zulinst made it now or
// mended one it made before: only DADES and REGISTRE are the group's to
// write; the rest is root's (the administrator's), the group's to read;
// no user outside the group may enter the root, nor read the data.
void ExpectTheLayout(const std::string& root, gid_t gid) {
  for (const char* folder : kAdministratorsFolders) {
    const Stat st = StatOf(root + folder);
    EXPECT_EQ(st.uid, 0u) << folder;
    EXPECT_EQ(st.gid, gid) << folder;
    EXPECT_EQ(st.mode, *folder == '\0' ? 0750u : 0755u) << folder << " has mode " << Octal(st.mode);
  }
  for (const char* file : kAdministratorsFiles) {
    const Stat st = StatOf(root + file);
    EXPECT_EQ(st.uid, 0u) << file;
    EXPECT_EQ(st.gid, gid) << file;
    EXPECT_EQ(st.mode, 0644u) << file << " has mode " << Octal(st.mode);
  }
  for (const char* folder : {"/DADES", "/REGISTRE"}) {
    const Stat st = StatOf(root + folder);
    EXPECT_EQ(st.uid, 0u) << folder;
    EXPECT_EQ(st.gid, gid) << folder;
    EXPECT_EQ(st.mode, 02770u) << folder << " has mode " << Octal(st.mode);
  }
  const Stat data = StatOf(root + "/DADES/PropietH.dat");
  EXPECT_EQ(data.gid, gid);
  EXPECT_EQ(data.mode, 0660u) << Octal(data.mode);
}

TEST_F(SharedGroupTest, ZulinstMakesTheLayoutAndMendsOneMadeBefore) {
  ExpectTheLayout(root_, office_->gid());
  // Made by root under umask 022 and still the group's to write.
  ExpectShared(Data("PropietH"));

  // Made before: the group could write everything; bob replaced a form,
  // alice's listings wrote the insert log and its rotation at the root,
  // and a terminal folder lies in the root, open to all.
  MakeTheOldLayout(root_, office_->group());
  const std::string form = root_ + "/FORMS/QORVENTA.QFM";
  const std::string bobs_form = ReadFileBytes(form);
  ASSERT_EQ(::chown(form.c_str(), office_->bob_uid(), office_->gid()), 0);
  for (const char* log : {"/db.log", "/db.log.1"}) {
    WriteFileBytes(root_ + log, std::string("lines of ") + log);
    ASSERT_EQ(::chown((root_ + log).c_str(), office_->alice_uid(), office_->gid()), 0);
    ASSERT_EQ(::chmod((root_ + log).c_str(), 0644), 0);
  }
  ASSERT_EQ(::mkdir((root_ + "/T1").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((root_ + "/T1").c_str(), 02777), 0);
  WriteFileBytes(root_ + "/T1/NuriTerm.ini", "");

  const std::string again = Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group " +
                            office_->group() + " --print-program " + Quoted(ZUL_ZULPRINT);
  const Outcome mended = AsRoot(again);
  ASSERT_EQ(mended.code, 0) << mended.output;
  ExpectTheLayout(root_, office_->gid());
  // The form is root's again, as it was, and the change is told with the
  // warning to look at it.
  EXPECT_EQ(ReadFileBytes(form), bobs_form);
  EXPECT_NE(mended.output.find("mended " + form + ": owner root, group " + office_->group() +
                               ", mode 0644 (was owner " + office_->bob() + ", group " +
                               office_->group() + ", mode 0664); it was another user's"),
            std::string::npos)
      << mended.output;
  EXPECT_NE(mended.output.find("mended " + root_ + "/LOCALE: owner root"), std::string::npos)
      << mended.output;
  // The logs moved into REGISTRE, alice's still and the group's to write.
  for (const char* log : {"db.log", "db.log.1"}) {
    SCOPED_TRACE(log);
    EXPECT_FALSE(testing::FileExists(root_ + "/" + log));
    EXPECT_EQ(ReadFileBytes(root_ + "/REGISTRE/" + log), std::string("lines of /") + log);
    EXPECT_EQ(StatOf(root_ + "/REGISTRE/" + log).uid, office_->alice_uid());
    ExpectShared(root_ + "/REGISTRE/" + log);
    EXPECT_NE(mended.output.find("moved " + root_ + "/" + log + " to " + root_ + "/REGISTRE/" +
                                 log + "\n"),
              std::string::npos)
        << mended.output;
  }
  EXPECT_EQ(StatOf(root_ + "/T1").mode, 0700u) << Octal(StatOf(root_ + "/T1").mode);

  // Mended, it is left as it is.
  const Outcome twice = AsRoot(again);
  ASSERT_EQ(twice.code, 0) << twice.output;
  EXPECT_EQ(twice.output.find("mended"), std::string::npos) << twice.output;
  EXPECT_EQ(twice.output.find("moved"), std::string::npos) << twice.output;
  EXPECT_EQ(
      AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group no-such-group-here").code,
      2);
}

// An installation where the group cannot reach it is refused, naming the
// folder on the way that stops its members and what it lacks, before
// anything is made; once the folder lets the group through, it is made and
// a member reaches it. A user set up where the way is closed to them is
// refused too.
TEST_F(SharedGroupTest, AnInstallationItsGroupCannotReachIsRefusedNamingTheFolder) {
  const std::string group = office_->group(), alice = office_->alice();
  const std::string closed = dir_.Path("closed"), root = closed + "/nuri";
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
  const std::string make = Quoted(ZUL_ZULINST) + " root " + Quoted(root) + " --group " + group +
                           " --print-program " + Quoted(ZUL_ZULPRINT);
  const struct {
    mode_t mode;
    bool group_owns;
    bool reached;
  } kCases[] = {
      {0700, false, false}, {0750, false, false}, {0701, true, false},
      {0710, true, true},   {0711, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Octal(c.mode) + (c.group_owns ? " of the group" : ""));
    ASSERT_EQ(::chown(closed.c_str(), 0, c.group_owns ? office_->gid() : 0), 0);
    ASSERT_EQ(::chmod(closed.c_str(), c.mode), 0);
    const Outcome made = AsRoot(make);
    if (!c.reached) {
      EXPECT_EQ(made.code, 1) << made.output;
      EXPECT_EQ(made.output,
                "zulinst: the group " + group + " cannot reach the installation: " + closed +
                    " (owner root, group " + (c.group_owns ? group : std::string("root")) +
                    ", mode " + Octal(c.mode) + "): no search right (x) for the group " + group +
                    "; let the group through (chgrp " + group + " " + Quoted(closed) +
                    " && chmod g+x " + Quoted(closed) + ", or chmod o+x " + Quoted(closed) +
                    "), or choose a folder every member can reach, such as /srv/nuri\n");
      EXPECT_FALSE(testing::FileExists(root));
    } else {
      EXPECT_EQ(made.code, 0) << made.output;
      EXPECT_NE(made.output.find("The installation root is ready."), std::string::npos)
          << made.output;
      EXPECT_EQ(As(alice, "cat " + Quoted(root + "/Nuri.ini") + " >/dev/null && echo read").output,
                "read\n");
    }
  }
  // Alice set up where the way to the installation is closed to her.
  const std::string home = dir_.Path("home-alice");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), office_->alice_uid(), office_->alice_uid()), 0);
  ASSERT_TRUE(Office::SetHome(alice, home));
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  const std::string user = Quoted(ZUL_ZULINST) + " user " + alice + " --root " + Quoted(root) +
                           " --terminal " + Quoted(home + "/T1");
  const Outcome refused = AsRoot(user);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.output.find("zulinst: " + alice + " cannot reach the installation " + root +
                                ": " + closed +
                                " (owner root, group root, mode 0700): no search "
                                "right (x) for " +
                                alice),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(testing::FileExists(home + "/T1"));
  ASSERT_EQ(::chmod(closed.c_str(), 0711), 0);
  EXPECT_EQ(AsRoot(user).code, 0);
}

// A member whom /etc/group lists, but whose session began before she was
// added (setpriv without her groups stands for it), is told to log in
// again or to run newgrp, never to be added; in a session begun since, the
// same command works.
TEST_F(SharedGroupTest, AMemberWhoseSessionLacksTheGroupIsToldToLogInAgain) {
  const std::string group = office_->group(), alice = office_->alice();
  const std::string file = Data("FinquesH");
  ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
  int status = 0;
  const std::string old_session =
      "setpriv --reuid " + alice + " --regid " + alice + " --clear-groups ";
  const std::string refused =
      Shell(old_session + Quoted(ZUL_ZULDB) + " show " + Quoted(file) + " 2>&1", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << refused;
  // The root, the group's alone, stops her first.
  EXPECT_NE(refused.find("permission denied (status 94): the folder " + root_ +
                         " belongs to root:" + group + ", mode 750; this user (" + alice +
                         ") is in its group " + group +
                         " for the system, but not in this session, which began before the user "
                         "was added: log out and in again, or run newgrp " +
                         group),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("add the user"), std::string::npos) << refused;
  const Outcome shown = Zuldb(alice, "show " + Quoted(file));
  EXPECT_EQ(shown.code, 0) << shown.output;

  // zulinst user, run by her for herself in that session, says the same.
  const std::string home = dir_.Path("home-alice");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), office_->alice_uid(), office_->alice_uid()), 0);
  ASSERT_TRUE(Office::SetHome(alice, home));
  const std::string set_up =
      Shell(old_session + Quoted(ZUL_ZULINST) + " user " + alice + " --root " + Quoted(root_) +
                " --terminal " + Quoted(home + "/T1") + " 2>&1",
            &status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << set_up;
  EXPECT_NE(set_up.find("note: " + alice + " is in the group " + group +
                        ", but this session began before: log out and in again, or run newgrp " +
                        group + "\n"),
            std::string::npos)
      << set_up;
}

// Whatever bob tries, as a member of the group, to put another print
// program where alice's listing starts it, or to change what steers her
// programs, is refused by the system itself.
TEST_F(SharedGroupTest, AMemberCanChangeNothingThatSteersAnotherMembersPrograms) {
  const std::string root = root_, bin = root_ + "/BIN";
  const std::string ours = root_ + "/DADES/bobs";  // bob may make files here
  ASSERT_EQ(ErrnoAs(office_->bob(),
                    [&] {
                      const int fd = ::open(ours.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
                      return fd < 0 ? errno : (::close(fd), 0);
                    }),
            0);
  const struct {
    const char* attempt;
    std::function<int()> act;
    int expected;
  } kCases[] = {
      {"write a file into BIN",
       [&] {
         const int fd = ::open((bin + "/ZULPRINT2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
         return fd < 0 ? errno : 0;
       },
       EACCES},
      {"replace BIN/ZULPRINT by a rename",
       [&] { return ::rename(ours.c_str(), (bin + "/ZULPRINT").c_str()) == 0 ? 0 : errno; },
       EACCES},
      {"remove BIN/ZULPRINT",
       [&] { return ::unlink((bin + "/ZULPRINT").c_str()) == 0 ? 0 : errno; }, EACCES},
      {"rename BIN away",
       [&] { return ::rename(bin.c_str(), (root + "/BIN.old").c_str()) == 0 ? 0 : errno; }, EACCES},
      {"put a folder of bob's in the root",
       [&] { return ::mkdir((root + "/BIN2").c_str(), 0755) == 0 ? 0 : errno; }, EACCES},
      {"replace Nuri.ini by a rename",
       [&] { return ::rename(ours.c_str(), (root + "/Nuri.ini").c_str()) == 0 ? 0 : errno; },
       EACCES},
      {"write Nuri.ini",
       [&] {
         const int fd = ::open((root + "/Nuri.ini").c_str(), O_WRONLY | O_APPEND);
         return fd < 0 ? errno : 0;
       },
       EACCES},
      {"replace a form",
       [&] {
         return ::rename(ours.c_str(), (root + "/FORMS/QORVENTA.QFM").c_str()) == 0 ? 0 : errno;
       },
       EACCES},
      {"replace LOCALE by a link",
       [&] { return ::symlink(ours.c_str(), (root + "/LOCALE.new").c_str()) == 0 ? 0 : errno; },
       EACCES},
      {"give BIN rights", [&] { return ::chmod(bin.c_str(), 02777) == 0 ? 0 : errno; }, EPERM},
  };
  const std::string before = Fingerprint(bin + "/ZULPRINT") + Fingerprint(root) +
                             Fingerprint(root + "/Nuri.ini") + Fingerprint(bin);
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrnoAs(office_->bob(), c.act), c.expected) << c.attempt;
  }
  EXPECT_EQ(Fingerprint(bin + "/ZULPRINT") + Fingerprint(root) + Fingerprint(root + "/Nuri.ini") +
                Fingerprint(bin),
            before);
}

// Before it was mended, the group could write the whole installation: bob
// put links in it, to alice's home (her .profile in it) and to a folder of
// the system's files (a shadow and a passwd of root's, here in a folder of
// the test's). When root runs zulinst root --group again to mend it, it
// follows none: alice's and root's files keep owner, group, mode and bytes,
// nothing is written where the links lead, and each link is told.
TEST_F(SharedGroupTest, MendingFollowsNoLinkAMemberPutInTheInstallation) {
  const std::string home = dir_.Path("home-alice"), etc = dir_.Path("etc");
  ASSERT_EQ(::mkdir(home.c_str(), 0750), 0);
  WriteFileBytes(home + "/.profile", "PATH=\"$HOME/bin:$PATH\"\n");
  ASSERT_EQ(::chmod((home + "/.profile").c_str(), 0644), 0);
  ASSERT_EQ(Shell("chown -R " + office_->alice() + ": " + Quoted(home) + " && echo done"),
            "done\n");
  ASSERT_EQ(::mkdir(etc.c_str(), 0755), 0);
  WriteFileBytes(etc + "/shadow", "root:$6$salt$hash:19000:0:99999:7:::\n");
  WriteFileBytes(etc + "/passwd", "root:x:0:0:root:/root:/bin/sh\n");
  ASSERT_EQ(::chmod((etc + "/shadow").c_str(), 0640), 0);
  const std::vector<std::string> theirs = {home, home + "/.profile", etc, etc + "/shadow",
                                           etc + "/passwd"};
  std::string before;
  for (const std::string& path : theirs) before += Fingerprint(path) + "\n";

  MakeTheOldLayout(root_, office_->group());
  const std::string bob = office_->bob();
  const struct {
    std::string link, target;
  } kLinks[] = {
      {root_ + "/LOCALE", home},                       // a folder of the installation
      {root_ + "/AJUDA/SPA", etc},                     // one below another
      {root_ + "/ddf/Shadow.xdf", etc + "/shadow"},    // a file in a folder of root's
      {root_ + "/DADES/Passwd.dat", etc + "/passwd"},  // a file in the group's folder
      {root_ + "/db.log", home + "/.profile"},         // the insert log to be moved
      {root_ + "/BIN/ZULPRINT", etc + "/passwd"},      // the print program
  };
  for (const auto& l : kLinks) {
    ASSERT_EQ(
        As(bob, "rm -rf " + Quoted(l.link) + " && ln -s " + Quoted(l.target) + " " + Quoted(l.link))
            .code,
        0)
        << l.link;
  }

  const Outcome mended = AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group " +
                                office_->group() + " --print-program " + Quoted(ZUL_ZULPRINT));
  EXPECT_EQ(mended.code, 1) << mended.output;
  std::string after;
  for (const std::string& path : theirs) after += Fingerprint(path) + "\n";
  EXPECT_EQ(after, before);
  for (const auto& l : kLinks) {
    EXPECT_NE(
        mended.output.find("zulinst: " + l.link + ": left alone: a symbolic link (owner " + bob),
        std::string::npos)
        << l.link << "\n"
        << mended.output;
    struct stat st;
    EXPECT_TRUE(::lstat(l.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << l.link;
  }
  // The rest is mended all the same.
  EXPECT_EQ(StatOf(root_ + "/FORMS").mode, 0755u);
  EXPECT_EQ(StatOf(root_ + "/REGISTRE").mode, 02770u);
}

// The same while bob swaps the installation's LOCALE with a link to the
// system's folder, over and over, as root mends it: whichever the run
// meets, the system's files keep their rights. Each round the installation
// is made the old way again, so that bob may swap.
TEST_F(SharedGroupTest, AFolderSwappedWithALinkDuringTheMendChangesNothingOutside) {
  const std::string etc = dir_.Path("etc");
  ASSERT_EQ(::mkdir(etc.c_str(), 0755), 0);
  WriteFileBytes(etc + "/shadow", "root:$6$salt$hash:19000:0:99999:7:::\n");
  ASSERT_EQ(::chmod((etc + "/shadow").c_str(), 0640), 0);
  const std::string before = Fingerprint(etc) + Fingerprint(etc + "/shadow");
  MakeTheOldLayout(root_, office_->group());
  const std::string locale = root_ + "/LOCALE", swap = root_ + "/LOCALE.swap";
  ASSERT_EQ(::symlink(etc.c_str(), swap.c_str()), 0);
  ASSERT_EQ(::lchown(swap.c_str(), office_->bob_uid(), office_->gid()), 0);

  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (!BecomeUser(office_->bob())) ::_exit(255);
    for (;;) ::renameat2(AT_FDCWD, locale.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  }
  // Stopped however the test ends: its user cannot be removed while it runs.
  const std::unique_ptr<pid_t, void (*)(pid_t*)> stop(new pid_t(swapper), [](pid_t* pid) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    delete pid;
  });
  const std::string mend = Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group " +
                           office_->group() + " --print-program " + Quoted(ZUL_ZULPRINT) +
                           " >/dev/null 2>&1";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  for (; rounds < 300 && std::chrono::steady_clock::now() < until; ++rounds) {
    // Open to the group again: the root, and both names bob swaps.
    ASSERT_EQ(::chmod(root_.c_str(), 02775), 0);
    // (Through a descriptor: bob may swap the name meanwhile.)
    for (const std::string& name : {locale, swap}) {
      const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (fd >= 0) {
        ::fchmod(fd, 02775);
        ::close(fd);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Shell(mend);
    ASSERT_EQ(Fingerprint(etc) + Fingerprint(etc + "/shadow"), before) << "round " << rounds;
  }
  EXPECT_GE(rounds, 200);
  EXPECT_EQ(Fingerprint(etc) + Fingerprint(etc + "/shadow"), before);
}

// Data files one user makes in the shared folder, by each way a data file
// is made; the other user then imports into it.
TEST_F(SharedGroupTest, TheOtherUserImportsIntoADataFileOneMade) {
  const std::string alice = office_->alice(), bob = office_->bob();
  struct Case {
    const char* how;
    std::string maker, make, importer;
  };
  const std::string entry = Quoted(root_ + "/ddf/PropietH.xdf");
  const Case cases[] = {
      {"create", alice, "create " + entry + " " + Quoted(Data("Made")), bob},
      {"copy", bob, "copy " + Quoted(Data("PropietH")) + " " + Quoted(Data("Copied")), alice},
      {"repair", bob, "repair " + Quoted(Data("Made")), alice},
  };
  const std::string made_names[] = {"Made", "Copied", "Made"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.how);
    const Outcome made = Zuldb(c.maker, c.make);
    ASSERT_EQ(made.code, 0) << made.output;
    const std::string file = Data(made_names[i]);
    ExpectShared(file);
    EXPECT_EQ(StatOf(file).uid, c.maker == alice ? office_->alice_uid() : office_->bob_uid());
    // The record manager's lock file beside it is shared too.
    ExpectShared(file + "-lck");
    // A row of its own for each case, so that no import finds its key taken.
    const std::string csv = dir_.Path("row" + std::to_string(i) + ".csv");
    WriteFileBytes(csv, "Comunitat,Pis,Nom\n999" + std::to_string(i) + ",Z1,Extra\n");
    const Outcome imported = Zuldb(
        c.importer, "import " + Description("PropietH") + " " + Quoted(file) + " " + Quoted(csv));
    EXPECT_EQ(imported.code, 0) << imported.output;
  }
}

// A settings file of root's, shared with the group (root:office 0660) in
// a folder the group may write as it may DADES, rewritten by alice: she
// cannot give it back to root, so it becomes hers and she is told; its
// group and mode stay, so bob still reads it. One of a group alice is not
// in cannot keep its group: it is left as it was, and she is told why.
TEST_F(SharedGroupTest, ASettingsFileKeepsItsGroupAndModeAndTheOwnerChangeIsTold) {
  const std::string folder = dir_.Path("SHARED");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, office_->gid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string settings = folder + "/Terminal.ini";
  WriteFileBytes(settings, ReadFileBytes(root_ + "/Nuri.ini"));
  ASSERT_EQ(::chown(settings.c_str(), 0, office_->gid()), 0);
  ASSERT_EQ(::chmod(settings.c_str(), 0660), 0);
  const std::string zulini = Quoted(ZUL_ZULINI);
  const Outcome set =
      As(office_->alice(), zulini + " set " + Quoted(settings) + " Empresa Nom Alba");
  EXPECT_EQ(set.code, 0) << set.output;
  EXPECT_NE(set.output.find("now belongs to this user"), std::string::npos) << set.output;
  const Stat after = StatOf(settings);
  EXPECT_EQ(after.uid, office_->alice_uid());
  EXPECT_EQ(after.gid, office_->gid());
  EXPECT_EQ(after.mode, 0660u) << Octal(after.mode);
  const Outcome got = As(office_->bob(), zulini + " get " + Quoted(settings) + " Empresa Nom");
  EXPECT_EQ(got.output, "Alba\n");

  // Root can keep everything, silently.
  ASSERT_EQ(::chown(settings.c_str(), office_->bob_uid(), office_->gid()), 0);
  const Outcome by_root = AsRoot(zulini + " set " + Quoted(settings) + " Empresa Nom Nuri");
  EXPECT_EQ(by_root.code, 0) << by_root.output;
  EXPECT_EQ(by_root.output, "");
  EXPECT_EQ(StatOf(settings).uid, office_->bob_uid());

  // Root's own group, which alice is not in: readable by all, the folder
  // writable by alice, but the copy cannot be given the group.
  const std::string foreign = folder + "/Foreign.ini";
  WriteFileBytes(foreign, "[Empresa]\r\nNom=Nuri\r\n");
  ASSERT_EQ(::chown(foreign.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(foreign.c_str(), 0664), 0);
  const Outcome refused =
      As(office_->alice(), zulini + " set " + Quoted(foreign) + " Empresa Nom Alba");
  EXPECT_EQ(refused.code, 2) << refused.output;
  EXPECT_NE(refused.output.find("group and permissions cannot be given"), std::string::npos)
      << refused.output;
  EXPECT_EQ(ReadFileBytes(foreign), "[Empresa]\r\nNom=Nuri\r\n");
  const Stat kept = StatOf(foreign);
  EXPECT_EQ(kept.uid, 0u);
  EXPECT_EQ(kept.gid, 0u);
  EXPECT_EQ(testing::ListNames(folder).find(".tmp"), std::string::npos)
      << testing::ListNames(folder);
}

// Alice's import killed in the middle leaves the file's write-ahead log and
// shared memory, hers; bob's import must still work, and keep none of hers.
TEST_F(SharedGroupTest, AnImportKilledByOneUserLeavesFilesTheOtherCanUse) {
  const std::string file = Data("Killed");
  ASSERT_EQ(
      Zuldb(office_->alice(), "create " + Quoted(root_ + "/ddf/PropietH.xdf") + " " + Quoted(file))
          .code,
      0);
  // Enough rows that the import spills into the log long before it ends.
  std::string csv = "Comunitat,Pis,Nom\n";
  for (int i = 0; i < 400000; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%04d,%c%d,Propietari %d\n", i / 40, 'A' + i % 40 / 10, i % 10,
                  i);
    csv += row;
  }
  WriteFileBytes(dir_.Path("big.csv"), csv);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string command = "umask 002 && exec " + Quoted(ZUL_ZULDB) + " import " +
                                Description("PropietH") + " " + Quoted(file) + " " +
                                Quoted(dir_.Path("big.csv")) + " >/dev/null 2>&1";
    ::execlp("setpriv", "setpriv", "--reuid", office_->alice().c_str(), "--regid",
             office_->alice().c_str(), "--init-groups", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  const bool spilled = WaitFor([&] {
    struct stat st;
    return ::stat((file + "-wal").c_str(), &st) == 0 && st.st_size > 1024 * 1024;
  });
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(spilled) << "the import never wrote its log";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
  for (const char* side : {"-wal", "-shm"}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(StatOf(file + side).uid, office_->alice_uid());
    ExpectShared(file + side);
  }
  const Outcome imported = Zuldb(office_->bob(), "import " + Description("PropietH") + " " +
                                                     Quoted(file) + " " + Csv("PropietH"));
  EXPECT_EQ(imported.code, 0) << imported.output;
  const Outcome shown = Zuldb(office_->alice(), "show " + Quoted(file));
  EXPECT_NE(shown.output.find("1037 records"), std::string::npos) << shown.output;
}

// Bob lists what alice imported, from his own terminal folder: the listing
// reads the shared files, and the files it makes (the sort work file, the
// print work file, the text output) are the group's too.
TEST_F(SharedGroupTest, TheListingOfOneUserRunsOverFilesTheOtherMade) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  ASSERT_NO_FATAL_FAILURE(ImportDemoData(office_->alice()));
  // No member may make a folder in the root: bob's terminal is in a folder
  // of his own.
  const std::string home = dir_.Path("home-bob");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), office_->bob_uid(), office_->gid()), 0);
  const std::string terminal = home + "/TB";
  const Outcome made = As(office_->bob(), Quoted(ZUL_ZULINST) + " terminal " + Quoted(terminal) +
                                              " --root " + Quoted(root_) + " --device LLISTAT.TXT");
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string before = ReadFileBytes(Data("FinquesH")) + ReadFileBytes(Data("PropietH"));
  std::string said;
  const std::unique_ptr<Tmux> started =
      StartInTmux(dir_,
                  "export ZULROOT=" + Quoted(root_ + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") +
                      " ZULTMP=" + Quoted(terminal + "/") + "\n",
                  Office::As(office_->bob(), Quoted(ZUL_QORVENTA)), &said);
  ASSERT_TRUE(started) << said;
  ASSERT_NO_FATAL_FAILURE(ListToTheSavedFile(*started));
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
  const std::string listing = ReadFileBytes(terminal + "/LLISTAT.TXT");
  EXPECT_NE(listing.find("Av. de Catalunya, 187"), std::string::npos) << listing.substr(0, 2000);
  EXPECT_EQ(ReadFileBytes(Data("FinquesH")) + ReadFileBytes(Data("PropietH")), before);
  // The terminal folder is bob's alone, and so is what the listing made in it.
  const Stat folder = StatOf(terminal);
  EXPECT_EQ(folder.uid, office_->bob_uid());
  EXPECT_EQ(folder.mode, 0700u) << Octal(folder.mode);
  for (const char* made_by_bob : {"Mivel.dat", "zulprint.tmp", "LLISTAT.TXT"}) {
    SCOPED_TRACE(made_by_bob);
    EXPECT_EQ(StatOf(terminal + "/" + made_by_bob).uid, office_->bob_uid());
  }
}

// Alice's session has umask 022: what she makes in the group's folders, a
// data file and the installation's first insert log (in REGISTRE), is the
// group's to write all the same, so bob, under 022 too, imports into her
// file and his listing's lines reach the log. A log the group may not write
// (as one made before files were shared so) costs bob's listing nothing
// but its lines, and he is told once, on standard error, after the screen.
TEST_F(SharedGroupTest, WhatOneUserMakesUnderUmask022TheOtherWrites) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  const std::string alice = office_->alice(), bob = office_->bob();
  ASSERT_NO_FATAL_FAILURE(ImportDemoData(alice));
  const Outcome created = Zuldb(
      alice, "create " + Quoted(root_ + "/ddf/PropietH.xdf") + " " + Quoted(Data("Made")), "022");
  ASSERT_EQ(created.code, 0) << created.output;
  ExpectShared(Data("Made"));
  ExpectShared(Data("Made") + "-lck");

  // Each lists from a terminal folder of their own, under umask 022, its
  // standard error kept apart.
  const std::string log = root_ + "/REGISTRE/db.log", errors = dir_.Path("stderr");
  const auto list = [&](const std::string& user) {
    // Each user's terminal in a folder of the user's own.
    const std::string home = dir_.Path("home-" + user), terminal = home + "/T";
    if (!testing::FileExists(terminal)) {
      ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
      ASSERT_EQ(Shell("chown " + user + " " + Quoted(home) + " && echo done"), "done\n");
      const Outcome made = As(user, Quoted(ZUL_ZULINST) + " terminal " + Quoted(terminal) +
                                        " --root " + Quoted(root_) + " --device LLISTAT.TXT");
      ASSERT_EQ(made.code, 0) << made.output;
    }
    ::unlink(errors.c_str());
    std::string said;
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir_,
                    "export ZULROOT=" + Quoted(root_ + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") +
                        " ZULTMP=" + Quoted(terminal + "/") + "\n",
                    Office::As(user, Quoted(ZUL_QORVENTA), "022") + " 2>" + Quoted(errors), &said);
    ASSERT_TRUE(started) << said;
    ASSERT_NO_FATAL_FAILURE(ListToTheSavedFile(*started));
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
    const std::string listing = ReadFileBytes(terminal + "/LLISTAT.TXT");
    EXPECT_NE(listing.find("Av. de Catalunya, 187"), std::string::npos) << user;
  };
  const auto lines_in = [](const std::string& text) {
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
      ++lines;
    }
    return lines;
  };

  ASSERT_FALSE(testing::FileExists(log));
  ASSERT_NO_FATAL_FAILURE(list(alice));
  EXPECT_EQ(StatOf(log).uid, office_->alice_uid());
  ExpectShared(log);
  const size_t alices_lines = lines_in(ReadFileBytes(log));
  ASSERT_GT(alices_lines, 0u);

  const std::string csv = dir_.Path("row.csv");
  WriteFileBytes(csv, "Comunitat,Pis,Nom\n9990,Z1,Extra\n");
  const Outcome imported = Zuldb(
      bob, "import " + Description("PropietH") + " " + Quoted(Data("Made")) + " " + Quoted(csv),
      "022");
  EXPECT_EQ(imported.code, 0) << imported.output;
  ASSERT_NO_FATAL_FAILURE(list(bob));
  EXPECT_EQ(lines_in(ReadFileBytes(log)), 2 * alices_lines);
  EXPECT_EQ(ReadFileBytes(errors), "");

  // The log as a session of 022 made it before: bob's lines cannot go in.
  ASSERT_EQ(As(alice, "chmod 644 " + Quoted(log)).code, 0);
  ASSERT_NO_FATAL_FAILURE(list(bob));
  EXPECT_EQ(lines_in(ReadFileBytes(log)), 2 * alices_lines);
  const std::string told = ReadFileBytes(errors);
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(told.find("qorventa: insert log " + log + ": Permission denied"), 0u) << told;
  EXPECT_NE(told.find("belongs to " + alice + ":"), std::string::npos) << told;
  EXPECT_NE(told.find("chmod g+w " + log), std::string::npos) << told;
}

// Root sets alice up with one command; her login shell then has the
// session (the variables) and her listing runs in
// her terminal folder, hers alone, with nothing set by hand.
TEST_F(SharedGroupTest, AUserSetUpByZulinstListsFromALoginShell) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  const std::string alice = office_->alice();
  ASSERT_NO_FATAL_FAILURE(ImportDemoData(alice));
  const std::string home = dir_.Path("home-alice");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), office_->alice_uid(), office_->alice_uid()), 0);
  ASSERT_TRUE(Office::SetHome(alice, home));
  const std::string terminal = home + "/T9";
  const Outcome made =
      AsRoot(Quoted(ZUL_ZULINST) + " user " + alice + " --root " + Quoted(root_) + " --terminal " +
             Quoted(terminal) + " --device LLISTAT.TXT --language CAT");
  ASSERT_EQ(made.code, 0) << made.output;
  // She is in the group: nothing to add.
  EXPECT_EQ(made.output.find("usermod"), std::string::npos) << made.output;

  // Her login: only what her profile sets, under root's umask until it does.
  std::string said;
  const std::unique_ptr<Tmux> started =
      StartInTmux(dir_, "",
                  "setpriv --reuid " + alice + " --regid " + alice + " --init-groups env -i HOME=" +
                      Quoted(home) + " PATH=/usr/bin:/bin TERM=xterm-256color sh -c " +
                      Quoted("umask 022 && . ~/.profile && exec " + Quoted(ZUL_QORVENTA)),
                  &said);
  ASSERT_TRUE(started) << said;
  ASSERT_NO_FATAL_FAILURE(ListToTheSavedFile(*started));
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
  const std::string listing = ReadFileBytes(terminal + "/LLISTAT.TXT");
  EXPECT_NE(listing.find("Av. de Catalunya, 187"), std::string::npos) << listing.substr(0, 2000);
  const Stat folder = StatOf(terminal);
  EXPECT_EQ(folder.uid, office_->alice_uid());
  EXPECT_EQ(folder.mode, 0700u) << Octal(folder.mode);
  // Her profile leaves her umask as it was (022): in her own folder, what
  // she makes is hers alone to write.
  const Stat output = StatOf(terminal + "/LLISTAT.TXT");
  EXPECT_EQ(output.uid, office_->alice_uid());
  EXPECT_EQ(output.mode & 0022, 0u) << Octal(output.mode);
}

// Bob, a member of the group, tries to make alice's listing write her own
// files (her shell's start-up file, a private file) or run his command as
// her: links planted wherever her programs write, a terminal folder of hers
// that the group may write, and a company name that would run a command in
// a shell. Her files stay byte for byte as they were, and nothing runs.
TEST_F(SharedGroupTest, AMemberCannotMakeAnotherMembersProgramsWriteHerFiles) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  const std::string alice = office_->alice(), bob = office_->bob();
  ASSERT_NO_FATAL_FAILURE(ImportDemoData(alice));
  // Alice's own files, out of the installation.
  const std::string home = dir_.Path("home-alice");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const std::string bashrc = home + "/.bashrc", secret = home + "/secret";
  WriteFileBytes(bashrc, "alias ll='ls -l'\n");
  WriteFileBytes(secret, "private\n");
  for (const std::string& path : {home, bashrc, secret}) {
    ASSERT_EQ(::chown(path.c_str(), office_->alice_uid(), office_->alice_uid()), 0);
  }
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string pwned = dir_.Path("PWNED");
  // Bob cannot set the company's name: the settings are root's. A name
  // that would run a command in a shell, set by the administrator, runs
  // nothing either.
  const std::string company = Quoted("x$(id>" + pwned + ")");
  EXPECT_NE(As(bob, Quoted(ZUL_ZULINI) + " set " + Quoted(root_ + "/Nuri.ini") + " Empresa Nom " +
                        company)
                .code,
            0);
  ASSERT_EQ(
      AsRoot(Quoted(ZUL_ZULINI) + " set " + Quoted(root_ + "/Nuri.ini") + " Empresa Nom " + company)
          .code,
      0);

  // Her terminal folder, made by zulinst in her home, is hers alone: bob
  // can put nothing in it.
  const std::string terminal = home + "/TA";
  const Outcome made = As(alice, Quoted(ZUL_ZULINST) + " terminal " + Quoted(terminal) +
                                     " --root " + Quoted(root_) + " --device LLISTAT.TXT");
  ASSERT_EQ(made.code, 0) << made.output;
  EXPECT_NE(As(bob, "ln -s " + Quoted(bashrc) + " " + Quoted(terminal + "/zulprint.tmp")).code, 0);
  // Links in the group's folders, where the listing writes its log, and
  // where an output named there would go.
  for (const char* name : {"REGISTRE/db.log", "DADES/LLISTAT.TXT", "DADES/LLISTAT.TXT.zulprint~"}) {
    ASSERT_EQ(As(bob, "ln -s " + Quoted(bashrc) + " " + Quoted(root_ + "/" + name)).code, 0)
        << name;
  }

  // Alice's listing, to the device given, in her terminal folder.
  std::string said;
  const auto start = [&](const std::string& device) {
    ::unlink(dir_.Path("exit").c_str());
    return StartInTmux(
        dir_,
        "export ZULROOT=" + Quoted(root_ + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") +
            " ZULTMP=" + Quoted(terminal + "/") + "\n",
        Office::As(alice, Quoted(ZUL_ZULINI) + " set " + Quoted(terminal + "/NuriTerm.ini") +
                              " Sistema Sortida " + Quoted(device) + " && " + Quoted(ZUL_QORVENTA)),
        &said);
  };
  {
    // The output named in the group's folder, where bob's links wait.
    const std::unique_ptr<Tmux> started = start(root_ + "/DADES/LLISTAT.TXT");
    ASSERT_TRUE(started) << said;
    ASSERT_NO_FATAL_FAILURE(ListToTheSavedFile(*started));
  }
  EXPECT_TRUE(ReadFileBytes(bashrc) == "alias ll='ls -l'\n") << "her .bashrc was written";

  // A terminal folder the group may write, as one made by hand might be:
  // bob plants his links in it and names her .bashrc as her device, and
  // neither her listing nor her print program starts there.
  ASSERT_EQ(As(alice, "chgrp " + office_->group() + " " + Quoted(terminal) + " && chmod 2775 " +
                          Quoted(terminal))
                .code,
            0);
  for (const char* name : {"zulprint.tmp", "WinPush.tmp", "Mivel.dat"}) {
    ::unlink((terminal + "/" + name).c_str());
    ASSERT_EQ(As(bob, "ln -s " + Quoted(secret) + " " + Quoted(terminal + "/" + name)).code, 0)
        << name;
  }
  const std::string settings = Quoted(terminal + "/NuriTerm.ini");
  ASSERT_EQ(As(bob, "rm -f " + settings + " && printf '[Sistema]\\r\\nSortida=%s\\r\\n' " +
                        Quoted(bashrc) + " >" + settings)
                .code,
            0);
  const std::string session = "export ZULROOT=" + Quoted(root_ + "/") +
                              " ZULEXE=" + Quoted(root_ + "/BIN/") +
                              " ZULTMP=" + Quoted(terminal + "/") + "\n";
  {
    ::unlink(dir_.Path("exit").c_str());
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir_, session, Office::As(alice, Quoted(ZUL_QORVENTA)), &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=2\n");
    EXPECT_TRUE(tmux.WaitForText("can be written by other users")) << tmux.Capture();
  }
  const Outcome printed = As(alice, session + Quoted(ZUL_ZULPRINT) + " --batch");
  EXPECT_EQ(printed.code, 1) << printed.output;
  EXPECT_NE(printed.output.find("can be written by other users"), std::string::npos)
      << printed.output;

  EXPECT_TRUE(ReadFileBytes(bashrc) == "alias ll='ls -l'\n") << "her .bashrc was written";
  EXPECT_TRUE(ReadFileBytes(secret) == "private\n") << "her private file was written";
  EXPECT_FALSE(testing::FileExists(pwned));
}

}  // namespace
}  // namespace zul

namespace zul {
namespace {

// Starts `command` as `user` in a process of its own (the command's, once
// the shell execs it), its output and errors into `out`.
pid_t StartAs(const std::string& user, const std::string& command, const std::string& out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string line = "umask 002 && exec " + command + " >" + Quoted(out) + " 2>&1";
    ::execlp("setpriv", "setpriv", "--reuid", user.c_str(), "--regid", user.c_str(),
             "--init-groups", "sh", "-c", line.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How often `part` is in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Bob's programs have the owners' file open, and alice, who may not read
// bob's processes, needs it to herself for the month's import. She is told
// who holds it: bob, the program, its process and its terminal folder;
// never a program of bob's that is gone. A record bob forged (control
// characters, another user's name, a lock file a terabyte long) is shown,
// never obeyed. With --wait her import says who it waits for, once, and
// goes on when bob lets go; Ctrl+C ends the wait with nothing changed.
TEST_F(SharedGroupTest, WhoHoldsAFileIsToldToEveryMemberAndWaitedFor) {
  const std::string alice = office_->alice(), bob = office_->bob();
  ASSERT_NO_FATAL_FAILURE(ImportDemoData(alice));
  const std::string file = Data("PropietH");
  const std::string import = Quoted(ZUL_ZULDB) + " import --replace " + Description("PropietH") +
                             " " + Quoted(file) + " " + Csv("PropietH");
  auto bobs_program = [&](const std::string& folder) {
    return std::make_unique<testing::RecordChild>(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid", bob, "--regid", bob, "--init-groups", ZUL_RECORD_CHILD,
                                 "share", file},
        std::vector<std::pair<std::string, std::string>>{{"ZULTMP", folder}});
  };
  auto gone = bobs_program("/srv/gone/");
  ASSERT_EQ(gone->answer(), "opened");
  auto keeper = bobs_program("/srv/t3/");
  ASSERT_EQ(keeper->answer(), "opened");
  const std::string gone_pid = std::to_string(gone->pid());
  ::kill(gone->pid(), SIGKILL);
  gone->End();

  const std::string keeper_named = "held by " + bob + " (record_child, process " +
                                   std::to_string(keeper->pid()) + ", terminal folder /srv/t3/)";
  const Outcome refused = As(alice, import);
  EXPECT_EQ(refused.code, 1) << refused.output;
  EXPECT_NE(refused.output.find(keeper_named), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("process " + gone_pid + ","), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("/srv/gone/"), std::string::npos) << refused.output;

  {
    // Bob writes what he likes over his program's record, and makes the
    // lock file huge.
    const std::string lock = file + "-lck";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int slot = -1;
    for (int s = 0; s < rm::kHolderSlots && slot < 0; ++s) {
      std::string bytes(rm::kHolderSlotBytes, '\0');
      rm::Holder h;
      if (::pread(fd, bytes.data(), bytes.size(), s * rm::kHolderSlotBytes) ==
              static_cast<ssize_t>(bytes.size()) &&
          rm::DecodeHolder(bytes, &h) && h.pid == keeper->pid()) {
        slot = s;
      }
    }
    ASSERT_GE(slot, 0) << "no record of bob's program";
    rm::Holder forged;
    forged.pid = keeper->pid();
    forged.uid = 0;
    forged.user = "root";
    forged.program = "\x1b[2J\x1b]0;owned\x07";
    forged.terminal_folder = "/srv/\x1b[31mred/";
    const std::string bytes = rm::EncodeHolder(forged);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), slot * rm::kHolderSlotBytes),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
  }
  const Outcome forged = As(alice, import);
  EXPECT_EQ(forged.code, 1) << forged.output;
  EXPECT_EQ(forged.output.find_first_of("\x1b\x07"), std::string::npos) << forged.output;
  EXPECT_NE(forged.output.find("held by " + bob + " (^[[2J^[]0;owned^G, process "),
            std::string::npos)
      << forged.output;
  EXPECT_NE(forged.output.find("terminal folder /srv/^[[31mred/"), std::string::npos)
      << forged.output;

  // Ctrl+C while the import waits: nothing changed.
  const std::string before = ReadFileBytes(file);
  const std::string out = dir_.Path("wait.out");
  WriteFileBytes(out, "");
  ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
  const std::string waiting = "waiting until the file is free";
  pid_t waiter = StartAs(alice, import + " --wait", out);
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(out).find(waiting) != std::string::npos; }))
      << ReadFileBytes(out);
  ::kill(waiter, SIGINT);
  EXPECT_EQ(ExitOf(waiter), 1);
  EXPECT_NE(ReadFileBytes(out).find("the wait was stopped; nothing was changed"), std::string::npos)
      << ReadFileBytes(out);
  EXPECT_EQ(ReadFileBytes(file), before);

  // Waited for: bob's program is named once, the import goes on once he
  // lets go, and says it waited.
  WriteFileBytes(dir_.Path("month.csv"), "Comunitat,Pis,Nom\n0001,1A,Nova\n");
  const std::string month = Quoted(ZUL_ZULDB) + " import --replace --wait " +
                            Description("PropietH") + " " + Quoted(file) + " " +
                            Quoted(dir_.Path("month.csv"));
  WriteFileBytes(out, "");
  waiter = StartAs(alice, month, out);
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(out).find(waiting) != std::string::npos; }))
      << ReadFileBytes(out);
  ::usleep(600 * 1000);  // a few more attempts, the same holder each time
  keeper->End();
  EXPECT_EQ(ExitOf(waiter), 0) << ReadFileBytes(out);
  const std::string said = ReadFileBytes(out);
  EXPECT_EQ(Occurrences(said, "held by " + bob + " ("), 1u) << said;
  EXPECT_NE(said.find("free after waiting"), std::string::npos) << said;
  const Outcome shown = Zuldb(alice, "show " + Quoted(file));
  EXPECT_NE(shown.output.find("\n1 record\n"), std::string::npos) << shown.output;
}

}  // namespace
}  // namespace zul
