// The lock message on a real terminal: a program reading in lock mode 1 a
// record that another program holds locked shows the message on the
// terminal while it waits (not only in its screen model), and goes on with
// the record once the other program lets go.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/posix_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::RecordChild;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;

constexpr char kLockMessage[] = "FITXER BLOQUEJAT. ESPEREU UN MOMENT.";

TEST(LockWaitTmuxTest, TheLockMessageIsOnTheTerminalWhileTheProgramWaits) {
  TempDir dir;
  const std::string path = dir.Path("NUMBERS.dat");
  {
    PosixEnv env;
    RecordManager manager(env);
    testing::RecordFile file(manager);
    ASSERT_EQ(file.Create(path, testing::NumberedDefinition()), 0);
    ASSERT_EQ(file.Open(path), 0);
    for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(file.Insert(testing::Numbered(n)), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  // A second program that holds record 2's lock until it lets go.
  RecordChild holder(ZUL_RECORD_CHILD, {"lock", path, "2"});
  ASSERT_EQ(holder.answer(), "locked 0");

  // Run in the test's directory, where its window stack file goes.
  std::string said;
  const std::unique_ptr<Tmux> started =
      StartInTmux(dir, "cd '" + dir.path() + "' || exit\n",
                  "'" + std::string(ZUL_LOCK_READER) + "' '" + path + "' 2", &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;
  ASSERT_TRUE(tmux.WaitForText("READING 2")) << tmux.Capture();
  // The first wait (up to about ten seconds) shows nothing; from the second
  // attempt on the message stands on the terminal.
  ASSERT_TRUE(tmux.WaitForText(kLockMessage)) << tmux.Capture();
  // The program is still waiting: the message stays.
  ::usleep(300 * 1000);
  EXPECT_NE(tmux.Capture().find(kLockMessage), std::string::npos) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("READ 2 STATUS"), std::string::npos) << tmux.Capture();

  holder.LetGo();
  ASSERT_TRUE(tmux.WaitForText("READ 2 STATUS 0 RECORD OK")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find(kLockMessage), std::string::npos) << tmux.Capture();
  tmux.SendKeys("Enter");
}

}  // namespace
}  // namespace zul
