// Opening data files: the table of open files, names and extensions,
// creation from the data dictionary, the wait on a locked file, and the
// orderly stop when a file cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "db/insert_log.h"
#include "db/messages.h"
#include "tests/db/record_fixture.h"

namespace zul {
namespace {

using testing::Definition;
using testing::FileExists;
using testing::RecordFile;
using testing::RecordFixture;
using testing::Storage;
using testing::U16;
using testing::WriteFileBytes;

// Communities: 2-byte code (key 0), 30-byte address; key 1 segmented.
std::string Communities() {
  return Definition(60, {{{1, 2, 0}}, {{3, 30, rm::kFlagDuplicates}, {1, 2, rm::kFlagDuplicates}}});
}

// The same records in a terminal's work file (as the listing's sort file).
std::string WorkFile() {
  std::string definition = Communities();
  definition[10] = static_cast<char>(rm::kFileWork);
  return definition;
}

// The access message as the user interface is asked to show it: its first
// line as every program of the suite shows it, then the reason in words
// after a row of blanks, so that it begins the message box's next row.
void ExpectAccessMessage(const std::string& call, const std::string& first,
                         const std::string& reason) {
  EXPECT_EQ(call, "ShowMessage 12 " + first + std::string(76, ' ') + reason);
}

constexpr char kNoFolder[] = "LA CARPETA DEL FITXER NO EXISTEIX O NO \x90S UNA CARPETA";
constexpr char kMissingFile[] = "EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA";
constexpr char kBadName[] = "EL NOM DEL FITXER NO \x90S V\xB7LID O \x90S MASSA LLARG";

class DataFilesTest : public RecordFixture {};
INSTANTIATE_TEST_SUITE_P(Storages, DataFilesTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST(BuildDataFilePathTest, ExtensionRunsFromTheFirstDotOfTheLastComponent) {
  const struct {
    const char* name;
    const char* path;
    const char* base;
  } cases[] = {
      {"C:\\NURI\\DADES\\FinquesH", "C:\\NURI\\DADES\\FinquesH.dat", "FinquesH"},
      {"Mivel", "Mivel.dat", "Mivel"},
      {"DADES\\Propiet.DAT", "DADES\\Propiet.DAT", "Propiet"},
      {"dir.v2/arxiu.tar.gz", "dir.v2/arxiu.tar.gz", "arxiu"},
      {"dir.v2\\arxiu", "dir.v2\\arxiu.dat", "arxiu"},
      {"A:fitxer", "A:fitxer.dat", "fitxer"},
      {"DADES\\", "DADES\\.dat", ""},
  };
  for (const auto& c : cases) {
    const DataFilePath where = BuildDataFilePath(c.name);
    EXPECT_EQ(where.path, c.path) << c.name;
    EXPECT_EQ(where.base_name, c.base) << c.name;
  }
}

TEST_P(DataFilesTest, AMissingWorkFileIsCreatedFromItsDictionaryEntryAndOpened) {
  Dictionary("Mivel", WorkFile());
  std::string record(60, '\0');
  Open(511, "Mivel", &record);
  EXPECT_TRUE(DataFileExists("Mivel.dat"));
  const FileSlot& slot = table_.slots[40];  // the highest free slot is taken
  EXPECT_EQ(slot.file_id, 511);
  EXPECT_EQ(slot.record_length, 60);
  EXPECT_EQ(slot.key_value, std::string(2, '\0'));
  EXPECT_EQ(slot.lock_mode, 0);
  EXPECT_EQ(access_.FindFileSlot(511), 40);
  EXPECT_EQ(access_.FindFileSlot(999), -39);
  int16_t key_length, record_length;
  access_.GetKeyInfo(511, 1, &key_length, &record_length);
  EXPECT_EQ(key_length, 32) << "a segmented key is as long as its segments";
  EXPECT_EQ(record_length, 60);
  access_.GetKeyInfo(511, 2, &key_length, &record_length);
  EXPECT_EQ(key_length, 0);
  access_.GetKeyInfo(512, 0, &key_length, &record_length);
  EXPECT_EQ(key_length + record_length, 0);
  EXPECT_EQ(access_.RecordCount(511), 0);
  EXPECT_EQ(access_.RecordCount(512), -1) << "a file id that is not open";
  int16_t status;
  for (char code : {'\x81', '\x82'}) {
    std::fill(record.begin(), record.end(), code);
    access_.InsertRecord(511, &status);
    ASSERT_EQ(status, 0);
  }
  EXPECT_EQ(access_.RecordCount(511), 2);
  EXPECT_TRUE(ui_.calls.empty());
}

// A file of the office's (its entry defines no work file) that is missing
// is told as missing, by its name, status 12 and in words, and the program
// stops in order. Nothing is made in its place: an empty file there would
// pass for an office with no communities or no owners, and so would a data
// folder whose share failed to mount.
TEST_P(DataFilesTest, AMissingFileOfTheOfficeIsToldAsMissingAndNothingIsMade) {
  DataFile("OPEN", Communities());  // another file of the program's
  Dictionary("FinquesH", Communities());
  std::string open(60, '\0'), record(60, '\0');
  Open(1, "OPEN", &open);
  int16_t status = 0;
  access_.OpenDataFile(511, "DADES\\FinquesH", record, &status);
  EXPECT_EQ(status, rm::kFileNotFound);
  ASSERT_EQ(ui_.calls.size(), 7u);
  ExpectAccessMessage(ui_.calls[0],
                      "NO ES POT ACCEDIR AL FITXER " + Shown("DADES\\FinquesH") + " (12)",
                      kMissingFile);
  EXPECT_EQ(std::vector<std::string>(ui_.calls.begin() + 1, ui_.calls.end()),
            (std::vector<std::string>{"Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow",
                                      "CloseProgramFiles", "EndProgram 0"}));
  EXPECT_FALSE(DataFileExists("DADES/FinquesH.dat"));
  EXPECT_EQ(testing::ListNames(dir_.Path("DADES")), "") << "nothing made in the data folder";
  EXPECT_EQ(access_.FindFileSlot(1), -kMaxDataFiles) << "every data file was released";
}

TEST_P(DataFilesTest, ASecondOpenOfAFileIdAnswers1002AndAFullTableAnswers1003) {
  DataFile("F", Communities());
  std::string first(60, '\0'), second(60, '\0');
  Open(7, "F", &first);
  int16_t status = 0;
  access_.OpenDataFile(7, "OTHER", second, &status);
  EXPECT_EQ(status, db::kFileIdAlreadyOpen);
  const int16_t slot = access_.FindFileSlot(7);
  EXPECT_EQ(table_.slots[slot].record_buffer.data(), first.data()) << "the first binding stays";
  EXPECT_FALSE(DataFileExists("OTHER.dat"));
  for (int16_t id = 8; id < 7 + kMaxDataFiles; ++id) Open(id, "F", &first);
  access_.OpenDataFile(100, "F", second, &status);
  EXPECT_EQ(status, db::kNoFreeSlot);
  EXPECT_EQ(access_.FindFileSlot(100), 0);

  access_.CloseAllDataFiles(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(access_.FindFileSlot(7), -kMaxDataFiles);
  Open(100, "F", &second);
}

// Another program keeps the file to itself (as an import does): the open
// waits in steps of 3000 ms, telling so from the first retry, with the
// holder's process where the storage can tell it (a program of this
// machine), until the file is free or the user gives up with Esc.
TEST_P(DataFilesTest, AFileHeldElsewhereIsAwaitedWithAMessageTheUserCanLeaveWithEsc) {
  Dictionary("F", Communities());
  DataFile("F0", Communities());
  RecordManager other_program(env_, Settings());
  RecordFile maintenance(other_program);
  ASSERT_EQ(maintenance.Create("F.dat", Communities()), 0);
  ASSERT_EQ(maintenance.Open("F.dat", rm::kOpenExclusive), 0);
  const std::string held =
      "ShowMessage 12 EL FITXER " + Shown("F") + " EL T\x90 OBERT UN ALTRE PROGRAMA" +
      (OnServer() ? std::string() : " (PROC\x90S " + std::to_string(::getpid()) + ")") +
      ". S'ESPERA QUE QUEDI LLIURE. ESC: PLEGAR";

  int sleeps = 0;
  env_.on_sleep = [&] {
    if (++sleeps == 3) maintenance.Close();
  };
  std::string record(60, '\0');
  Open(1, "F", &record);
  EXPECT_EQ(env_.Sleeps(), (std::vector<int64_t>{3000, 3000, 3000}));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{held, "PopWindow"}));

  int16_t status = 0;
  access_.CloseAllDataFiles(&status);
  ASSERT_EQ(maintenance.Open("F.dat", rm::kOpenExclusive), 0);
  ui_.calls.clear();
  ui_.cancel_after_waits = 2;
  Open(3, "F0", &record);  // another file of the program, released by the stop
  ui_.calls.clear();
  std::string second(60, '\0');
  access_.OpenDataFile(2, "F", second, &status);
  EXPECT_EQ(status, rm::kFileLocked);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{held, "Esc", "PopWindow", "CloseProgramFiles",
                                                 "EndProgram 0"}));
  EXPECT_EQ(access_.FindFileSlot(3), -kMaxDataFiles) << "every data file was released";
}

TEST_P(DataFilesTest, AFileThatCannotBeOpenedStopsTheProgramInOrder) {
  ::mkdir(dir_.Path("T3").c_str(), 0777);  // the folder is there, the dictionary entry is not
  std::string record(60, '\0');
  int16_t status = 0;
  access_.OpenDataFile(146, "T3\\Mivel", record, &status);  // no dictionary entry
  EXPECT_EQ(status, rm::kInvalidDefinition);
  ASSERT_EQ(ui_.calls.size(), 7u);
  ExpectAccessMessage(ui_.calls[0], "NO ES POT ACCEDIR AL FITXER " + Shown("T3\\Mivel") + " (24)",
                      "EL DICCIONARI DE DADES (ddf) NO T\x90 LA DESCRIPCI\xE0 DEL FITXER");
  EXPECT_EQ(std::vector<std::string>(ui_.calls.begin() + 1, ui_.calls.end()),
            (std::vector<std::string>{"Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow",
                                      "CloseProgramFiles", "EndProgram 0"}));
  EXPECT_EQ(access_.FindFileSlot(146), -kMaxDataFiles) << "every data file was released";
}

TEST_P(DataFilesTest, ANameTooLongForThePathBufferStopsWithStatus11) {
  const std::string name = "DADES\\" + std::string(300, 'x');
  std::string record(60, '\0');
  int16_t status = 0;
  access_.OpenDataFile(5, name, record, &status);
  EXPECT_EQ(status, rm::kInvalidFileName);
  ASSERT_FALSE(ui_.calls.empty());
  // A name longer than four rows of the box shows its beginning and end.
  ExpectAccessMessage(ui_.calls[0],
                      "NO ES POT ACCEDIR AL FITXER " +
                          (OnServer() ? "server:DADES\\" + std::string(137, 'x')
                                      : "DADES\\" + std::string(144, 'x')) +
                          "..." + std::string(151, 'x') + " (11)",
                      kBadName);
}

TEST_P(DataFilesTest, AFolderThatCannotHoldTheFileStopsWithItsOwnStatus) {
  if (OnServer()) GTEST_SKIP() << "a file on the server has no folder";
  Dictionary("F", Communities());
  WriteFileBytes(dir_.Path("PLAIN"), "a plain file, not a folder\r\n");
  const struct {
    std::string name;
    int16_t status;
  } cases[] = {
      {"NOFOLDER\\F", rm::kDirectoryError},
      {"PLAIN\\F", rm::kDirectoryError},
      // Code page 850 letters take two bytes each on the host: 256 bytes.
      {"DADES\\" + std::string(128, '\x85'), rm::kInvalidFileName},
  };
  for (const auto& c : cases) {
    ui_.calls.clear();
    std::string record(60, '\0');
    int16_t status = 0;
    access_.OpenDataFile(6, c.name, record, &status);
    EXPECT_EQ(status, c.status) << c.name;
    ASSERT_FALSE(ui_.calls.empty()) << c.name;
    ExpectAccessMessage(
        ui_.calls[0],
        "NO ES POT ACCEDIR AL FITXER " + c.name + " (" + std::to_string(c.status) + ")",
        c.status == rm::kDirectoryError ? kNoFolder : kBadName);
  }
  EXPECT_FALSE(FileExists(dir_.Path("NOFOLDER")));
  EXPECT_EQ(testing::ListNames(dir_.Path("DADES")), "");
}

TEST_P(DataFilesTest, DamagedDictionaryEntriesCreateNothing) {
  std::string entry;
  const std::string definition = Communities();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length beyond the file", U16(static_cast<uint16_t>(definition.size() + 1)) + definition},
      {"length beyond the 1536-byte buffer", U16(1537) + definition + std::string(1537, '\0')},
      {"one byte", "\x05"},
      {"a definition with no keys", U16(16) + std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.Path("ddf/BAD.xdf"), c.bytes);
    ui_.calls.clear();
    std::string record(60, '\0');
    int16_t status = 0;
    access_.OpenDataFile(3, "BAD", record, &status);
    EXPECT_EQ(status, rm::kInvalidDefinition) << c.what;
    EXPECT_FALSE(DataFileExists("BAD.dat")) << c.what;
    ASSERT_FALSE(ui_.calls.empty());
    EXPECT_EQ(ui_.calls.back(), "EndProgram 0");
  }
  if (OnServer()) {
    server_.Query("CREATE TABLE notours (x text)");  // another program's
    Dictionary("NOTOURS", Communities());
  } else {
    WriteFileBytes(dir_.Path("NOTOURS.dat"), "plain text, not a data file\r\n");
  }
  ui_.calls.clear();
  std::string record(60, '\0');
  int16_t status = 0;
  access_.OpenDataFile(4, "NOTOURS", record, &status);
  EXPECT_EQ(status, rm::kNotADataFile);
  ASSERT_FALSE(ui_.calls.empty());
  ExpectAccessMessage(ui_.calls[0], "NO ES POT ACCEDIR AL FITXER " + Shown("NOTOURS") + " (30)",
                      "NO \x90S UN FITXER DE DADES");
}

TEST_P(DataFilesTest, AFolderTheSystemRefusesIsToldAsPermissionDenied) {
  if (OnServer()) GTEST_SKIP() << "a file on the server has no folder";
  // The kernel's own folders refuse new files even to the superuser.
  const std::string refused = "/sys/kernel";
  if (::access(refused.c_str(), F_OK) != 0) GTEST_SKIP() << "no " << refused;
  Dictionary("Mivel", WorkFile());
  std::string record(60, '\0');
  int16_t status = 0;
  access_.OpenDataFile(146, refused + "/Mivel", record, &status);
  EXPECT_EQ(status, rm::kPermissionDenied);
  ASSERT_FALSE(ui_.calls.empty());
  ExpectAccessMessage(ui_.calls[0], "NO ES POT ACCEDIR AL FITXER " + refused + "/Mivel (94)",
                      "PERM\xD6S DENEGAT SOBRE EL FITXER O LA SEVA CARPETA");
}

TEST_P(DataFilesTest, AWorkFileAnotherProgramHoldsIsToldAsInUse) {
  // Two programs on one work folder: the first has its sort work file open;
  // the second removes the name and cannot make its own file under it.
  if (OnServer()) GTEST_SKIP() << "a work folder is a folder of this machine";
  Dictionary("Mivel", WorkFile());
  ::mkdir(dir_.Path("T3").c_str(), 0777);
  RecordManager first_program(env_, Settings());
  RecordFile sort_file(first_program);
  ASSERT_EQ(sort_file.Create("T3/Mivel.dat", Communities()), 0);
  ASSERT_EQ(sort_file.Open("T3/Mivel.dat"), 0);
  env_.Delete("T3/Mivel.dat");
  std::string record(60, '\0');
  int16_t status = 0;
  access_.OpenDataFile(146, "T3\\Mivel", record, &status);
  EXPECT_EQ(status, rm::kFileLocked);
  ASSERT_FALSE(ui_.calls.empty());
  ExpectAccessMessage(ui_.calls[0], "NO ES POT ACCEDIR AL FITXER T3\\Mivel (85)",
                      "UN ALTRE PROGRAMA T\x90 EL FITXER OCUPAT");
  EXPECT_EQ(ui_.calls.back(), "EndProgram 0");
}

TEST(MessagesTest, TheReasonComesFromTheSystemErrorWhereItTellsMoreThanTheStatus) {
  const struct {
    const char* language;
    int16_t status;
    int system_error;
    const char* reason;
  } cases[] = {
      {"CAT", rm::kDirectoryError, ENOENT, kNoFolder},
      // A file or folder shut to the user has a status of its own.
      {"CAT", rm::kPermissionDenied, 0, "PERM\xD6S DENEGAT SOBRE EL FITXER O LA SEVA CARPETA"},
      {"SPA", rm::kPermissionDenied, 0, "PERMISO DENEGADO SOBRE EL FICHERO O SU CARPETA"},
      {"GLG", rm::kPermissionDenied, EACCES, "PERMISO DENEGADO SOBRE O FICHEIRO OU O SEU CARTAFOL"},
      {"OCI", rm::kPermissionDenied, 0,
       "PERM\xD6S DENEGAT SUS ETH FICH\xD4R O ETH S\xE3N REPERT\xE3RI"},
      {"CAT", rm::kDirectoryError, EACCES, "PERM\xD6S DENEGAT SOBRE EL FITXER O LA SEVA CARPETA"},
      {"CAT", rm::kIoError, EPERM, "PERM\xD6S DENEGAT SOBRE EL FITXER O LA SEVA CARPETA"},
      {"CAT", rm::kIoError, EROFS, "LA CARPETA \x90S EN UN SISTEMA DE FITXERS NOM\x90S DE LECTURA"},
      {"SPA", rm::kDirectoryError, EROFS,
       "LA CARPETA EST\xB5 EN UN SISTEMA DE FICHEROS DE SOLO LECTURA"},
      {"CAT", rm::kIoError, ENOSPC, "EL DISC EST\xB7 PLE"},
      {"CAT", rm::kIoError, 0, "EL FITXER NO ES POT LLEGIR O ESCRIURE, O EST\xB7 MALM\xD4S"},
      {"CAT", rm::kDiskFull, 0, "EL DISC EST\xB7 PLE"},
      {"GLG", rm::kServerUnavailable, 0, "NON HAI CONEXI\xE0N CO SERVIDOR DE DATOS"},
      {"CAT", rm::kFileLocked, 0, "UN ALTRE PROGRAMA T\x90 EL FITXER OCUPAT"},
      // A data file that is not there, in each language.
      {"CAT", rm::kFileNotFound, ENOENT, kMissingFile},
      {"SPA", rm::kFileNotFound, 0, "EL FICHERO NO EXISTE: RECUP\x90RELO O COMPRUEBE SU CARPETA"},
      {"GLG", rm::kFileNotFound, 0,
       "O FICHEIRO NON EXISTE: RECUP\x90REO OU COMPROBE O SEU CARTAFOL"},
      {"OCI", rm::kFileNotFound, 0,
       "ETH FICH\xD4R NON EXIST\xD6S: RECUPERATZ-LO O VERIFICATZ ETH S\xE3N REPERT\xE3RI"},
      // A status answered without a system error is not read as one left
      // by an earlier call.
      {"CAT", rm::kInvalidFileName, EACCES, kBadName},
      {"OCI", rm::kInvalidFileName, 0, "ETH N\xE3M DETH FICH\xD4R NON EI VALID O EI MASSA LONG"},
      {"CAT", rm::kKeyNotFound, EACCES, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessReason(c.language, c.status, c.system_error), c.reason)
        << c.language << " " << c.status << " " << c.system_error;
  }
}

TEST(MessagesTest, EachLanguageHasItsTextsAndAnyOtherCodeIsCatalan) {
  const struct {
    const char* language;
    const char* access;
    const char* lock;
  } cases[] = {
      {"CAT", "NO ES POT ACCEDIR AL FITXER DADES\\X (94)", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"SPA", "NO SE PUEDE ACCEDER AL FICHERO DADES\\X (94)",
       "FICHERO BLOQUEADO. ESPERE UN MOMENTO."},
      {"GLG", "NOM SE PODE ACEDER AO FICHEIRO DADES\\X (94)",
       "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO."},
      {"OCI", "NON SE P\xE3T ACCEDIR ATH FICH\xD4R DADES\\X (94)",
       "FICH\xD4R BLOQUEJAT. ESPERATZ UN MOMENT."},
      {"   ", "NO ES POT ACCEDIR AL FITXER DADES\\X (94)", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
      {"spa", "NO ES POT ACCEDIR AL FITXER DADES\\X (94)", "FITXER BLOQUEJAT. ESPEREU UN MOMENT."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessMessage(c.language, "DADES\\X", 94), c.access) << c.language;
    EXPECT_EQ(LockMessage(c.language), c.lock) << c.language;
  }
  EXPECT_EQ(AccessMessage("CAT", "F", -5), "NO ES POT ACCEDIR AL FITXER F (-5)");
}

TEST(InsertLogTest, NumbersStandInColumns1And15And29) {
  const std::string second = " 2 " + std::string(11, ' ');  // columns 15 to 28
  EXPECT_EQ(InsertLogLine(146, 2, 0), " 146 " + std::string(9, ' ') + second + " 0 \r\n");
  EXPECT_EQ(InsertLogLine(-32768, 2, 1003),
            "-32768 " + std::string(7, ' ') + second + " 1003 \r\n");
  EXPECT_EQ(InsertLogLine(511, 2, -1), " 511 " + std::string(9, ' ') + second + "-1 \r\n");
}

}  // namespace
}  // namespace zul
