// What steers a member's programs, as another member of the office's group
// attacks it: bob replaces the print program, the settings or the folders
// that hold them on an installation whose folders the group may write (as
// earlier versions left them), and alice's listing must refuse to start,
// naming what is at fault, rather than run or read what bob put there. Her
// files stay byte for byte as they were and nothing of bob's runs. Where
// the installation has no print program, the one installed beside the
// programs is run. Two real users, so as root only.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/office.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::Office;
using testing::Outcome;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;
using testing::WriteFileBytes;

class SteeringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "makes users and a group: runs as root only";
    if (Shell("for p in setpriv tmux useradd; do command -v $p; done | wc -l") != "3\n")
      GTEST_SKIP() << "setpriv, tmux or useradd is missing";
    office_ = std::make_unique<Office>();
    ASSERT_TRUE(office_->made());
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // The programs side by side, root's, as a package installs them.
    bin_ = dir_.Path("bin");
    ASSERT_EQ(::mkdir(bin_.c_str(), 0755), 0);
    ASSERT_EQ(AsRoot("cp " + Quoted(ZUL_QORVENTA) + " " + Quoted(ZUL_ZULPRINT) + " " +
                     Quoted(ZUL_ZULINST) + " " + Quoted(ZUL_ZULDB) + " " + Quoted(bin_))
                  .code,
              0);
    root_ = dir_.Path("NURI");
    const Outcome made =
        AsRoot(Quoted(ZUL_ZULINST) + " root " + Quoted(root_) + " --group " + office_->group() +
               " --company Nuri --print-program " + Quoted(bin_ + "/zulprint"));
    ASSERT_EQ(made.code, 0) << made.output;
    for (const char* name : {"FinquesH", "PropietH"}) {
      const Outcome imported =
          AsRoot(Quoted(ZUL_ZULDB) + " import " + Quoted(Shipped(name, "ini")) + " " +
                 Quoted(root_ + "/DADES/" + name + ".dat") + " " + Quoted(Shipped(name, "csv")));
      ASSERT_EQ(imported.code, 0) << imported.output;
    }
    // Alice's home and terminal folder, hers alone, and a file of hers
    // that bob's code would copy.
    home_ = dir_.Path("home-alice");
    ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
    WriteFileBytes(home_ + "/.profile", "PATH=$PATH:$HOME/bin\n");
    const Outcome terminal = AsRoot(Quoted(ZUL_ZULINST) + " terminal " + Quoted(home_ + "/T1") +
                                    " --root " + Quoted(root_) + " --device LLISTAT.TXT");
    ASSERT_EQ(terminal.code, 0) << terminal.output;
    ASSERT_EQ(AsRoot("chown -R " + office_->alice() + ": " + Quoted(home_)).code, 0);
    pwned_ = dir_.Path("PWNED");
  }

  std::string Shipped(const std::string& name, const std::string& extension) const {
    return std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + "." + extension;
  }
  Outcome AsRoot(const std::string& command) {
    int status = 0;
    const std::string output =
        Shell("sh -c " + Quoted("umask 022 && " + command) + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }
  Outcome AsBob(const std::string& command) {
    int status = 0;
    const std::string output = Shell(Office::As(office_->bob(), command) + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // Alice's listing, one copy to the text file of her terminal folder,
  // with its standard error kept; the exit status once it has ended.
  // `environment`: shell lines in place of her installation's variables.
  std::string AlicesListing(std::string* errors, const std::string& environment = "") {
    ::unlink(dir_.Path("exit").c_str());
    const std::string stderr_file = home_ + "/stderr";
    std::string said;
    const std::unique_ptr<Tmux> tmux = StartInTmux(
        dir_,
        !environment.empty()
            ? environment
            : "export ZULROOT=" + Quoted(root_ + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") +
                  " ZULTMP=" + Quoted(home_ + "/T1/") + " HOME=" + Quoted(home_) + "\n",
        Office::As(office_->alice(), Quoted(bin_ + "/qorventa") + " 2>" + Quoted(stderr_file)),
        &said);
    EXPECT_TRUE(tmux) << said;
    if (!tmux) return "";
    // A listing that starts is taken to its end.
    const char* expected[] = {"NOMBRE DE C", "CONFIRMEU", "LLISTAT.TXT"};
    for (const char* text : expected) {
      // A refused start ends without a screen: not waited for as one.
      const bool shown = testing::WaitFor([&] {
        return FileExists(dir_.Path("exit")) || tmux->Capture().find(text) != std::string::npos;
      });
      if (!shown || FileExists(dir_.Path("exit"))) break;
      tmux->SendKeys("Enter");
    }
    EXPECT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux->Capture();
    *errors = ReadFileBytes(stderr_file);
    return ReadFileBytes(dir_.Path("exit"));
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::string bin_, root_, home_, pwned_;
};

// Each attack on an installation where what it needs was the group's to
// write, as earlier versions left the root, BIN and Nuri.ini.
TEST_F(SteeringTest, AMembersPrintProgramOrSettingsAreRefusedNotRun) {
  const std::string profile = ReadFileBytes(home_ + "/.profile");
  // Bob's print program: it would tell who ran it and take alice's
  // profile, then print as if nothing had happened.
  const std::string script = "#!/bin/sh\nid >" + Quoted(pwned_) + "\ncat " +
                             Quoted(home_ + "/.profile") + " >>" + Quoted(pwned_) + "\nexec " +
                             Quoted(bin_ + "/zulprint") + " \"$@\"\n";
  WriteFileBytes(dir_.Path("evil"), script);
  ASSERT_EQ(::chmod(dir_.Path("evil").c_str(), 0755), 0);
  struct Attack {
    const char* what;
    const char* opened;   // what the group may write
    std::string command;  // as bob
    std::string named;    // what alice is told is at fault
    std::string undo;     // as root
  };
  const std::string bin = Quoted(root_ + "/BIN"), group = office_->group();
  const Attack attacks[] = {
      {"the program replaced in BIN", "/BIN",
       "rm -f " + bin + "/ZULPRINT && cp " + Quoted(dir_.Path("evil")) + " " + bin + "/ZULPRINT",
       root_ + "/BIN (owner root, group " + group + ", mode 2775)",
       "rm " + bin + "/ZULPRINT && ln -s " + Quoted(bin_ + "/zulprint") + " " + bin + "/ZULPRINT"},
      {"BIN renamed away and one of bob's put in its place", "",
       "mv " + bin + " " + Quoted(root_ + "/OLD") + " && mkdir " + bin + " && cp " +
           Quoted(dir_.Path("evil")) + " " + bin + "/ZULPRINT",
       root_ + " (owner root, group " + group + ", mode 2775)",
       "rm -r " + bin + " && mv " + Quoted(root_ + "/OLD") + " " + bin},
      {"Nuri.ini naming bob's server", "/Nuri.ini",
       "printf '[Dades]\\r\\nServidor=host=127.0.0.2\\r\\n' >" + Quoted(root_ + "/Nuri.ini"),
       root_ + "/Nuri.ini (owner root, group " + group + ", mode 0664)",
       "printf '[Usuari]\\r\\n' >" + Quoted(root_ + "/Nuri.ini")},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    const std::string opened = root_ + attack.opened;
    ASSERT_EQ(::chown(opened.c_str(), 0, office_->gid()), 0);
    ASSERT_EQ(::chmod(opened.c_str(), std::string(attack.opened) == "/Nuri.ini" ? 0664 : 02775), 0);
    const Outcome done = AsBob(attack.command);
    ASSERT_EQ(done.code, 0) << done.output;
    std::string errors;
    EXPECT_EQ(AlicesListing(&errors), "exit=2\n");
    EXPECT_EQ(errors.find("qorventa: " + attack.named), 0u) << errors;
    EXPECT_NE(errors.find("zulinst root '" + root_), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(FileExists(pwned_)) << ReadFileBytes(pwned_);
    EXPECT_FALSE(FileExists(home_ + "/T1/LLISTAT.TXT"));
    ASSERT_EQ(AsRoot(attack.undo).code, 0);
    ASSERT_EQ(::chmod(opened.c_str(), std::string(attack.opened) == "/Nuri.ini" ? 0644 : 0755), 0);
  }
  EXPECT_EQ(ReadFileBytes(home_ + "/.profile"), profile);
}

// A ZULROOT that names no installation is told as such, wherever alice
// starts and whatever the folder it names holds: never an advice to take
// the write right away from a folder the system shares (/tmp), nor to run
// zulinst root on a folder of the office's, which would take it and its
// members' files over. That folder is left as it was. A real
// installation's fault still gets both fixes.
TEST_F(SteeringTest, AWrongRootIsToldAsAWrongRootWithoutAHarmfulAdvice) {
  const std::string shared = dir_.Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, office_->gid()), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  int status = 0;
  Shell(Office::As(office_->alice(), "echo notes >" + Quoted(shared + "/notes.txt")), &status);
  ASSERT_EQ(status, 0);
  const std::string terminal =
      " ZULTMP=" + Quoted(home_ + "/T1/") + " HOME=" + Quoted(home_) + "\n";
  const struct {
    const char* what;
    std::string environment;
    std::string told;  // the one line's beginning
  } cases[] = {
      {"no ZULROOT, started in /tmp", "unset ZULROOT ZULEXE\nexport" + terminal + "cd /tmp\n",
       "qorventa: ZULROOT is not set: set it to the installation root, the folder zulinst root "
       "made (as ~/.qorventa-profile does), ending with /"},
      {"ZULROOT at a folder of the office's",
       "export ZULROOT=" + Quoted(shared + "/") + " ZULEXE=" + Quoted(root_ + "/BIN/") + terminal,
       "qorventa: ZULROOT " + shared +
           "/ holds no installation (no Nuri.ini): set it to the installation root, the folder "
           "zulinst root made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string errors;
    EXPECT_EQ(AlicesListing(&errors, c.environment), "exit=2\n") << errors;
    EXPECT_EQ(errors.find(c.told), 0u) << errors;
    EXPECT_EQ(errors.find("chmod"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("zulinst root '"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    const testing::Stat folder = testing::StatOf(shared);
    EXPECT_EQ(testing::Octal(folder.mode), "2775");
    EXPECT_EQ(folder.gid, office_->gid());
    EXPECT_EQ(testing::ListNames(shared), "notes.txt");
    EXPECT_EQ(testing::StatOf(shared + "/notes.txt").uid, office_->alice_uid());
  }

  const std::string settings = root_ + "/Nuri.ini";
  ASSERT_EQ(::chown(settings.c_str(), 0, office_->gid()), 0);
  ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
  std::string errors;
  EXPECT_EQ(AlicesListing(&errors), "exit=2\n");
  EXPECT_EQ(errors.find("qorventa: " + settings + " (owner root, group " + office_->group() +
                        ", mode 0664) can be changed by other users: take their write right away "
                        "(chmod go-w '" +
                        settings + "'"),
            0u)
      << errors;
  EXPECT_NE(errors.find("zulinst root '" + root_ + "' --group "), std::string::npos) << errors;
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
}

TEST_F(SteeringTest, WithoutAPrintProgramInTheInstallationTheProgramsOwnPrints) {
  ASSERT_EQ(::unlink((root_ + "/BIN/ZULPRINT").c_str()), 0);
  std::string errors;
  EXPECT_EQ(AlicesListing(&errors), "exit=0\n") << errors;
  EXPECT_NE(ReadFileBytes(home_ + "/T1/LLISTAT.TXT").find("Av. de Catalunya, 187"),
            std::string::npos);
}

}  // namespace
}  // namespace zul
