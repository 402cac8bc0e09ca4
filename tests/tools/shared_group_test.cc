// An installation shared by an office's group: two real users, alice and
// bob, members of one group, each with umask 002 (or 022 where a test
// says so), on an installation whose folders zulinst gave to the group.
// What one of them makes, the other can read and write: data files made
// by create, copy and repair, the log and shared-memory files a killed
// import leaves, the settings files the other rewrites, and the files the
// listing reads. The users and the group are made for the test and
// removed after it, so it runs as root only.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/office.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/user_database.h"

namespace zul {
namespace {

using testing::AdministerUsers;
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
    if (::geteuid() != 0) GTEST_SKIP() << "makes users and a group: runs as root only";
    if (Shell(
            "for p in setpriv useradd groupadd userdel groupdel; do command -v $p; done | wc -l") !=
        "5\n") {
      GTEST_SKIP() << "setpriv, useradd, groupadd, userdel or groupdel is missing";
    }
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
  Outcome AsRoot(const std::string& command) {
    int status = 0;
    const std::string output =
        Shell("sh -c " + Quoted("umask 022 && " + command) + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }
  Outcome As(const std::string& user, const std::string& command,
             const std::string& umask = "002") {
    int status = 0;
    const std::string output = Shell(Office::As(user, command, umask) + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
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

  // A file the group shares: the group's, readable and writable by it.
  void ExpectShared(const std::string& path) {
    const Stat st = StatOf(path);
    ASSERT_TRUE(st.exists) << path;
    EXPECT_EQ(st.gid, office_->gid()) << path;
    EXPECT_EQ(st.mode & 0060, 0060u) << path << " has mode " << Octal(st.mode);
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::string root_;
};

TEST_F(SharedGroupTest, ZulinstGivesTheFoldersAndFilesToTheGroup) {
  for (const char* folder : {"", "/DADES", "/ddf", "/FORMS", "/LOCALE", "/AJUDA", "/AJUDA/SPA"}) {
    const Stat st = StatOf(root_ + folder);
    EXPECT_EQ(st.gid, office_->gid()) << folder;
    EXPECT_EQ(st.mode & (S_ISGID | S_IRWXG), static_cast<mode_t>(S_ISGID | S_IRWXG))
        << folder << " has mode " << Octal(st.mode);
  }
  // Made under root's umask 022, and still writable by the group.
  ExpectShared(Data("PropietH"));
  ExpectShared(root_ + "/Nuri.ini");
  // Outcome again on an installation it made without the group, it gives it.
  TempDir other;
  ASSERT_EQ(::chmod(other.path().c_str(), 0755), 0);
  const std::string again = Quoted(ZUL_ZULINST) + " root " + Quoted(other.Path("NURI")) +
                            " --print-program " + Quoted(ZUL_ZULPRINT);
  ASSERT_EQ(AsRoot(again).code, 0);
  EXPECT_EQ(StatOf(other.Path("NURI/DADES/FinquesH.dat")).mode, 0644u);
  // A terminal folder inside it, open to all: sharing the root closes it.
  ASSERT_EQ(::mkdir(other.Path("NURI/T1").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(other.Path("NURI/T1").c_str(), 02777), 0);
  WriteFileBytes(other.Path("NURI/T1/NuriTerm.ini"), "");
  const Outcome shared = AsRoot(again + " --group " + office_->group());
  ASSERT_EQ(shared.code, 0) << shared.output;
  EXPECT_EQ(StatOf(other.Path("NURI/T1")).mode, 0700u) << Octal(StatOf(other.Path("NURI/T1")).mode);
  EXPECT_NE(shared.output.find("group " + office_->group() + ":"), std::string::npos)
      << shared.output;
  const Stat file = StatOf(other.Path("NURI/DADES/FinquesH.dat"));
  EXPECT_EQ(file.gid, office_->gid());
  EXPECT_EQ(file.mode, 0664u);
  EXPECT_EQ(AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(other.Path("NURI")) +
                   " --group no-such-group-here")
                .code,
            2);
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

// A settings file of root's, shared with the group (root:office 0660),
// rewritten by alice: she cannot give it back to root, so it becomes hers
// and she is told; its group and mode stay, so bob still reads it. One of
// a group alice is not in cannot keep its group: it is left as it was, and
// she is told why.
TEST_F(SharedGroupTest, ASettingsFileKeepsItsGroupAndModeAndTheOwnerChangeIsTold) {
  const std::string settings = root_ + "/Nuri.ini";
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
  const std::string foreign = root_ + "/Foreign.ini";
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
  EXPECT_EQ(testing::ListNames(root_).find(".tmp"), std::string::npos) << testing::ListNames(root_);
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
  const std::string terminal = root_ + "/TB";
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

// Alice's session forgot the group's umask (022): what she makes in the
// shared folders, a data file and the installation's first db.log, is the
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
  const std::string log = root_ + "/db.log", errors = dir_.Path("stderr");
  const auto list = [&](const std::string& user) {
    const std::string terminal = root_ + "/T" + user;
    if (!testing::FileExists(terminal)) {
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
// session (the variables and the group's umask) and her listing runs in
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
  // Made under her profile's umask 002: the group may write it.
  const Stat output = StatOf(terminal + "/LLISTAT.TXT");
  EXPECT_EQ(output.uid, office_->alice_uid());
  EXPECT_EQ(output.mode & 0020, 0020u) << Octal(output.mode);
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
  ASSERT_EQ(As(bob, Quoted(ZUL_ZULINI) + " set " + Quoted(root_ + "/Nuri.ini") + " Empresa Nom " +
                        Quoted("x$(id>" + pwned + ")"))
                .code,
            0);

  // Her terminal folder, made by zulinst, is hers alone: bob can put
  // nothing in it.
  const std::string terminal = root_ + "/TA";
  const Outcome made = As(alice, Quoted(ZUL_ZULINST) + " terminal " + Quoted(terminal) +
                                     " --root " + Quoted(root_) + " --device LLISTAT.TXT");
  ASSERT_EQ(made.code, 0) << made.output;
  EXPECT_NE(As(bob, "ln -s " + Quoted(bashrc) + " " + Quoted(terminal + "/zulprint.tmp")).code, 0);
  // Links in the shared root, where the listing writes its log, and where
  // an output named there would go.
  for (const char* name : {"db.log", "LLISTAT.TXT", "LLISTAT.TXT.zulprint~"}) {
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
    // The output named in the shared root, where bob's links wait.
    const std::unique_ptr<Tmux> started = start(root_ + "/LLISTAT.TXT");
    ASSERT_TRUE(started) << said;
    ASSERT_NO_FATAL_FAILURE(ListToTheSavedFile(*started));
  }
  EXPECT_TRUE(ReadFileBytes(bashrc) == "alias ll='ls -l'\n") << "her .bashrc was written";

  // A terminal folder the group may write, as one made by hand might be:
  // bob plants his links in it and names her .bashrc as her device, and
  // neither her listing nor her print program starts there.
  ASSERT_EQ(As(alice, "chmod 2775 " + Quoted(terminal)).code, 0);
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
