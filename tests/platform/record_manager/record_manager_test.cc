// The record manager engine on real files: definitions, key order,
// positioning, lengths, damaged files, locks between open files, and
// transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/posix_env.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/engine_fixture.h"
#include "tests/platform/record_manager/people.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::People;
using testing::Person;
using testing::ReadFileBytes;
using testing::RecordFile;
using testing::Storage;
using testing::TempDir;
using testing::TestServer;
using testing::U16;
using testing::UpperTable;
using testing::WriteFileBytes;

// The engine over one storage, with the people file.
class PeopleFixture : public testing::EngineFixture {
 protected:
  explicit PeopleFixture(Storage storage) : EngineFixture(storage) {}

  void MakePeople(const std::vector<std::pair<uint16_t, std::string>>& people) {
    ASSERT_EQ(file_.Create("PEOPLE.DAT", People()), 0);
    ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
    for (const auto& [number, name] : people) ASSERT_EQ(file_.Insert(Person(number, name)), 0);
  }

  // Walks key `k` with Get First + Get Next (or Last + Previous) and gives
  // the records' numbers in order.
  std::vector<int> Walk(int8_t k, bool forward = true) {
    std::vector<int> numbers;
    std::string key, record;
    int16_t op = forward ? rm::kGetFirst : rm::kGetLast;
    while (file_.Op(op, k, &key, &record) == 0) {
      numbers.push_back(static_cast<unsigned char>(record[0]) |
                        static_cast<unsigned char>(record[1]) << 8);
      op = forward ? rm::kGetNext : rm::kGetPrevious;
    }
    return numbers;
  }

  // Changes the people file behind the engine's back, as damage or another
  // program would: `local` on its SQLite database, `server` in the schema.
  void Sql(const std::string& local, const std::string& server) {
    if (storage_ == Storage::kServer) {
      ASSERT_FALSE(server_.Query(server).starts_with("ERROR")) << server;
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path("PEOPLE.DAT").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, local.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << local;
    sqlite3_close(db);
  }
};

// What only local files do.
class RecordManagerTest : public ::testing::Test, public PeopleFixture {
 protected:
  RecordManagerTest() : PeopleFixture(Storage::kLocal) {}
};

// What every storage does alike.
class BothStoragesTest : public ::testing::TestWithParam<Storage>, public PeopleFixture {
 protected:
  BothStoragesTest() : PeopleFixture(GetParam()) {}
  void SetUp() override {
    if (storage_ == Storage::kServer) ZUL_REQUIRE_SERVER(server_);
  }
};

INSTANTIATE_TEST_SUITE_P(Storages, BothStoragesTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_P(BothStoragesTest, StatAnswersTheCreationBufferAndCreateRefusesAnExistingFile) {
  ASSERT_EQ(file_.Create("PEOPLE.DAT", People()), 0);
  EXPECT_EQ(file_.Create("PEOPLE.DAT", People()), rm::kFileExists);
  EXPECT_EQ(file_.Create("OTHER.DAT", Definition(20, {})), rm::kInvalidDefinition);
  EXPECT_FALSE(testing::FileExists(dir_.Path("OTHER.DAT")));
  EXPECT_EQ(file_.Open("MISSING.DAT"), rm::kFileNotFound);
  ASSERT_EQ(file_.Open("people.dat"), 0);  // suite paths resolve without regard to case
  std::string answer;
  ASSERT_EQ(file_.Stat(&answer), 0);
  EXPECT_EQ(answer, People());
  EXPECT_EQ(testing::ListNames(dir_.path()).find(".new"), std::string::npos);
}

// Runs `steps` in a child process whose working directory is `dir`, with
// the real Env, so that relative names reach the storage relative, as they
// do in the program; the statuses they answer, separated by spaces.
std::string StatusesIn(const std::string& dir,
                       const std::function<std::vector<int16_t>(RecordManager&)>& steps) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string text = "no working directory";
    if (::chdir(dir.c_str()) == 0) {
      PosixEnv env;
      RecordManager manager(env);
      text.clear();
      for (const int16_t status : steps(manager))
        text += (text.empty() ? "" : " ") + std::to_string(status);
    }
    if (::write(out[1], text.data(), text.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return text;
}

// Every file and folder under `dir`, relative to it.
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return names;
}

// Data file names as the program hands them over: the file is made, found,
// repaired and copied under its own name whatever the name looks like, and
// a name that cannot be used answers why, leaving nothing behind.
TEST(DataFileNamesTest, EachNameReachesItsOwnFileOrAnswersWhyNot) {
  const std::string long_folder(200, 'd');
  const std::string deep = long_folder + "/" + long_folder + "/" + long_folder;
  std::string beyond_path_max = "@/";
  while (beyond_path_max.size() <= PATH_MAX) beyond_path_max += long_folder + "/";
  const std::string longest_kept(223, 'k');
  // Code page 850 letters take two bytes each on the host.
  const std::string accented(128, '\x85');
  const struct {
    const char* what;
    std::string path;  // "@" stands for the case's folder
    std::string copy;
    std::vector<std::string> folders;  // made beforehand, in order
    std::vector<std::string> files;    // plain files made beforehand
    std::string run_in;                // the working directory, under the case's folder
    std::string statuses;              // Create, Open, Repair, Copy
    std::set<std::string> made;        // what is new in the folder afterwards
  } cases[] = {
      // clang-format off
      {"a relative name that looks like a URI", "file:x.dat", "file:y.dat", {}, {}, "",
       "0 0 0 0", {"file:x.dat", "file:x.dat-lck", "file:y.dat", "file:y.dat-lck"}},
      {"a relative folder that looks like a URI", "file:root/x.dat", "file:root/y.dat",
       {"file:root"}, {}, "",
       "0 0 0 0", {"file:root/x.dat", "file:root/x.dat-lck", "file:root/y.dat",
                   "file:root/y.dat-lck"}},
      {"an absolute name that looks like a URI", "@/file:x.dat", "@/file:y.dat", {}, {}, "",
       "0 0 0 0", {"file:x.dat", "file:x.dat-lck", "file:y.dat", "file:y.dat-lck"}},
      {"the longest name kept", longest_kept, "y.dat", {}, {}, "",
       "0 0 0 0", {longest_kept, longest_kept + "-lck", "y.dat", "y.dat-lck"}},
      {"a missing folder", "NOFOLDER/x.dat", "y.dat", {}, {}, "",
       "35 35 35 35", {}},
      {"a missing folder, absolute", "@/NOFOLDER/x.dat", "y.dat", {}, {}, "",
       "35 35 35 35", {}},
      {"a folder that is a file", "x.dat/y.dat", "y.dat", {}, {"x.dat"}, "",
       "35 35 35 35", {}},
      {"a component over the file system's limit", accented, "y.dat", {}, {}, "",
       "11 11 11 11", {}},
      {"a name without room for the repair's files", std::string(240, 'x'), "y.dat", {}, {}, "",
       "11 11 11 11", {}},
      {"a copy over the file system's path limit", "x.dat", beyond_path_max + "y.dat", {}, {}, "",
       "0 0 0 11", {"x.dat", "x.dat-lck"}},
      {"an absolute path longer than the storage takes", "x.dat", "y.dat",
       {long_folder, long_folder + "/" + long_folder, deep}, {}, deep,
       "11 11 11 11", {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const std::string& folder : c.folders) ::mkdir(dir.Path(folder).c_str(), 0777);
    for (const std::string& file : c.files) WriteFileBytes(dir.Path(file), "plain text\r\n");
    auto resolve = [&dir](std::string path) {
      if (path.starts_with("@")) path.replace(0, 1, dir.path());
      return path;
    };
    const std::string path = resolve(c.path);
    const std::string copy = resolve(c.copy);
    const std::set<std::string> before = Tree(dir.path());
    const std::string statuses = StatusesIn(dir.Path(c.run_in), [&](RecordManager& manager) {
      RecordFile file(manager);
      std::vector<int16_t> answers = {file.Create(path, People()), file.Open(path)};
      if (answers.back() == 0) {
        file.Insert(Person(1, "a"));
        file.Close();
      }
      std::string report;
      int64_t records = 0;
      answers.push_back(manager.RepairFile(path, &report));
      answers.push_back(manager.CopyFile(path, copy, &records));
      return answers;
    });
    EXPECT_EQ(statuses, c.statuses) << c.what;
    std::set<std::string> made;
    for (const std::string& name : Tree(dir.path())) {
      if (!before.contains(name)) made.insert(name);
    }
    EXPECT_EQ(made, c.made) << c.what;
  }
}

// A name longer than the server's tables allow answers 11, as locally,
// before the server is asked (here it cannot be reached: a name that fits
// answers 91).
TEST(DataFileNamesTest, AServerNameBeyondItsLimitAnswers11) {
  TempDir dir;
  TestEnv env(dir.path());
  StorageSettings settings;
  settings.server = "host=" + dir.Path("no-server");
  settings.root = dir.path();
  RecordManager manager(env, settings);
  RecordFile file(manager);
  const struct {
    std::string path;
    int16_t status;
  } cases[] = {
      {"server:" + std::string(63, 'a'), rm::kServerUnavailable},
      {"server:" + std::string(64, 'a'), rm::kInvalidFileName},
      {"DADES\\" + std::string(57, 'a'), rm::kServerUnavailable},  // "dades/" and 57
      {"DADES\\" + std::string(58, 'a') + ".DAT", rm::kInvalidFileName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file.Create(c.path, People()), c.status) << c.path;
    EXPECT_EQ(file.Open(c.path), c.status) << c.path;
  }
}

TEST_F(RecordManagerTest, ANewFileIsNeverPairedWithAStaleWriteAheadLog) {
  // A file still in use has its latest records in its write-ahead log; the
  // log is copied next to the name of a file about to be created, as a file
  // deleted while in use (or a crash) leaves it.
  MakePeople({{1, "a"}, {2, "b"}, {3, "c"}});
  const std::string log = ReadFileBytes(dir_.Path("PEOPLE.DAT-wal"));
  ASSERT_GT(log.size(), 0u);
  WriteFileBytes(dir_.Path("NEW.DAT-wal"), log);
  RecordFile fresh(manager_);
  ASSERT_EQ(fresh.Create("NEW.DAT", People()), 0);
  ASSERT_EQ(fresh.Open("NEW.DAT"), 0);
  std::string key, record;
  EXPECT_EQ(fresh.Op(rm::kGetFirst, 0, &key, &record), rm::kEndOfFile);
  ASSERT_EQ(fresh.Insert(Person(7, "g")), 0);
  EXPECT_EQ(fresh.Op(rm::kGetFirst, 0, &key, &record), 0);
  EXPECT_EQ(record, Person(7, "g"));
}

// Users sharing the files through a group set umask 002: every file the
// engine makes (the data file, its write-ahead log and shared memory, its
// lock file) takes the umask's rights, as the suite's other files do.
TEST_F(RecordManagerTest, EveryFileOfADataFileFollowsTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {002, 0664}, {027, 0640}};
  for (const auto& c : cases) {
    const std::string name = "U" + std::to_string(c.umask) + ".DAT";
    SCOPED_TRACE(name);
    const mode_t previous = ::umask(c.umask);
    RecordFile made(manager_);
    const bool created = made.Create(name, People()) == 0 && made.Open(name) == 0 &&
                         made.Insert(Person(1, "a")) == 0;
    ::umask(previous);
    ASSERT_TRUE(created);
    for (const char* suffix : {"", "-wal", "-shm", "-lck"}) {
      struct stat st;
      ASSERT_EQ(::stat(dir_.Path(name + suffix).c_str(), &st), 0) << suffix;
      EXPECT_EQ(st.st_mode & 0777, c.mode) << suffix;
    }
  }
}

TEST_P(BothStoragesTest, KeysOrderBinaryNumbersCollatedTextAndSegmentsDuplicatesInInsertionOrder) {
  MakePeople(
      {{256, "berta"}, {1, "Anna"}, {65535, "carles"}, {2, "anna"}, {300, "ANNA"}, {3, "Bernat"}});
  EXPECT_EQ(Walk(0), (std::vector<int>{1, 2, 3, 256, 300, 65535}));
  EXPECT_EQ(Walk(0, false), (std::vector<int>{65535, 300, 256, 3, 2, 1}));
  // Case folded by the table; equal names in the order they were inserted.
  EXPECT_EQ(Walk(1), (std::vector<int>{1, 2, 300, 3, 256, 65535}));
  EXPECT_EQ(Walk(1, false), (std::vector<int>{65535, 256, 3, 300, 2, 1}));
  // Segment 1 is plain bytes ("AN" < "An" < "Be" < "an" < "be" < "ca"), segment 2 numeric.
  EXPECT_EQ(Walk(2), (std::vector<int>{300, 1, 3, 2, 256, 65535}));

  EXPECT_EQ(file_.Insert(Person(2, "other")), rm::kDuplicateKey);
  EXPECT_EQ(Walk(0).size(), 6u) << "a refused insert leaves nothing behind";
}

TEST_P(BothStoragesTest, ReadsByKeyValueAndMovesAroundTheCurrentRecord) {
  MakePeople({{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}});
  const struct {
    int16_t op;
    uint16_t value;
    int16_t status;
    int found;
  } cases[] = {
      {rm::kGetEqual, 20, 0, 20},
      {rm::kGetEqual, 25, rm::kKeyNotFound, 0},
      {rm::kGetGreaterOrEqual, 20, 0, 20},
      {rm::kGetGreaterOrEqual, 21, 0, 30},
      {rm::kGetGreater, 20, 0, 30},
      {rm::kGetGreater, 40, rm::kEndOfFile, 0},
      {rm::kGetLessOrEqual, 20, 0, 20},
      {rm::kGetLessOrEqual, 19, 0, 10},
      {rm::kGetLess, 20, 0, 10},
      {rm::kGetLess, 10, rm::kEndOfFile, 0},
      {rm::kGetGreaterOrEqual, 41, rm::kEndOfFile, 0},
  };
  for (const auto& c : cases) {
    std::string key = U16(c.value), record;
    EXPECT_EQ(file_.Op(c.op, 0, &key, &record), c.status) << c.op << " " << c.value;
    if (c.status == 0) {
      EXPECT_EQ(key, U16(c.found)) << "the key buffer answers the record's key";
      EXPECT_EQ(record, Person(c.found, std::string(1, static_cast<char>('a' + c.found / 10 - 1))));
    }
  }
  // From 20: next is 30, and along key 1 the same record continues the walk.
  std::string key = U16(20), record;
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  key.assign(8, '\0');
  ASSERT_EQ(file_.Op(rm::kGetNext, 1, &key, &record), 0);
  EXPECT_EQ(record.substr(0, 2), U16(30));
  // Get Position and Get Direct.
  std::string position;
  key = U16(0);
  ASSERT_EQ(file_.Op(rm::kGetPosition, 0, &key, &position), 0);
  ASSERT_EQ(position.size(), 4u);
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  std::string direct = position;
  ASSERT_EQ(file_.Op(rm::kGetDirect, 0, &key, &direct), 0);
  EXPECT_EQ(direct.substr(0, 2), U16(30));
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(record.substr(0, 2), U16(40)) << "Get Direct makes its record the current one";
  direct = std::string("\x77\x00\x00\x00", 4);
  EXPECT_EQ(file_.Op(rm::kGetDirect, 0, &key, &direct), rm::kInvalidPosition);
}

TEST_P(BothStoragesTest, AfterADeleteNextAndPreviousGiveTheNeighboursAndPositionsAreNotReused) {
  MakePeople({{10, "a"}, {20, "b"}, {30, "c"}});
  std::string key = U16(30), record, position;
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(file_.Op(rm::kGetPosition, 0, &key, &position), 0);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);
  EXPECT_EQ(file_.Simple(rm::kDelete), rm::kNoCurrentRecord);
  ASSERT_EQ(file_.Insert(Person(30, "c")), 0);
  std::string new_position;
  ASSERT_EQ(file_.Op(rm::kGetPosition, 0, &key, &new_position), 0);
  EXPECT_NE(new_position, position) << "the deleted record's position is never given again";

  key = U16(20);
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(record.substr(0, 2), U16(30));
  key = U16(20);
  EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), rm::kKeyNotFound);
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);
  ASSERT_EQ(file_.Op(rm::kGetPrevious, 0, &key, &record), rm::kEndOfFile);
  // Emptying a file the way the listing does: delete, then Get Next.
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  int deleted = 0;
  do {
    ASSERT_EQ(file_.Simple(rm::kDelete), 0);
    ++deleted;
  } while (file_.Op(rm::kGetNext, 0, &key, &record) == 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(Walk(0).empty());
}

TEST_P(BothStoragesTest, AWalkSeesItsOwnChangesAtOnceAndOthersOnceItsReadAheadIsStale) {
  MakePeople({{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}, {50, "e"}});
  std::string key, record;
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);  // 20, and 30 to 50 read ahead
  ASSERT_EQ(file_.Insert(Person(35, "own")), 0);           // current: 35
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);  // 40, and 50 read ahead
  EXPECT_EQ(record.substr(0, 2), U16(40)) << "the walk goes on from the inserted record";

  RecordManager other_program(env_, Settings());
  RecordFile other(other_program);
  ASSERT_EQ(other.Open("PEOPLE.DAT"), 0);
  std::string other_key = U16(50), other_record;
  ASSERT_EQ(other.Op(rm::kGetEqual, 0, &other_key, &other_record), 0);
  ASSERT_EQ(other.Simple(rm::kDelete), 0);
  ASSERT_EQ(other.Insert(Person(45, "theirs")), 0);
  env_.AdvanceClock(rm::kReadAheadMillis);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(record.substr(0, 2), U16(45));
  EXPECT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), rm::kEndOfFile);
  EXPECT_EQ(Walk(0, false), (std::vector<int>{45, 40, 35, 30, 20, 10}));
}

TEST_P(BothStoragesTest, LengthsAndArgumentsOutsideTheirLimitsAnswerAStatus) {
  MakePeople({{10, "a"}});
  std::string key = U16(10), record;
  // A short data buffer: the record is cut, and 22 says so.
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record, 5), rm::kDataBufferTooShort);
  EXPECT_EQ(record, Person(10, "a").substr(0, 5));
  EXPECT_EQ(file_.Insert(Person(11, "b").substr(0, 15)), rm::kInvalidRecordLength);
  EXPECT_EQ(file_.Op(rm::kGetEqual, 3, &key, &record), rm::kInvalidKeyNumber);
  EXPECT_EQ(file_.Op(rm::kGetEqual, -1, &key, &record), rm::kInvalidKeyNumber);
  EXPECT_EQ(file_.Simple(99), rm::kInvalidOperation);
  EXPECT_EQ(file_.Simple(rm::kInsert + rm::kSingleRecordLock), rm::kInvalidOperation);

  std::string data(10, '\0'), small_key(1, '\0');
  uint32_t length = 11;
  EXPECT_EQ(file_.Call(rm::kGetFirst, data, &length, small_key, 1, 0), rm::kLengthBeyondBuffer);
  length = 10;
  EXPECT_EQ(file_.Call(rm::kGetFirst, data, &length, small_key, 2, 0), rm::kLengthBeyondBuffer);
  EXPECT_EQ(file_.Call(rm::kGetFirst, data, &length, small_key, 1, 0), rm::kKeyBufferTooShort);
  EXPECT_EQ(data, std::string(10, '\0')) << "nothing was read";

  // Update keeps key 0, which may not change; key 1 may.
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  std::string changed = Person(10, "zed");
  EXPECT_EQ(file_.Op(rm::kUpdate, 0, &key, &changed), 0);
  changed = Person(12, "zed");
  EXPECT_EQ(file_.Op(rm::kUpdate, 0, &key, &changed), rm::kKeyNotModifiable);
  EXPECT_EQ(Walk(1), (std::vector<int>{10}));

  RecordFile closed(manager_);
  EXPECT_EQ(closed.Simple(rm::kGetFirst), rm::kFileNotOpen);
  ASSERT_EQ(file_.Close(), 0);
  EXPECT_EQ(file_.Simple(rm::kGetFirst), rm::kFileNotOpen);
}

// The installers read one report whichever storage keeps the file: a
// repair says the same, word for word, of the same file.
TEST_P(BothStoragesTest, ARepairReportsInTheSameWordsWhicheverStorageKeepsTheFile) {
  MakePeople({{1, "a"}});
  ASSERT_EQ(file_.Close(), 0);
  std::string report;
  EXPECT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), 0);
  EXPECT_EQ(report, "1 record, every index rebuilt\n");

  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  ASSERT_EQ(file_.Insert(Person(2, "b")), 0);
  ASSERT_EQ(file_.Insert(Person(3, "c")), 0);
  ASSERT_EQ(file_.Close(), 0);
  report.clear();
  EXPECT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), 0);
  EXPECT_EQ(report, "3 records, every index rebuilt\n");

  Sql("UPDATE records SET data = substr(data, 1, 9) WHERE pos = 2",
      "UPDATE people SET data = substring(data from 1 for 9) WHERE pos = 2");
  report.clear();
  EXPECT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), rm::kIoError);
  EXPECT_EQ(report,
            "record at position 2: damaged itself, the indexes cannot be rebuilt from it\n");
}

TEST_F(RecordManagerTest, FilesThatAreNotOursOrDamagedAreRefusedAndLeftAsTheyWere) {
  // A data file with enough records to span many pages, then cut in half.
  {
    RecordFile maker(manager_);
    ASSERT_EQ(maker.Create("FULL.DAT", People()), 0);
    ASSERT_EQ(maker.Open("FULL.DAT"), 0);
    for (uint16_t i = 0; i < 700; ++i)
      ASSERT_EQ(maker.Insert(Person(i, "n" + std::to_string(i))), 0);
    ASSERT_EQ(maker.Close(), 0);
  }
  const std::string full = ReadFileBytes(dir_.Path("FULL.DAT"));
  ASSERT_GT(full.size(), 20000u);
  WriteFileBytes(dir_.Path("HALF.DAT"), full.substr(0, full.size() / 2));
  std::string noise(5000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  WriteFileBytes(dir_.Path("NOISE.DAT"), noise);
  WriteFileBytes(dir_.Path("EMPTY.DAT"), "");
  WriteFileBytes(dir_.Path("TEXT.DAT"), "SQLite format 3 but not really\n");
  sqlite3* foreign = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("FOREIGN.DAT").c_str(), &foreign), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(foreign, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(foreign);
  ::mkdir(dir_.Path("DIR.DAT").c_str(), 0777);

  const struct {
    const char* name;
    int16_t status;
  } cases[] = {{"HALF.DAT", rm::kIoError},         {"NOISE.DAT", rm::kNotADataFile},
               {"EMPTY.DAT", rm::kNotADataFile},   {"TEXT.DAT", rm::kNotADataFile},
               {"FOREIGN.DAT", rm::kNotADataFile}, {"DIR.DAT", rm::kNotADataFile}};
  for (const auto& c : cases) {
    const std::string before = ReadFileBytes(dir_.Path(c.name));
    RecordFile file(manager_);
    EXPECT_EQ(file.Open(c.name), c.status) << c.name;
    EXPECT_EQ(ReadFileBytes(dir_.Path(c.name)), before) << c.name;
  }
}

TEST_F(RecordManagerTest, DamageInsideOurOwnFilesAnswersAStatusAtTheDamage) {
  MakePeople({{1, "a"}, {2, "b"}});
  ASSERT_EQ(file_.Close(), 0);
  auto edit = [&](const std::string& name, const char* sql) {
    testing::WriteFileBytes(dir_.Path(name), ReadFileBytes(dir_.Path("PEOPLE.DAT")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path(name).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  edit("BADDEF.DAT", "UPDATE meta SET value = x'0100' WHERE name = 'definition'");
  edit("FORMAT.DAT", "UPDATE meta SET value = 7 WHERE name = 'format'");
  edit("NOKEYS.DAT", "DROP INDEX key2; ALTER TABLE records DROP COLUMN k2");
  edit("SHORT.DAT", "UPDATE records SET data = x'0200' WHERE pos = 2");
  RecordFile file(manager_);
  EXPECT_EQ(file.Open("BADDEF.DAT"), rm::kIoError);
  EXPECT_EQ(file.Open("FORMAT.DAT"), rm::kNotADataFile);
  EXPECT_EQ(file.Open("NOKEYS.DAT"), rm::kNotADataFile);
  ASSERT_EQ(file.Open("SHORT.DAT"), 0);
  std::string key = U16(1), record;
  EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), 0);
  EXPECT_EQ(file.Op(rm::kGetNext, 0, &key, &record), rm::kIoError);
  key = U16(2);
  EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kIoError);
}

TEST_P(BothStoragesTest, AStoredRecordOfTheWrongLengthIsDamageOnEveryReadPath) {
  MakePeople({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  ASSERT_EQ(file_.Close(), 0);
  Sql("UPDATE records SET data = substr(data, 1, 9) WHERE pos = 3",
      "UPDATE people SET data = substring(data from 1 for 9) WHERE pos = 3");
  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  // Record 3 reaches the walk from the rows read ahead with record 2.
  std::string key, record;
  EXPECT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  EXPECT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), rm::kIoError);
  EXPECT_EQ(file_.Op(rm::kGetLast, 0, &key, &record), 0);
  EXPECT_EQ(file_.Op(rm::kGetPrevious, 0, &key, &record), rm::kIoError);
  key = U16(3);
  EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), rm::kIoError);
  EXPECT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), rm::kIoError);
  std::string position = testing::U32(3);
  EXPECT_EQ(file_.Op(rm::kGetDirect, 0, &key, &position), rm::kIoError);
}

TEST_P(BothStoragesTest, ARowAtPositionZeroIsDamageAndNeverAnsweredTwice) {
  // What a damaged index made a walk meet twice: a row at no position of
  // ours, which Get Position would answer as 0 each time.
  MakePeople({{1, "a"}, {2, "b"}, {3, "c"}});
  ASSERT_EQ(file_.Close(), 0);
  Sql("UPDATE records SET pos = 0 WHERE pos = 2", "UPDATE people SET pos = 0 WHERE pos = 2");
  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  for (const bool forward : {true, false}) {
    std::string key, record;
    EXPECT_EQ(file_.Op(forward ? rm::kGetFirst : rm::kGetLast, 0, &key, &record), 0);
    EXPECT_EQ(file_.Op(forward ? rm::kGetNext : rm::kGetPrevious, 0, &key, &record), rm::kIoError);
  }
  std::string key = U16(2), record;
  EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), rm::kIoError);
}

// Names in order, the last one's first letter changed to "A" in the name
// key's index only: the index is out of order, the records intact.
class DamagedIndexTest : public RecordManagerTest {
 protected:
  void SetUp() override {
    MakePeople({{1, "BERTA"}, {2, "CARLES"}, {3, "DANI"}, {4, "EVA"}, {5, "FINA"}, {6, "GINA"}});
    ASSERT_EQ(file_.Close(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path("PEOPLE.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                                 "FROM sqlite_master WHERE name = 'key1'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int64_t page = sqlite3_column_int64(stmt, 0);
    const int64_t page_size = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::string bytes = ReadFileBytes(dir_.Path("PEOPLE.DAT"));
    const size_t start = static_cast<size_t>((page - 1) * page_size);
    const size_t at = bytes.find("GINA    ", start);
    ASSERT_LT(at, start + static_cast<size_t>(page_size));
    bytes[at] = 'A';
    WriteFileBytes(dir_.Path("PEOPLE.DAT"), bytes);
  }
};

TEST_F(DamagedIndexTest, AWalkNeverComesBackToARecordItPassedAndSaysTheFileIsDamaged) {
  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  for (const bool forward : {true, false}) {
    std::string key, record;
    std::set<std::string> seen;
    int16_t op = forward ? rm::kGetFirst : rm::kGetLast;
    int16_t status = 0;
    for (int step = 0; step < 50 && (status = file_.Op(op, 1, &key, &record)) == 0; ++step) {
      EXPECT_TRUE(seen.insert(record).second)
          << "record met twice walking " << (forward ? "forward" : "backward");
      op = forward ? rm::kGetNext : rm::kGetPrevious;
    }
    // Either way the walk meets the damaged entry, whose key is not its
    // record's, and says so.
    EXPECT_EQ(status, rm::kIoError) << (forward ? "forward" : "backward");
  }
  // The other keys' indexes are sound.
  EXPECT_EQ(Walk(0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DamagedIndexTest, TheCheckReportsTheDamageAndTheRepairRebuildsTheIndexes) {
  std::string report;
  EXPECT_EQ(manager_.CheckFile("PEOPLE.DAT", &report), rm::kIoError);
  EXPECT_NE(report.find("key1"), std::string::npos) << report;
  EXPECT_NE(report.find("6 records"), std::string::npos) << report;

  // Not while another open file has it.
  RecordFile other(manager_);
  ASSERT_EQ(other.Open("PEOPLE.DAT"), 0);
  report.clear();
  EXPECT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), rm::kFileLocked);
  ASSERT_EQ(other.Close(), 0);

  report.clear();
  ASSERT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), 0) << report;
  report.clear();
  EXPECT_EQ(manager_.CheckFile("PEOPLE.DAT", &report), 0) << report;
  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  EXPECT_EQ(Walk(1), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Walk(1, false), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  // Positions and their counter are kept: a new record gets a new one.
  std::string key, position = testing::U32(6);
  EXPECT_EQ(file_.Op(rm::kGetDirect, 1, &key, &position), 0);
  EXPECT_EQ(position, Person(6, "GINA"));
  ASSERT_EQ(file_.Insert(Person(7, "HUGO")), 0);
  std::string pos(4, '\0');
  EXPECT_EQ(file_.Op(rm::kGetPosition, 0, &key, &pos), 0);
  EXPECT_EQ(pos, testing::U32(7));
}

TEST_F(RecordManagerTest, TheRepairKeepsADamagedRecordsFileAsItWas) {
  MakePeople({{1, "a"}, {2, "b"}});
  ASSERT_EQ(file_.Close(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("PEOPLE.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE records SET data = x'0200' WHERE pos = 2; "
                         "UPDATE records SET k0 = x'0009' WHERE pos = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = ReadFileBytes(dir_.Path("PEOPLE.DAT"));
  std::string report;
  EXPECT_EQ(manager_.CheckFile("PEOPLE.DAT", &report), rm::kIoError);
  EXPECT_NE(report.find("record at position 2: 2 bytes stored, the record length is 16"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("record at position 1: key 0 is not stored as the record holds it"),
            std::string::npos)
      << report;
  report.clear();
  EXPECT_EQ(manager_.RepairFile("PEOPLE.DAT", &report), rm::kIoError);
  EXPECT_NE(report.find("record at position 2"), std::string::npos) << report;
  EXPECT_EQ(ReadFileBytes(dir_.Path("PEOPLE.DAT")), before);
  report.clear();
  EXPECT_EQ(manager_.CheckFile("MISSING.DAT", &report), rm::kFileNotFound);
}

TEST_P(BothStoragesTest, RecordLocksBelongToOneOpenFileAndExclusiveOpensKeepOthersOut) {
  MakePeople({{10, "a"}, {20, "b"}});
  RecordManager other_program(env_, Settings());
  RecordFile other(other_program);
  ASSERT_EQ(other.Open("PEOPLE.DAT"), 0);

  std::string key = U16(10), record;
  ASSERT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
  std::string other_key = U16(10), other_record;
  EXPECT_EQ(other.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &other_key, &other_record),
            rm::kRecordLocked);
  EXPECT_TRUE(other_record.empty() || other_record == std::string(1536, '\0'));
  EXPECT_EQ(other.Op(rm::kGetEqual, 0, &other_key, &other_record), 0)
      << "a read without lock passes";
  EXPECT_EQ(other.Simple(rm::kDelete), rm::kRecordLocked);
  // Reading another record gives the lock up.
  key = U16(20);
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  other_key = U16(10);
  EXPECT_EQ(other.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &other_key, &other_record), 0);
  // Closing (or Reset) gives it up too.
  key = U16(10);
  EXPECT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), rm::kRecordLocked);
  ASSERT_EQ(other.Simple(rm::kReset), 0);
  EXPECT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);

  // Exclusive: refused while another has the file open, then keeps others out.
  RecordFile maintenance(other_program);
  EXPECT_EQ(maintenance.Open("PEOPLE.DAT", rm::kOpenExclusive), rm::kFileLocked);
  ASSERT_EQ(file_.Close(), 0);
  ASSERT_EQ(maintenance.Open("PEOPLE.DAT", rm::kOpenExclusive), 0);
  EXPECT_EQ(file_.Open("PEOPLE.DAT"), rm::kFileLocked);
  EXPECT_EQ(file_.Create("PEOPLE.DAT", People(), 0), rm::kFileLocked)
      << "no replacing an open file";
  ASSERT_EQ(maintenance.Close(), 0);
  EXPECT_EQ(file_.Open("PEOPLE.DAT"), 0);
}

TEST_F(RecordManagerTest, ADatabaseBusyBeyondAShortWaitAnswers85OnTheEnvClock) {
  MakePeople({{10, "a"}});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("PEOPLE.DAT").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const int64_t before = env_.SleptMillis();
  EXPECT_EQ(file_.Insert(Person(20, "b")), rm::kFileLocked);
  EXPECT_GE(env_.SleptMillis() - before, rm::kBusyBudgetMillis);
  EXPECT_LE(env_.SleptMillis() - before, rm::kBusyBudgetMillis + 10);
  std::string key = U16(10), record;
  EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0) << "readers are not held up by a writer";
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  EXPECT_EQ(file_.Insert(Person(20, "b")), 0);
}

TEST_P(BothStoragesTest, TransactionsKeepAllOrNothing) {
  MakePeople({{10, "a"}});
  EXPECT_EQ(file_.Simple(rm::kEndTransaction), rm::kNoTransaction);
  ASSERT_EQ(file_.Simple(rm::kBeginTransaction), 0);
  EXPECT_EQ(file_.Simple(rm::kBeginTransaction), rm::kTransactionActive);
  ASSERT_EQ(file_.Insert(Person(20, "b")), 0);
  EXPECT_EQ(file_.Insert(Person(10, "dup")), rm::kDuplicateKey);
  ASSERT_EQ(file_.Insert(Person(30, "c")), 0);
  EXPECT_EQ(Walk(0), (std::vector<int>{10, 20, 30}));
  ASSERT_EQ(file_.Simple(rm::kAbortTransaction), 0);
  EXPECT_EQ(Walk(0), (std::vector<int>{10}));
  ASSERT_EQ(file_.Simple(rm::kBeginTransaction), 0);
  ASSERT_EQ(file_.Insert(Person(40, "d")), 0);
  ASSERT_EQ(file_.Simple(rm::kEndTransaction), 0);
  ASSERT_EQ(file_.Close(), 0);
  ASSERT_EQ(file_.Open("PEOPLE.DAT"), 0);
  EXPECT_EQ(Walk(0), (std::vector<int>{10, 40}));
}

TEST_F(RecordManagerTest, PlainReadsSeeOthersChangesWithin20MillisecondsAndTheirOwnAtOnce) {
  MakePeople({{1, "a"}});
  RecordManager other_program(env_, Settings());
  RecordFile writer(other_program);
  ASSERT_EQ(writer.Open("PEOPLE.DAT"), 0);
  auto found = [&](uint16_t number, int16_t operation = rm::kGetEqual) {
    std::string key = U16(number), record;
    return file_.Op(operation, 0, &key, &record) == 0;
  };
  EXPECT_FALSE(found(2));
  ASSERT_EQ(writer.Insert(Person(2, "b")), 0);
  EXPECT_FALSE(found(2)) << "within 20 ms a read may show the file as it was";
  env_.AdvanceClock(20);
  EXPECT_TRUE(found(2));
  ASSERT_EQ(writer.Insert(Person(3, "c")), 0);
  EXPECT_TRUE(found(3, rm::kGetEqual + rm::kSingleRecordLock)) << "a locked read sees it now";
  ASSERT_EQ(writer.Insert(Person(4, "d")), 0);
  EXPECT_TRUE(found(2));  // a plain read again
  ASSERT_EQ(file_.Insert(Person(5, "e")), 0);
  EXPECT_TRUE(found(5)) << "a program sees its own change at once";
  EXPECT_TRUE(found(4)) << "and, after a change of its own, the others' too";
  ASSERT_EQ(writer.Insert(Person(6, "f")), 0);
  manager_.EndReads();  // before a wait: nothing is held any more
  EXPECT_TRUE(found(6));
}

// A work file: the people file with the work flag in its definition.
std::string WorkPeople() {
  std::string definition = People();
  definition[10] = static_cast<char>(rm::kFileWork);
  return definition;
}

uint32_t CountedRecords(RecordFile& file) {
  std::string data(1536, '\0'), key(255, '\0');
  uint32_t length = 1536;
  if (file.Call(rm::kStat, data, &length, key, 255, rm::kStatCountRecords) != 0) return 0xFFFFFFFF;
  uint32_t count = 0;
  ReadU32(data, 6, &count);
  return count;
}

TEST_P(BothStoragesTest, StatCountsTheRecordsOnlyWhenAskedTo) {
  MakePeople({{1, "a"}, {2, "b"}, {3, "c"}});
  EXPECT_EQ(CountedRecords(file_), 3u);
  std::string key(2, '\0'), record;
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);
  EXPECT_EQ(CountedRecords(file_), 2u);
  std::string plain;
  ASSERT_EQ(file_.Stat(&plain), 0);
  EXPECT_EQ(plain, People()) << "a plain Stat answers the definition alone";
}

TEST_F(RecordManagerTest, AWorkFileCommitsInBatchesWhileASharedFileCommitsEveryCall) {
  ASSERT_EQ(file_.Create("WORK.DAT", WorkPeople()), 0);
  ASSERT_EQ(file_.Create("SHARED.DAT", People()), 0);
  RecordManager other_program(env_, Settings());
  RecordFile shared(manager_), shared_seen(other_program), work_seen(other_program);
  ASSERT_EQ(file_.Open("WORK.DAT"), 0);
  ASSERT_EQ(shared.Open("SHARED.DAT"), 0);
  ASSERT_EQ(work_seen.Open("WORK.DAT"), 0);
  ASSERT_EQ(shared_seen.Open("SHARED.DAT"), 0);

  ASSERT_EQ(shared.Insert(Person(1, "a")), 0);
  EXPECT_EQ(CountedRecords(shared_seen), 1u) << "a shared file's change is committed at once";

  ASSERT_EQ(file_.Insert(Person(1, "a")), 0);
  EXPECT_EQ(file_.Insert(Person(1, "dup")), rm::kDuplicateKey);
  ASSERT_EQ(file_.Insert(Person(2, "b")), 0);
  EXPECT_EQ(Walk(0), (std::vector<int>{1, 2}))
      << "the program sees its own batch, less the refused";
  EXPECT_EQ(CountedRecords(work_seen), 0u) << "the batch is not committed yet";
  for (uint16_t n = 3; n <= rm::kWorkBatchChanges; ++n) ASSERT_EQ(file_.Insert(Person(n, "x")), 0);
  EXPECT_EQ(CountedRecords(work_seen), static_cast<uint32_t>(rm::kWorkBatchChanges))
      << "a full batch is committed";
  ASSERT_EQ(file_.Insert(Person(60000, "last")), 0);
  ASSERT_EQ(file_.Close(), 0);
  EXPECT_EQ(CountedRecords(work_seen), rm::kWorkBatchChanges + 1u) << "Close commits the rest";
}

// A work file keeps its position counter in memory while a batch holds the
// file: positions still rise and are never given twice, past refused
// inserts, deletes, batch ends, another open file inserting between two
// batches, and a close and reopen.
TEST_F(RecordManagerTest, AWorkFilesPositionsRiseAndNeverRepeatWithinARun) {
  ASSERT_EQ(file_.Create("WORK.DAT", WorkPeople()), 0);
  ASSERT_EQ(file_.Open("WORK.DAT"), 0);
  RecordManager other_program(env_, Settings());
  std::vector<uint32_t> given;  // in the order given
  auto position = [&](RecordFile& file) {
    std::string key = U16(0), answer;
    EXPECT_EQ(file.Op(rm::kGetPosition, 0, &key, &answer), 0);
    uint32_t pos = 0;
    EXPECT_TRUE(ReadU32(answer, 0, &pos));
    given.push_back(pos);
  };
  int changes = 0;
  int others = 0;
  // Counts a change; when it completes a batch, another open file inserts.
  auto changed = [&] {
    if (++changes % rm::kWorkBatchChanges != 0) return;
    RecordFile other(other_program);
    ASSERT_EQ(other.Open("WORK.DAT"), 0);
    ASSERT_EQ(other.Insert(Person(static_cast<uint16_t>(60000 + ++others), "o")), 0);
    position(other);
    ASSERT_EQ(other.Close(), 0);
  };
  uint16_t number = 0;
  while (others < 2) {
    ASSERT_EQ(file_.Insert(Person(++number, "x")), 0) << number;
    position(file_);
    changed();
    if (number % 50 == 0) {
      EXPECT_EQ(file_.Insert(Person(number, "dup")), rm::kDuplicateKey);
    }
    if (number % 7 == 0) {
      std::string key = U16(number), record;
      ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
      ASSERT_EQ(file_.Simple(rm::kDelete), 0);
      changed();
    }
  }
  ASSERT_EQ(file_.Insert(Person(++number, "x")), 0);
  position(file_);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0) << "the highest position given is deleted";
  ASSERT_EQ(file_.Close(), 0);
  ASSERT_EQ(file_.Open("WORK.DAT"), 0);
  ASSERT_EQ(file_.Insert(Person(++number, "after")), 0);
  position(file_);

  ASSERT_GT(given.size(), static_cast<size_t>(rm::kWorkBatchChanges));
  for (size_t i = 1; i < given.size(); ++i) {
    ASSERT_GT(given[i], given[i - 1]) << "position " << i << " of " << given.size();
  }
}

TEST_F(RecordManagerTest, AProgramThatDiesInTheMiddleOfAWorkFileLosesOnlyItsLastBatch) {
  ASSERT_EQ(file_.Create("WORK.DAT", WorkPeople()), 0);
  const int total = rm::kWorkBatchChanges + 100;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RecordManager child(env_);
    RecordFile work(child);
    if (work.Open("WORK.DAT") != 0) ::_exit(1);
    for (int n = 1; n <= total; ++n) {
      if (work.Insert(Person(static_cast<uint16_t>(n), "x")) != 0) ::_exit(2);
    }
    ::_exit(0);  // no Close, no Reset, no destructors: as a killed program
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  ASSERT_EQ(file_.Open("WORK.DAT"), 0);
  EXPECT_EQ(CountedRecords(file_), static_cast<uint32_t>(rm::kWorkBatchChanges));
  const std::vector<int> numbers = Walk(0);
  ASSERT_EQ(numbers.size(), static_cast<size_t>(rm::kWorkBatchChanges));
  EXPECT_EQ(numbers.back(), rm::kWorkBatchChanges);
  // The file goes on as a sound data file.
  EXPECT_EQ(file_.Insert(Person(static_cast<uint16_t>(total + 1), "y")), 0);
}

// Runs `body` in a process of its own, as another program would, and gives
// back its exit code; -1 when it has not ended within 30 seconds (it is then
// ended), as a program that hangs.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(30);
    ::_exit(body());
  }
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return -2;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// A file of the shared folder made by hand with the tables' names of a data
// file: a view that never ends in place of a table, a trigger, a table of
// another shape. It is refused before any of it is read or run, and left as
// it was; the refusal says what is not a data file's.
TEST_F(RecordManagerTest, AFileWhoseSchemaIsNotADataFilesIsRefusedBeforeAnyOfItRuns) {
  MakePeople({{1, "a"}, {2, "b"}});
  ASSERT_EQ(file_.Close(), 0);
  // A view whose expression nests deeper than any statement of ours.
  std::string deep = "CREATE VIEW deep AS SELECT 1";
  for (int i = 0; i < 100; ++i) deep += " + 1";
  const struct {
    const char* name;
    const char* sql;
    const char* why;
  } cases[] = {
      {"ENDLESS.DAT",
       "DROP TABLE meta; CREATE VIEW meta(name, value) AS WITH RECURSIVE n(i) AS "
       "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'format', i FROM n WHERE i < 0",
       "view \"meta\""},
      {"TRIGGER.DAT", "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records; END",
       "trigger \"wipe\""},
      {"COLUMN.DAT", "ALTER TABLE records ADD COLUMN note BLOB", "table \"records\""},
      {"VIEWED.DAT",
       "ALTER TABLE records RENAME TO kept; CREATE VIEW records AS SELECT * FROM kept",
       "table \"kept\""},
      {"EXTRA.DAT", "CREATE TABLE notes(x)", "table \"notes\""},
      {"NOINDEX.DAT", "DROP INDEX key1", "indexes"},
      // Refused once its definition is read: a file without a log stays so.
      {"FEWER.DAT",
       "PRAGMA journal_mode=DELETE; DROP INDEX key2; ALTER TABLE records DROP COLUMN k2",
       "2 key columns, its definition 3 keys"},
      {"DEEP.DAT", deep.c_str(), "schema cannot be read"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.Path(c.name), ReadFileBytes(dir_.Path("PEOPLE.DAT")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path(c.name).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.sql;
    sqlite3_close(db);
    const std::string before = ReadFileBytes(dir_.Path(c.name));
    const int answered = InChild([&] {
      RecordManager other(env_);
      RecordFile file(other);
      return file.Open(c.name);
    });
    ASSERT_EQ(answered, rm::kNotADataFile) << c.name << " (-1: the open never ended)";
    RecordFile file(manager_);
    EXPECT_EQ(file.Open(c.name), rm::kNotADataFile) << c.name;
    EXPECT_NE(manager_.LastRefusal(c.name).find(c.why), std::string::npos)
        << c.name << ": " << manager_.LastRefusal(c.name);
    EXPECT_EQ(ReadFileBytes(dir_.Path(c.name)), before) << c.name;
  }
  // What SQLite's own ANALYZE adds (as an administrator may run it in the
  // sqlite3 shell) is no stranger: the file still opens.
  WriteFileBytes(dir_.Path("ANALYZED.DAT"), ReadFileBytes(dir_.Path("PEOPLE.DAT")));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("ANALYZED.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK);
  int stats = 0;
  ASSERT_EQ(sqlite3_exec(
                db, "SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'",
                [](void* count, int, char** values, char**) {
                  *static_cast<int*>(count) = std::atoi(values[0]);
                  return 0;
                },
                &stats, nullptr),
            SQLITE_OK);
  ASSERT_EQ(stats, 1) << "ANALYZE left no statistics";
  sqlite3_close(db);
  RecordFile analyzed(manager_);
  ASSERT_EQ(analyzed.Open("ANALYZED.DAT"), 0) << manager_.LastRefusal("ANALYZED.DAT");
  EXPECT_EQ(analyzed.Close(), 0);
}

// The status `call` answers to an unprivileged user (nobody): a child
// process gives up root and makes the call; its exit code is the status.
int16_t AsNobody(const std::function<int16_t()>& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                         ::setresuid(65534, 65534, 65534) == 0;
    ::_exit(dropped ? call() & 0xFF : 255);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return static_cast<int16_t>(WEXITSTATUS(status));
}

// A file SQLite may read but not write for what it holds (its header
// names a newer write format) is no matter of permissions: this user may
// write it and its folder, so the answer is never "permission denied",
// which would send the administrator to change rights that are right.
TEST_F(RecordManagerTest, AFileReadOnlyForItsFormatIsNotPermissionDenied) {
  MakePeople({{1, "a"}});
  ASSERT_EQ(file_.Close(), 0);
  std::string bytes = ReadFileBytes(dir_.Path("PEOPLE.DAT"));
  ASSERT_GT(bytes.size(), 100u);
  bytes[18] = 7;  // the write format: above what SQLite writes
  WriteFileBytes(dir_.Path("PEOPLE.DAT"), bytes);
  RecordFile file(manager_);
  const int16_t opened = file.Open("PEOPLE.DAT");
  EXPECT_NE(opened, rm::kPermissionDenied);
  if (opened == rm::kOk) {
    EXPECT_NE(file.Insert(Person(2, "b")), rm::kPermissionDenied);
    file.Close();
  }
}

// A sound file another user's permissions shut out (the file, its lock
// companion, or its folder) is a permission problem, never damage (2) nor
// a missing folder (35): an administrator is not sent to repair or to
// make a folder that is there.
TEST_F(RecordManagerTest, AFileOrFolderShutToThisUserIsPermissionDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "changes owners and runs as another user: root only";
  MakePeople({{1, "a"}});
  ASSERT_EQ(file_.Close(), 0);
  // The folder itself lets anyone make the companions: only what each
  // case shuts is shut.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir_.Path("SHUT").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir_.Path("ROOTS").c_str(), 0755), 0);
  const std::string people = ReadFileBytes(dir_.Path("PEOPLE.DAT"));
  WriteFileBytes(dir_.Path("SHUT/PEOPLE.DAT"), people);
  WriteFileBytes(dir_.Path("ROOTS/PEOPLE.DAT"), people);
  const struct {
    const char* what;
    const char* name;
    mode_t file_mode;
    mode_t lock_mode;  // 0: no lock companion left
    bool create;
  } cases[] = {
      {"mode 000", "PEOPLE.DAT", 0000, 0666, false},
      {"root:root 640", "PEOPLE.DAT", 0640, 0666, false},
      {"lock companion root's 644", "PEOPLE.DAT", 0666, 0644, false},
      {"folder that cannot be searched", "SHUT/PEOPLE.DAT", 0666, 0, false},
      {"folder where its log cannot be made", "ROOTS/PEOPLE.DAT", 0666, 0666, false},
      {"create in a folder that cannot be written", "ROOTS/NEW.DAT", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = dir_.Path(c.name);
    if (!c.create) {
      ASSERT_EQ(::chmod(host.c_str(), c.file_mode), 0);
      ::unlink((host + "-lck").c_str());
      if (c.lock_mode != 0) {
        WriteFileBytes(host + "-lck", "");
        ASSERT_EQ(::chmod((host + "-lck").c_str(), c.lock_mode), 0);
      }
    }
    const int16_t status = AsNobody([&] {
      RecordFile file(manager_);
      return c.create ? file.Create(c.name, People()) : file.Open(c.name);
    });
    EXPECT_EQ(status, rm::kPermissionDenied);
  }
  // Given back its permissions, the file opens: it was sound all along.
  ASSERT_EQ(::chmod(dir_.Path("PEOPLE.DAT").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.Path("PEOPLE.DAT-lck").c_str(), 0666), 0);
  EXPECT_EQ(AsNobody([&] {
              RecordFile file(manager_);
              return file.Open("PEOPLE.DAT");
            }),
            rm::kOk);
}

// A member of the group may plant a symbolic link in the shared folder
// where a data file or its lock companion goes: opening or creating the
// data file never follows it, so the file it points at (another user's, or
// one it would make) stays as it was.
TEST_F(RecordManagerTest, APlantedLinkIsNeverFollowedAndItsTargetStaysAsItWas) {
  MakePeople({{1, "a"}});
  ASSERT_EQ(file_.Close(), 0);
  WriteFileBytes(dir_.Path("victim"), "private\n");
  WriteFileBytes(dir_.Path("COPY.DAT"), ReadFileBytes(dir_.Path("PEOPLE.DAT")));
  ASSERT_EQ(::symlink(dir_.Path("victim").c_str(), dir_.Path("COPY.DAT-lck").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Path("made").c_str(), dir_.Path("NEW.DAT-lck").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.Path("PEOPLE.DAT").c_str(), dir_.Path("LINKED.DAT").c_str()), 0);
  const std::string people = ReadFileBytes(dir_.Path("PEOPLE.DAT"));

  RecordFile file(manager_);
  EXPECT_EQ(file.Open("COPY.DAT"), rm::kCompanionNotAFile);
  EXPECT_NE(manager_.LastRefusal("COPY.DAT").find("-lck: it is a symbolic link"), std::string::npos)
      << manager_.LastRefusal("COPY.DAT");
  EXPECT_EQ(file.Create("NEW.DAT", People()), rm::kDirectoryError);
  // SQLite's own companions are not followed either, and what stands at
  // their name is told as what it is: a link, or a FIFO that no open may
  // wait on.
  const struct {
    const char* suffix;
    bool fifo;
  } companions[] = {{"-wal", false}, {"-shm", false}, {"-journal", false},
                    {"-lck", true},  {"-wal", true},  {"-shm", true}};
  int n = 0;
  for (const auto& c : companions) {
    const std::string name = "C" + std::to_string(n++) + ".DAT";
    SCOPED_TRACE(name + c.suffix);
    WriteFileBytes(dir_.Path(name), people);
    const std::string companion = dir_.Path(name + c.suffix);
    ASSERT_EQ(c.fifo ? ::mkfifo(companion.c_str(), 0666)
                     : ::symlink(dir_.Path("victim").c_str(), companion.c_str()),
              0);
    EXPECT_EQ(file.Open(name), rm::kCompanionNotAFile);
    EXPECT_NE(manager_.LastRefusal(name).find(
                  std::string(c.suffix) +
                  (c.fifo ? ": it is not a regular file" : ": it is a symbolic link")),
              std::string::npos)
        << manager_.LastRefusal(name);
  }
  // The user's own link (an administrator's layout) is followed; another
  // user's is not.
  ASSERT_EQ(file.Open("LINKED.DAT"), 0);
  ASSERT_EQ(file.Close(), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(dir_.Path("LINKED.DAT").c_str(), 4242, 4242), 0);
    EXPECT_EQ(file.Open("LINKED.DAT"), rm::kNotADataFile);
    EXPECT_NE(manager_.LastRefusal("LINKED.DAT").find("symbolic link of another user"),
              std::string::npos);
  }
  // A second name in a folder others may write is no sign of the file
  // either: a hard link there is not opened; in the user's own folder it is.
  ASSERT_EQ(::link(dir_.Path("PEOPLE.DAT").c_str(), dir_.Path("HARD.DAT").c_str()), 0);
  ASSERT_EQ(file.Open("HARD.DAT"), 0);
  ASSERT_EQ(file.Close(), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  EXPECT_EQ(file.Open("HARD.DAT"), rm::kNotADataFile);
  EXPECT_NE(manager_.LastRefusal("HARD.DAT").find("other names (hard links)"), std::string::npos)
      << manager_.LastRefusal("HARD.DAT");
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Path("victim")), "private\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("made")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("NEW.DAT")));
  EXPECT_EQ(ReadFileBytes(dir_.Path("PEOPLE.DAT")), people);
}

// A shared file and a work file (the listing's sort file) meeting the
// process's file size limit (ulimit -f) or memory the system refuses:
// each is told as such, not as a damaged file.
TEST_F(RecordManagerTest, AFileSizeLimitOrMemoryRefusedAnswersItsOwnStatus) {
  ASSERT_EQ(file_.Create("SHARED.DAT", People()), 0);
  ASSERT_EQ(file_.Create("WORK.DAT", WorkPeople()), 0);
  const auto fill = [this](const char* name) {
    RecordManager other(env_);
    RecordFile file(other);
    int16_t status = file.Open(name);
    for (int n = 1; n <= 60000 && status == 0; ++n) {
      status = file.Insert(Person(static_cast<uint16_t>(n), "n" + std::to_string(n)));
    }
    return static_cast<int>(status);
  };
  for (const char* name : {"SHARED.DAT", "WORK.DAT"}) {
    EXPECT_EQ(InChild([&] {
                std::signal(SIGXFSZ, SIG_IGN);
                const struct rlimit limit = {64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                return fill(name);
              }),
              rm::kFileTooLarge)
        << name;
    EXPECT_EQ(InChild([&] {
                sqlite3_hard_heap_limit64(sqlite3_memory_used() + 16 * 1024);
                return fill(name);
              }),
              rm::kOutOfMemory)
        << name;
  }
}

// A TestEnv that the data files go through and that notes, at each flush
// of a folder, the temporary files of a repair or a copy (".fix", ".new")
// the folder then holds: what a power cut right after it would keep.
class FlushWatchingEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  bool DataFilesThroughEnv() override { return true; }
  bool SyncDirectory(std::string_view path) override {
    std::vector<std::string> names;
    ListDirectory(path, &names);
    std::string temporaries;
    for (const std::string& name : names) {
      if (name.find(".fix") != std::string::npos || name.find(".new") != std::string::npos) {
        temporaries += name + " ";
      }
    }
    flushes.push_back(temporaries);
    return TestEnv::SyncDirectory(path);
  }
  std::vector<std::string> flushes;
};

TEST(TemporaryFilesTest, ACompletedRepairOrCopyHasRemovedEveryTemporaryFileAtItsLastFlush) {
  TempDir dir;
  FlushWatchingEnv env(dir.path());
  RecordManager manager(env);
  RecordFile file(manager);
  ASSERT_EQ(file.Create("PEOPLE.DAT", People()), 0);
  ASSERT_EQ(file.Open("PEOPLE.DAT"), 0);
  for (uint16_t n = 1; n <= 3; ++n) ASSERT_EQ(file.Insert(Person(n, "p")), 0);
  ASSERT_EQ(file.Close(), 0);
  for (const bool repair : {true, false}) {
    env.flushes.clear();
    std::string report;
    int64_t records = 0;
    ASSERT_EQ(repair ? manager.RepairFile("PEOPLE.DAT", &report)
                     : manager.CopyFile("PEOPLE.DAT", "COPY.DAT", &records),
              0);
    ASSERT_FALSE(env.flushes.empty());
    EXPECT_EQ(env.flushes.back(), "") << (repair ? "repair" : "copy");
  }
}

// The terminal's sort file lies in its work folder, which the program holds
// (Env::HoldFolder): when another folder is then put at the folder's name,
// with a file and a link planted at the sort file's names, the file is
// still made, locked, written and read in the folder held, whether SQLite
// reaches its bytes itself or through the Env.
class ThroughEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  bool DataFilesThroughEnv() override { return true; }
};

TEST(HeldFolderDataFileTest, TheSortFileStaysInTheFolderHeld) {
  for (const bool through_env : {false, true}) {
    SCOPED_TRACE(through_env ? "through the Env" : "SQLite's own files");
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("T").c_str(), 0700), 0);
    std::unique_ptr<TestEnv> env = through_env ? std::make_unique<ThroughEnv>(dir.path())
                                               : std::make_unique<TestEnv>(dir.path());
    ASSERT_TRUE(env->HoldFolder(dir.Path("T/")));
    ASSERT_EQ(::rename(dir.Path("T").c_str(), dir.Path("T.held").c_str()), 0);
    WriteFileBytes(dir.Path("T/Mivel.dat"), "planted");
    WriteFileBytes(dir.Path("victim"), "victim's own");
    for (const char* companion : {"-lck", "-wal", "-shm", "-journal"}) {
      ASSERT_EQ(::symlink(dir.Path("victim").c_str(),
                          dir.Path(std::string("T/Mivel.dat") + companion).c_str()),
                0);
    }
    const std::string impostor = testing::ListNames(dir.Path("T"));

    RecordManager manager(*env, StorageSettings{});
    RecordFile sort(manager);
    const std::string name = dir.Path("T") + "/Mivel.dat";
    std::string definition = People();
    WriteU16(&definition, 10, rm::kFileWork);
    ASSERT_EQ(sort.Create(name, definition, 0), 0);
    ASSERT_EQ(sort.Open(name), 0);
    for (uint16_t n = 1; n <= 3; ++n) ASSERT_EQ(sort.Insert(Person(n, "p")), 0);
    std::string key, record;
    ASSERT_EQ(sort.Op(rm::kGetFirst, 0, &key, &record), 0);
    EXPECT_EQ(record, Person(1, "p"));
    ASSERT_EQ(sort.Close(), 0);

    EXPECT_EQ(testing::ListNames(dir.Path("T")), impostor);
    EXPECT_EQ(ReadFileBytes(dir.Path("T/Mivel.dat")), "planted");
    EXPECT_EQ(ReadFileBytes(dir.Path("victim")), "victim's own");
    // The data file, a database of the storage's, and its lock file are in
    // the folder held.
    EXPECT_EQ(ReadFileBytes(dir.Path("T.held/Mivel.dat")).substr(0, 15), "SQLite format 3");
    EXPECT_TRUE(testing::FileExists(dir.Path("T.held/Mivel.dat-lck")));
  }
}

}  // namespace
}  // namespace zul
