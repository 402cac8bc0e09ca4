// An installation shared by an office's group, seen from a user of the
// machine outside the group (eve), as an office that keeps its owners'
// personal data expects: she can open, read or lock none of its data files,
// their lock files or the insert log, nor list the data's folder, whether
// zulinst made the installation now under root's umask 022 or mended one an
// earlier version made open to all; the members, alice and bob, still
// import into each other's files and list. And zulinst root, pointed at a
// folder of the office's that is no installation, takes nothing of its
// members' over unless told to. Users and group are made for the test and
// removed after it, so it runs as root only.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/office.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_database.h"

namespace zul {
namespace {

using testing::ErrnoAs;
using testing::Fingerprint;
using testing::Octal;
using testing::Office;
using testing::Outcome;
using testing::Outsider;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StatOf;
using testing::TempDir;
using testing::WriteFileBytes;

// The errno of opening `path` with `flags` and, once open, of holding a
// shared lock on its first byte, as a reader of a lock file would; 0 when
// both worked.
int OpenAndLock(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct flock lock = {};
  lock.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  const int locked = ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
  ::close(fd);
  return locked;
}

class GroupPrivacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyUsersCannotBeMade(); !why.empty()) GTEST_SKIP() << why;
    office_ = std::make_unique<Office>();
    ASSERT_TRUE(office_->made()) << "the users and the group could not be made";
    outsider_ = std::make_unique<Outsider>();
    ASSERT_TRUE(outsider_->made()) << "the user outside the group could not be made";
    // Everyone goes through the folders above the installation.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    root_ = dir_.Path("NURI");
  }

  // As root, under root's usual umask 022.
  Outcome AsRoot(const std::string& command) { return testing::RunAs(command); }
  // As `user`, under umask 022: nothing the programs make may count on 002.
  Outcome As(const std::string& user, const std::string& command) {
    return testing::RunAs(user, command, "022");
  }
  Outcome MakeRoot(const std::string& folder, const std::string& more = "") {
    return AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(folder) + " --group " + office_->group() +
                  " --company Nuri --print-program " + Quoted(ZUL_ZULPRINT) + more);
  }
  std::string Description(const std::string& name) const {
    return Quoted(std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + ".ini");
  }
  std::string Data(const std::string& name) const { return root_ + "/DADES/" + name + ".dat"; }

  // `user` imports the demo's `name` file, or a CSV of `user`'s own.
  void Import(const std::string& user, const std::string& name, const std::string& csv = "") {
    const Outcome imported = As(
        user, Quoted(ZUL_ZULDB) + " import --replace " + Description(name) + " " +
                  Quoted(Data(name)) + " " +
                  (csv.empty() ? Quoted(std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + ".csv")
                               : Quoted(csv)));
    ASSERT_EQ(imported.code, 0) << imported.output;
  }

  // `user`'s listing, one copy, from a terminal folder of the user's own,
  // to a text file there: it reads both data files and writes the log.
  void List(const std::string& user) {
    const std::string home = dir_.Path("home-" + user), terminal = home + "/T";
    if (!testing::FileExists(terminal)) {
      ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
      ASSERT_EQ(Shell("chown " + user + " " + Quoted(home) + " && echo done"), "done\n");
      const Outcome made = As(user, Quoted(ZUL_ZULINST) + " terminal " + Quoted(terminal) +
                                        " --root " + Quoted(root_) + " --device LLISTAT.TXT");
      ASSERT_EQ(made.code, 0) << made.output;
    }
    const Outcome listed = As(
        user, "ZULROOT=" + Quoted(root_ + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") +
                  " ZULTMP=" + Quoted(terminal + "/") + " " + Quoted(ZUL_QORVENTA) + " --batch 1");
    ASSERT_EQ(listed.code, 0) << listed.output;
    EXPECT_NE(ReadFileBytes(terminal + "/LLISTAT.TXT").find("Av. de Catalunya, 187"),
              std::string::npos)
        << user;
  }

  // The members at work: both data files imported, a listing that writes
  // the insert log, and each member importing into the other's file.
  void MembersWork() {
    const std::string alice = office_->alice(), bob = office_->bob();
    ASSERT_NO_FATAL_FAILURE(Import(alice, "FinquesH"));
    ASSERT_NO_FATAL_FAILURE(Import(bob, "PropietH"));
    ASSERT_NO_FATAL_FAILURE(List(alice));
    ASSERT_NO_FATAL_FAILURE(List(bob));
    ASSERT_TRUE(testing::FileExists(root_ + "/REGISTRE/db.log"));
  }

  // What eve may do to the installation: nothing of the data, by any way
  // an account opens, reads or locks a file, or lists a folder.
  void ExpectClosedToTheOutsider() {
    const std::string eve = outsider_->name();
    const struct {
      std::string path;
      int flags;
    } kFiles[] = {
        {Data("PropietH"), O_RDONLY},           {Data("FinquesH"), O_RDONLY},
        {Data("PropietH") + "-lck", O_RDONLY},  {Data("PropietH") + "-lck", O_RDWR},
        {root_ + "/REGISTRE/db.log", O_RDONLY}, {root_ + "/REGISTRE/db.log", O_WRONLY},
    };
    for (const auto& f : kFiles) {
      SCOPED_TRACE(f.path + ((f.flags & O_ACCMODE) == O_RDONLY ? " read" : " written"));
      ASSERT_TRUE(StatOf(f.path).exists);
      EXPECT_EQ(ErrnoAs(eve, [&] { return OpenAndLock(f.path, f.flags); }), EACCES);
    }
    for (const std::string& folder : {root_ + "/DADES", root_ + "/REGISTRE"}) {
      SCOPED_TRACE(folder);
      EXPECT_EQ(ErrnoAs(eve,
                        [&] {
                          DIR* listing = ::opendir(folder.c_str());
                          return listing == nullptr ? errno : (::closedir(listing), 0);
                        }),
                EACCES);
    }
    // Every file the programs and zulinst made in the group's folders is
    // the group's alone, whoever made it under whatever umask.
    for (const char* folder : {"/DADES", "/REGISTRE"}) {
      EXPECT_EQ(StatOf(root_ + folder).mode, 02770u) << folder;
      for (const std::string& name : Names(root_ + folder)) {
        const testing::Stat st = StatOf(root_ + folder + "/" + name);
        EXPECT_EQ(st.gid, office_->gid()) << name;
        EXPECT_EQ(st.mode, 0660u) << folder << "/" << name << " has mode " << Octal(st.mode);
      }
    }
  }

  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::unique_ptr<Outsider> outsider_;
  std::string root_;
};

// Made now by root under umask 022, worked in by members under 022: eve
// reaches none of the data, and not even the settings, forms and help
// (the root is the group's alone); the members work as before.
TEST_F(GroupPrivacyTest, AnInstallationMadeNowIsClosedToAUserOutsideTheGroup) {
  const Outcome made = MakeRoot(root_);
  ASSERT_EQ(made.code, 0) << made.output;
  ASSERT_NO_FATAL_FAILURE(MembersWork());
  ExpectClosedToTheOutsider();
  const std::string eve = outsider_->name();
  for (const char* file : {"/Nuri.ini", "/FORMS/QORVENTA.QFM", "/AJUDA/HORITZ.HLP"}) {
    EXPECT_EQ(ErrnoAs(eve, [&] { return OpenAndLock(root_ + file, O_RDONLY); }), EACCES) << file;
  }
  const testing::Stat root = StatOf(root_);
  EXPECT_EQ(root.gid, office_->gid());
  EXPECT_EQ(root.mode, 0750u) << Octal(root.mode);

  // Set up as a user of it, she is refused, with the line that lets her in.
  const std::string home = dir_.Path("home-eve");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), outsider_->uid(), static_cast<gid_t>(-1)), 0);
  ASSERT_TRUE(Office::SetHome(eve, home));
  const Outcome set_up = AsRoot(Quoted(ZUL_ZULINST) + " user " + eve + " --root " + Quoted(root_) +
                                " --terminal " + Quoted(home + "/T1"));
  EXPECT_EQ(set_up.code, 1) << set_up.output;
  EXPECT_NE(set_up.output.find("; " + eve + " is not in the group " + office_->group() +
                               ", which shares the installation: as root, usermod -aG " +
                               office_->group() + " " + eve + "\n"),
            std::string::npos)
      << set_up.output;
  EXPECT_FALSE(testing::FileExists(home + "/T1"));

  // Her listing is told that she cannot read the installation: not that it
  // is no installation, and never with a command that would change it.
  ASSERT_EQ(::mkdir((home + "/T").c_str(), 0700), 0);
  ASSERT_EQ(::chown((home + "/T").c_str(), outsider_->uid(), static_cast<gid_t>(-1)), 0);
  const Outcome listed =
      As(eve, "ZULROOT=" + Quoted(root_ + "/") + " ZULTMP=" + Quoted(home + "/T/") + " " +
                  Quoted(ZUL_QORVENTA) + " --batch 1");
  EXPECT_EQ(listed.code, 2) << listed.output;
  EXPECT_NE(listed.output.find(root_ + "/ (owner root, group " + office_->group() +
                               ", mode 0750) cannot be read by this user"),
            std::string::npos)
      << listed.output;
  EXPECT_EQ(listed.output.find("no installation"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("zulinst root"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("chmod"), std::string::npos) << listed.output;

  // The data tool tells her the same: only root may let her in, and the
  // folder is never to be given to another group.
  const Outcome shown = As(eve, Quoted(ZUL_ZULDB) + " show " + Quoted(Data("PropietH")));
  EXPECT_EQ(shown.code, 1) << shown.output;
  EXPECT_NE(shown.output.find("this user (" + eve + ") is not in its group " + office_->group() +
                              ", which keeps out whoever is not: if this user "
                              "is one of the office's, root adds it (usermod -aG " +
                              office_->group() + " " + eve + ") and it logs in again"),
            std::string::npos)
      << shown.output;
  EXPECT_EQ(shown.output.find("chgrp"), std::string::npos) << shown.output;
}

// An installation an earlier version made (the group's folders 2775, their
// files 0664, the root 0755), where eve could copy the owners' file and
// lock it: mended by zulinst root --group, each change told, she can do
// neither, and the members go on importing and listing.
TEST_F(GroupPrivacyTest, MendingAnOlderInstallationClosesItToAUserOutsideTheGroup) {
  const Outcome made = MakeRoot(root_);
  ASSERT_EQ(made.code, 0) << made.output;
  ASSERT_NO_FATAL_FAILURE(MembersWork());
  ASSERT_EQ(Shell("chmod 0755 " + Quoted(root_) + " && chmod 2775 " + Quoted(root_ + "/DADES") +
                  " " + Quoted(root_ + "/REGISTRE") + " && chmod 0664 " + Quoted(root_ + "/DADES") +
                  "/* " + Quoted(root_ + "/REGISTRE") + "/* && echo done"),
            "done\n");
  const std::string eve = outsider_->name(), owners = Data("PropietH");
  ASSERT_EQ(ErrnoAs(eve, [&] { return OpenAndLock(owners, O_RDONLY); }), 0)
      << "the older layout is not open to all";

  const Outcome mended = MakeRoot(root_);
  ASSERT_EQ(mended.code, 0) << mended.output;
  EXPECT_NE(
      mended.output.find("mended " + root_ + "/DADES: owner root, group " + office_->group() +
                         ", mode 2770 (was owner root, group " + office_->group() + ", mode 2775)"),
      std::string::npos)
      << mended.output;
  // A member's file stays the member's.
  EXPECT_NE(mended.output.find("mended " + root_ + "/REGISTRE/db.log: owner " + office_->alice() +
                               ", group " + office_->group() + ", mode 0660 (was owner " +
                               office_->alice() + ", group " + office_->group() + ", mode 0664)"),
            std::string::npos)
      << mended.output;
  ExpectClosedToTheOutsider();

  // The members' work goes on: alice imports into bob's file, bob lists.
  const std::string csv = dir_.Path("owners.csv");
  WriteFileBytes(csv, "Comunitat,Pis,Nom\n0001,1A,Nova\n");
  ASSERT_EQ(::chmod(csv.c_str(), 0644), 0);
  ASSERT_NO_FATAL_FAILURE(Import(office_->alice(), "PropietH", csv));
  ASSERT_NO_FATAL_FAILURE(Import(office_->alice(), "PropietH"));
  ASSERT_NO_FATAL_FAILURE(List(office_->bob()));
  ExpectClosedToTheOutsider();
}

// A folder the office shares that is no installation (setgid, the group's
// to write, a member's notes and a folder of another's in it, one named
// with control characters), named to zulinst root by mistake: refused,
// naming what is the members', and nothing changes, the folder's rights
// and the notes byte for byte. With --adopt, it is taken over as asked.
// An empty folder is made an installation as before.
TEST_F(GroupPrivacyTest, ZulinstRootTakesOverNoFolderOfTheMembersUnlessTold) {
  const std::string shared = dir_.Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, office_->gid()), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  const std::string notes = shared + "/notes.txt";
  const std::string planted = shared + "/x\x1b]52;c;cm0gLXJmIH4K\x07y";
  ASSERT_EQ(As(office_->alice(), "printf 'pis 3A: trucar\\n' >" + Quoted(notes)).code, 0);
  ASSERT_EQ(As(office_->bob(), "mkdir " + Quoted(planted)).code, 0);
  const std::string before = Fingerprint(shared) + Fingerprint(notes) + Fingerprint(planted);

  const Outcome refused = MakeRoot(shared);
  EXPECT_EQ(refused.code, 1) << refused.output;
  EXPECT_EQ(Fingerprint(shared) + Fingerprint(notes) + Fingerprint(planted), before);
  EXPECT_EQ(refused.output.find_first_of("\x1b\x07"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("zulinst: " + shared +
                                ": no installation made by zulinst root (no Nuri.ini of its "
                                "administrator's beside DADES and ddf), and it holds what other "
                                "users own: notes.txt (" +
                                office_->alice() + "), x^[]52;c;cm0gLXJmIH4K^Gy (" +
                                office_->bob() + ")"),
            std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("run zulinst root again with --adopt; nothing was changed\n"),
            std::string::npos)
      << refused.output;

  const Outcome adopted = MakeRoot(shared, " --adopt");
  EXPECT_EQ(adopted.code, 0) << adopted.output;
  EXPECT_TRUE(testing::FileExists(shared + "/Nuri.ini"));
  // Run again, it is an installation of zulinst's: mended as any other.
  const Outcome again = MakeRoot(shared);
  EXPECT_EQ(again.code, 0) << again.output;

  const std::string empty = dir_.Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  const Outcome into_empty = MakeRoot(empty);
  EXPECT_EQ(into_empty.code, 0) << into_empty.output;
}

}  // namespace
}  // namespace zul
