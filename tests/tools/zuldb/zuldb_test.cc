// The data tool end to end: descriptions to dictionary entries, creation,
// imports that keep all or nothing, exports along any key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/packed_digits.h"
#include "platform/os/posix_env.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_run.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_dictionary.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

ToolRun Zuldb(const std::string& args, const TempDir& dir) { return RunTool(ZUL_ZULDB, args, dir); }

constexpr char kOwners[] =
    "; owners\r\n"
    "[Fitxer]\r\nRegistre=40\r\n"
    "[Camps]\r\nCamp1=Comunitat,1,2,xifres\r\nCamp2=Pis,3,2,text\r\nCamp3=Nom,5,30,text\r\n"
    "Camp4=Quota,35,2,enter\r\n"
    "[Clau0]\r\nCamps=Comunitat,Pis\r\n"
    "[Clau1]\r\nCamps=Nom\r\nDuplicats=Si\r\nTaula=Si\r\n"
    "[Clau2]\r\nCamps=Quota\r\nDuplicats=Si\r\n"
    "[Ordenacio]\r\nNom=CATALA\r\nRegla=catala\r\n";

constexpr char kCsv[] =
    "Comunitat,Pis,Nom,Quota\r\n"
    "0012,1A,Òscar Puig,250\r\n"
    "12,2A,\"Font, Mercè\",-3\r\n"
    "7,BA,anna Solé,1000\n"
    "0012,AT,Àngel Roca,300\r\n";

class ZuldbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.Path("owners.ini"), kOwners);
    WriteFileBytes(dir_.Path("owners.csv"), kCsv);
    ASSERT_EQ(Zuldb("describe owners.ini owners.xdf", dir_).code, 0);
    ASSERT_EQ(Zuldb("create owners.xdf Propiet.dat", dir_).code, 0);
  }
  TempDir dir_;
};

TEST_F(ZuldbTest, ImportThenExportAlongEachKey) {
  const std::string entry = ReadFileBytes(dir_.Path("owners.xdf"));
  ASSERT_GE(entry.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(entry[0]) | static_cast<unsigned char>(entry[1]) << 8,
            static_cast<int>(entry.size()) - 2);
  ToolRun run = Zuldb("import owners.ini Propiet.dat owners.csv", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out,
            "Comunitat,Pis,Nom,Quota\r\n"
            "0007,BA,anna Solé,1000\r\n"
            "0012,1A,Òscar Puig,250\r\n"
            "0012,2A,\"Font, Mercè\",-3\r\n"
            "0012,AT,Àngel Roca,300\r\n");
  // Names in the Catalan order: case ignored, accents with their letter.
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat 1", dir_).out,
            "Comunitat,Pis,Nom,Quota\r\n"
            "0012,AT,Àngel Roca,300\r\n"
            "0007,BA,anna Solé,1000\r\n"
            "0012,2A,\"Font, Mercè\",-3\r\n"
            "0012,1A,Òscar Puig,250\r\n");
  // A binary key compares unsigned: -3 is 65533.
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat 2", dir_).out,
            "Comunitat,Pis,Nom,Quota\r\n"
            "0012,1A,Òscar Puig,250\r\n"
            "0012,AT,Àngel Roca,300\r\n"
            "0007,BA,anna Solé,1000\r\n"
            "0012,2A,\"Font, Mercè\",-3\r\n");
  run = Zuldb("show Propiet.dat", dir_);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("record length 40, page size 1024, 3 keys"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("position 1, length 2, -\n  position 3, length 2, -"), std::string::npos);
  EXPECT_NE(run.out.find("collating table CATALA"), std::string::npos);
  EXPECT_NE(run.out.find("\n4 records\n"), std::string::npos);
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat 3", dir_).code, 1);

  // A work file says so in its definition.
  std::string work = kOwners;
  work.replace(work.find("Registre=40"), 11, "Registre=40\r\nTreball=Si");
  WriteFileBytes(dir_.Path("work.ini"), work);
  ASSERT_EQ(Zuldb("describe work.ini work.xdf", dir_).code, 0);
  ASSERT_EQ(Zuldb("create work.xdf Work.dat", dir_).code, 0);
  EXPECT_NE(Zuldb("show Work.dat", dir_).out.find("3 keys, work file\n"), std::string::npos);
}

TEST_F(ZuldbTest, ABadRowNamesItsLineAndFieldAndKeepsNothing) {
  const struct {
    const char* rows;
    const char* message;
  } cases[] = {
      {"0001,1A,Anna,1\r\n00x1,1B,Pere,2\r\n",
       "line 3, column 1: field Comunitat: not a number of at most 4 digits"},
      {"1,1A,Anna,1\r\n2,1B,Una persona amb un nom massa llarg,2\r\n",
       "line 3, column 3: field Nom: longer than 30"},
      {"1,1A,Anna,1\r\n2,1B,Pere,70000\r\n", "line 3, column 4: field Quota: not a whole number"},
      {"1,1A,Anna,1\r\n2,1B,Pere\r\n", "line 3, column 4: 3 values for 4 columns"},
      {"1,1A,Anna,1\r\n2,1B,\"Pere,2\r\n", "line 3, column 3: a quoted field is never closed"},
      {"1,1A,Anna,1\r\n2,1B,Pere 5€,2\r\n",
       "line 3, column 3: field Nom: holds \"€\" (U+20AC), which code page 850 cannot hold"},
      {"1,1A,Anna,1\r\n\r\n\"1\",\"1A\",Pere,2\r\n",
       "line 4: the value 0001, 1A of key 0 (Comunitat, Pis) is on line 2 already; the key "
       "allows no duplicates"},
      // A text field holds no control character: a line end, a tab or an
      // escape sequence would reach every screen and listing that shows it.
      {"1,1A,\"Anna\r\nsegona línia\",1\r\n1,1A,x,1\r\n",
       "line 2, column 3: field Nom: holds the control character ^M (U+000D), which no text of "
       "a data file may hold"},
      {"1,1A,Anna,1\r\n2,1B,Joan\x1B]52;c;cm0gLXJmIH4=\a,2\r\n",
       "line 3, column 3: field Nom: holds the control character ^[ (U+001B)"},
      {"1,1A,Anna,1\r\n2,\"1\tB\",Pere,2\r\n",
       "line 3, column 2: field Pis: holds the control character ^I (U+0009)"},
      {"1,1A,Anna,1\r\n2,1B,Pere\x7F,2\r\n",
       "line 3, column 3: field Nom: holds the control character ^? (U+007F)"},
      // C1 in UTF-8: 0x9B and 0x9D start commands on many terminals.
      {"1,1A,Anna,1\r\n2,1B,Pere\xC2\x9B"
       "2J,2\r\n",
       "line 3, column 3: field Nom: holds the control character \\x9b (U+009B)"},
      // A field of a key left empty would file the record under zero or
      // blanks: the community 0000 the listing shows first.
      {"1,1A,Anna,1\r\n,1B,Pere,2\r\n",
       "line 3, column 1: field Comunitat is empty; it is part of key 0 (Comunitat, Pis)"},
      {"1,1A,Anna,1\r\n2,\" \",Pere,2\r\n",
       "line 3, column 2: field Pis is empty; it is part of key 0"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.Path("bad.csv"), std::string("Comunitat,Pis,Nom,Quota\r\n") + c.rows);
    const ToolRun run = Zuldb("import owners.ini Propiet.dat bad.csv", dir_);
    EXPECT_EQ(run.code, 1) << c.rows;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1B\x07\x7F"), std::string::npos) << run.err;
    EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out, "Comunitat,Pis,Nom,Quota\r\n")
        << c.rows;
  }
  // A key that allows duplicates (the owners' names) may hold an empty field.
  WriteFileBytes(dir_.Path("nameless.csv"), "Comunitat,Pis,Nom,Quota\r\n2,1B,,2\r\n");
  ToolRun nameless = Zuldb("import owners.ini Propiet.dat nameless.csv", dir_);
  EXPECT_EQ(nameless.code, 0) << nameless.err;
  WriteFileBytes(dir_.Path("bad.csv"), "Comunitat,Planta\r\n1,2\r\n");
  ToolRun run = Zuldb("import owners.ini Propiet.dat bad.csv", dir_);
  EXPECT_NE(run.err.find("line 1, column 2: column \"Planta\": no such field"), std::string::npos)
      << run.err;
}

// The communities' description a spreadsheet's CSV is imported by: the
// code as key 0, and the keys `more_keys` adds; described into finques.xdf.
void DescribeCommunities(const TempDir& dir, const std::string& more_keys = "") {
  WriteFileBytes(dir.Path("finques.ini"),
                 "[Fitxer]\r\nRegistre=64\r\n"
                 "[Camps]\r\nCamp1=Codi,1,2,xifres\r\nCamp2=Adre\x87"
                 "a,3,40,text\r\n"
                 "Camp3=Poblaci\xA2,43,20,text\r\nCamp4=Bloc,63,1,text\r\n"
                 "[Clau0]\r\nCamps=Codi\r\n" +
                     more_keys);
  ASSERT_EQ(Zuldb("describe finques.ini finques.xdf", dir).code, 0);
}

// As a new user would: a semicolon CSV that a spreadsheet in a Catalan
// locale saved in Windows-1252, with CR LF line ends, imports with one
// command that says what it found.
TEST(ZuldbCsvTest, ASpreadsheetsSemicolonFileImportsWithOneCommand) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(DescribeCommunities(dir));
  ASSERT_EQ(Zuldb("create finques.xdf Finques.dat", dir).code, 0);
  WriteFileBytes(dir.Path("finques.csv"),
                 "Codi;Adre\xE7"
                 "a;Poblaci\xF3\r\n"
                 "12;\"Pla\xE7"
                 "a Major; 3\";Olot\r\n"
                 "6;C. de Ponent, 143;L'Escala\r\n");
  ToolRun run = Zuldb("import finques.ini Finques.dat finques.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "detected: separator ';', encoding Windows-1252\n"
            "2 records imported into Finques.dat\n"
            "leading zeros put back: 2 values of Codi (to 4 digits)\n");
  EXPECT_EQ(Zuldb("export finques.ini Finques.dat", dir).out,
            "Codi,Adreça,Població,Bloc\r\n"
            "0006,\"C. de Ponent, 143\",L'Escala,\r\n"
            "0012,Plaça Major; 3,Olot,\r\n");
  // One record reads as one; the empty columns a spreadsheet may leave
  // after the last are no fields.
  WriteFileBytes(dir.Path("one.csv"), "Codi;Poblaci\xF3;;\r\n7;Girona;;\r\n");
  EXPECT_EQ(Zuldb("import finques.ini Finques.dat one.csv", dir).out,
            "detected: separator ';', encoding Windows-1252\n"
            "1 record imported into Finques.dat\n"
            "leading zeros put back: 1 value of Codi (to 4 digits)\n");
  // Every count reads as words do.
  WriteFileBytes(dir.Path("bloc.csv"), "Codi;Bloc\r\n9;AB\r\n");
  EXPECT_NE(Zuldb("import finques.ini Finques.dat bloc.csv", dir)
                .err.find("line 2, column 2: field Bloc: longer than 1 character;"),
            std::string::npos);
  WriteFileBytes(dir.Path("bloc.csv"), "Codi;Bloc\r\n9\r\n");
  EXPECT_NE(Zuldb("import finques.ini Finques.dat bloc.csv", dir)
                .err.find("line 2, column 2: 1 value for 2 columns;"),
            std::string::npos);
  // An encoding given against the file's bytes is pointed out.
  WriteFileBytes(dir.Path("utf8.csv"), "Codi,Poblaci\xC3\xB3\r\n8,Vic\r\n");
  run = Zuldb("import --encoding windows-1252 finques.ini Finques.dat utf8.csv", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out,
            "detected: separator ','; given: encoding Windows-1252 (the file looks like UTF-8)\n");
}

// The monthly refresh of an office that keeps its list in a spreadsheet:
// the new version replaces the records in one step (a bad row keeps the
// old version whole), and one record can go by its code.
TEST(ZuldbCsvTest, ANewVersionReplacesTheRecordsAndOneRecordIsDeletedByItsCode) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      DescribeCommunities(dir, "[Clau1]\r\nCamps=Poblaci\xA2\r\nDuplicats=Si\r\n"));
  ASSERT_EQ(Zuldb("create finques.xdf Finques.dat", dir).code, 0);
  WriteFileBytes(dir.Path("march.csv"),
                 "Codi;Adre\xE7"
                 "a;Poblaci\xF3\r\n1;C. Major, 1;Olot\r\n"
                 "2;C. Nou, 2;Vic\r\n3;C. Alt, 3;Vic\r\n");
  ASSERT_EQ(Zuldb("import finques.ini Finques.dat march.csv", dir).code, 0);
  const std::string march = Zuldb("export finques.ini Finques.dat", dir).out;

  // April's version, with a bad row: nothing changes.
  WriteFileBytes(dir.Path("april.csv"),
                 "Codi;Adre\xE7"
                 "a;Poblaci\xF3\r\n2;C. Nou, 2;Vic\r\n"
                 "4;C. Baix, 4;Olot\r\nx;C. Mal, 5;Vic\r\n");
  ToolRun run = Zuldb("import --replace finques.ini Finques.dat april.csv", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(Zuldb("export finques.ini Finques.dat", dir).out, march);
  // Mended, it takes the old version's place whole, a code kept among them.
  WriteFileBytes(dir.Path("april.csv"),
                 "Codi;Adre\xE7"
                 "a;Poblaci\xF3\r\n2;C. Nou, 2;Vic\r\n"
                 "4;C. Baix, 4;Olot\r\n");
  run = Zuldb("import --replace finques.ini Finques.dat april.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("2 records imported into Finques.dat, in place of the 3 records it held"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(
      Zuldb("export finques.ini Finques.dat", dir).out,
      "Codi,Adreça,Població,Bloc\r\n0002,\"C. Nou, 2\",Vic,\r\n0004,\"C. Baix, 4\",Olot,\r\n");

  // One record by its code; a value that names no record, a field of a key
  // that allows duplicates and an unknown field are refused.
  run = Zuldb("delete finques.ini Finques.dat Codi=4", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "the record with Codi 0004 deleted from Finques.dat\n");
  EXPECT_EQ(Zuldb("export finques.ini Finques.dat", dir).out,
            "Codi,Adreça,Població,Bloc\r\n0002,\"C. Nou, 2\",Vic,\r\n");
  const struct {
    const char* args;
    const char* message;
  } refused[] = {
      {"Codi=4", "Finques.dat: no record has Codi 0004"},
      {"Població=Vic", "field Població is not by itself a key without duplicates"},
      {"Planta=2",
       "\"Planta\": no such field in finques.ini; its fields are Codi, Adreça, Població"},
      {"Codi", "\"Codi\": FIELD=VALUE is expected"},
  };
  for (const auto& c : refused) {
    run = Zuldb(std::string("delete finques.ini Finques.dat '") + c.args + "'", dir);
    EXPECT_EQ(run.code, 1) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(Zuldb("export finques.ini Finques.dat", dir).out,
            "Codi,Adreça,Població,Bloc\r\n0002,\"C. Nou, 2\",Vic,\r\n");
}

// The files a spreadsheet saves: ';' between fields, CR LF line ends,
// quoted fields, in UTF-8 with a byte order mark or in the office's
// single-byte encoding, and a row of separators for every blank line left
// at the end or between the records.
TEST(ZuldbCsvTest, ASpreadsheetsBlankRowsAreSkippedAndCounted) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(DescribeCommunities(dir));
  const struct {
    const char* name;
    std::string bytes;
    const char* detected;
  } files[] = {
      {"utf-8 with a byte order mark",
       "\xEF\xBB\xBF"
       "Codi;Adreça;Població;Bloc\r\n12;\"Plaça Major; 3\";Olot;A\r\n;;;\r\n"
       "6;\"C. de Ponent, 143\";L'Escala;\r\n;;;\r\n; ;;\r\n",
       "separator ';', encoding UTF-8 with a byte order mark"},
      {"windows-1252",
       "Codi;Adre\xE7"
       "a;Poblaci\xF3;Bloc\r\n12;\"Pla\xE7"
       "a Major; 3\";Olot;A\r\n;;;\r\n6;\"C. de Ponent, 143\";L'Escala;\r\n;;;\r\n\"\";;;\r\n",
       "separator ';', encoding Windows-1252"},
      {"iso-8859-15, blank rows of another width",
       "Codi;Adre\xE7"
       "a;Poblaci\xF3;Bloc\r\n12;\"Pla\xE7"
       "a Major; 3\";Olot;A\r\n;;;;;;\r\n6;\"C. de Ponent, 143\";L'Escala;\r\n;\r\n;;;\r\n"
       "\xA4;;;\r\n",
       nullptr},
  };
  int n = 0;
  for (const auto& file : files) {
    const std::string data = "Finques" + std::to_string(++n) + ".dat";
    ASSERT_EQ(Zuldb("create finques.xdf " + data, dir).code, 0);
    WriteFileBytes(dir.Path("finques.csv"), file.bytes);
    ToolRun run = Zuldb("import finques.ini " + data + " finques.csv", dir);
    if (file.detected == nullptr) {
      // The euro sign is a value: that row is no blank one.
      EXPECT_EQ(run.code, 1) << file.name;
      EXPECT_NE(run.err.find("line 7, column 1: field Codi: holds \"€\""), std::string::npos)
          << run.err;
      WriteFileBytes(dir.Path("finques.csv"), file.bytes.substr(0, file.bytes.size() - 6));
      run = Zuldb("import --encoding latin9 finques.ini " + data + " finques.csv", dir);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out,
                "detected: separator ';'; given: encoding ISO-8859-15\n"
                "2 records imported into " +
                    data +
                    "; 3 blank rows skipped\n"
                    "leading zeros put back: 2 values of Codi (to 4 digits)\n");
    } else {
      EXPECT_EQ(run.code, 0) << file.name << ": " << run.err;
      EXPECT_EQ(run.out, "detected: " + std::string(file.detected) + "\n2 records imported into " +
                             data +
                             "; 3 blank rows skipped\n"
                             "leading zeros put back: 2 values of Codi (to 4 digits)\n")
          << file.name;
    }
    EXPECT_EQ(Zuldb("export finques.ini " + data, dir).out,
              "Codi,Adreça,Població,Bloc\r\n"
              "0006,\"C. de Ponent, 143\",L'Escala,\r\n"
              "0012,Plaça Major; 3,Olot,A\r\n")
        << file.name;
  }
  // Nothing but blank rows after the header is no import at all.
  ASSERT_EQ(Zuldb("create finques.xdf Buit.dat", dir).code, 0);
  WriteFileBytes(dir.Path("buit.csv"), "Codi;Bloc\r\n;\r\n;\r\n");
  const ToolRun run = Zuldb("import finques.ini Buit.dat buit.csv", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("line 2: no records after the header line (2 blank rows); nothing was "
                         "imported"),
            std::string::npos)
      << run.err;
}

// A header names its fields as an office writes them: in any case, with or
// without accents, with blanks around or inside. A name that is no field is
// refused with the fields there are, every such name of the header in the
// same message, and "zuldb fields" lists them beforehand.
TEST(ZuldbCsvTest, HeaderNamesMatchAsWrittenAndAnUnknownOneListsTheFields) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(DescribeCommunities(dir,
                                              "[Clau1]\r\nCamps=Poblaci\xA2,Adre\x87"
                                              "a\r\nDuplicats=Si\r\n"));
  ToolRun run = Zuldb("fields finques.ini", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Codi      key 0 (unique)\n"
            "Adreça    key 1 with Població\n"
            "Població  key 1 with Adreça\n"
            "Bloc\n");
  const struct {
    const char* header;
    const char* error;  // nullptr: imports
  } headers[] = {
      {"codi;ADREÇA;Poblacio ;  bloc", nullptr},
      {"\xEF\xBB\xBF"
       "Codi ;\"adreca\";POBLACIÓ;Bloc",
       nullptr},
      {"CODI;Adre\xC7"
       "a;Poblaci\xF3;Bloc",  // Windows-1252
       nullptr},
      {"Co di;Adre ça;Pobla ció;B loc", nullptr},
      {"Codi;Adreça;Codi postal;Bloc",
       "line 1, column 3: column \"Codi postal\": no such field in finques.ini; its fields are "
       "Codi, Adreça, Població, Bloc; nothing was imported"},
      {"Codi;Adreça;Població;Bloc;Observacions",
       "line 1, column 5: column \"Observacions\": no such field in finques.ini; its fields are "
       "Codi, Adreça, Població, Bloc; nothing was imported"},
      {"Codi;Adreça;Població;CODI", "line 1, column 4: field Codi: named twice"},
      // Every mistake at once, not one a run.
      {"Codi;Adreça;Codi postal;CODI;Observacions;Bloc",
       "finques.csv line 1: 3 mistakes in the header: \"Codi postal\" (column 3) and "
       "\"Observacions\" (column 5) name no field; \"CODI\" (column 4) names Codi again, after "
       "column 1; the fields of finques.ini are Codi, Adreça, Població, Bloc; nothing was "
       "imported"},
      // A header's name is quoted in a message: its controls are shown.
      {"Codi;Adreça\x1B]52;c;cm0gLXJmIH4=\a;Població;Bloc",
       "line 1, column 2: the header holds the control character ^[ (U+001B), which no text of "
       "a data file may hold; nothing was imported"},
      {"Codi;Adre\xC2\x9D"
       "52;c;cm0gLXJmIH4=\xC2\x9C;Població;Bloc",
       "line 1, column 2: the header holds the control character \\x9d (U+009D)"},
  };
  int n = 0;
  for (const auto& h : headers) {
    const std::string data = "Finques" + std::to_string(++n) + ".dat";
    ASSERT_EQ(Zuldb("create finques.xdf " + data, dir).code, 0);
    WriteFileBytes(dir.Path("finques.csv"),
                   std::string(h.header) + "\r\n12;\"Placa Major; 3\";Olot;A\r\n;;;\r\n");
    run = Zuldb("import finques.ini " + data + " finques.csv", dir);
    if (h.error == nullptr) {
      EXPECT_EQ(run.code, 0) << h.header << ": " << run.err;
      EXPECT_EQ(Zuldb("export finques.ini " + data, dir).out,
                "Codi,Adreça,Població,Bloc\r\n0012,Placa Major; 3,Olot,A\r\n")
          << h.header;
    } else {
      EXPECT_EQ(run.code, 1) << h.header;
      EXPECT_NE(run.err.find(h.error), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find_first_of("\x1B\x07"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("\xC2\x9D"), std::string::npos) << run.err;
    }
  }
}

// A code given twice names the key, its value and where it was first: the
// row of this import that holds it, or the file as it was before; then the
// list imported again is most likely a new version, and --replace is what
// brings it in.
TEST(ZuldbCsvTest, ADuplicateNamesTheKeyTheValueAndBothLines) {
  TempDir dir;
  WriteFileBytes(dir.Path("finques.ini"),
                 "[Fitxer]\r\nRegistre=64\r\n"
                 "[Camps]\r\nCamp1=Codi,1,2,xifres\r\nCamp2=Adre\x87"
                 "a,3,40,text\r\nCamp3=NIF,43,9,text\r\n"
                 "[Clau0]\r\nCamps=Codi\r\n"
                 "[Clau1]\r\nCamps=NIF\r\nTaula=Si\r\n"
                 "[Clau2]\r\nCamps=Adre\x87"
                 "a\r\nDuplicats=Si\r\n"
                 "[Ordenacio]\r\nNom=CATALA\r\nRegla=catala\r\n");
  ASSERT_EQ(Zuldb("describe finques.ini finques.xdf", dir).code, 0);
  ASSERT_EQ(Zuldb("create finques.xdf Finques.dat", dir).code, 0);
  WriteFileBytes(dir.Path("abans.csv"),
                 "\xEF\xBB\xBF"
                 "Codi;Adreça;NIF\r\n6;\"Ponent, 143\";H01147019\r\n");
  ASSERT_EQ(Zuldb("import finques.ini Finques.dat abans.csv", dir).code, 0);
  const struct {
    const char* rows;
    const char* error;
  } cases[] = {
      {"12;\"Plaça Major; 3\";H17000001\r\n;;\r\n\"0012\";Sol;H17000002\r\n",
       "line 4: the value 0012 of key 0 (Codi) is on line 2 already; the key allows no "
       "duplicates"},
      // The same address is no fault: that key allows duplicates.
      {"12;Sol;H17000001\r\n13;\"Molí; Vell\";H17000002\r\n14;Sol;h17000001\r\n",
       "line 4: the value h17000001 of key 1 (NIF) is on line 2 already; the key allows no "
       "duplicates"},
      {"12;Sol;H17000001\r\n0006;Lluna;H17000003\r\n",
       "line 3: the value 0006 of key 0 (Codi) is already in the file, from before this import; "
       "the key allows no duplicates"},
      {"12;Sol;H17000001\r\n13;Lluna;H01147019\r\n",
       "line 3: the value H01147019 of key 1 (NIF) is already in the file, from before this "
       "import"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.Path("finques.csv"), std::string("\xEF\xBB\xBF"
                                                        "Codi;Adreça;NIF\r\n") +
                                                c.rows);
    const ToolRun run = Zuldb("import finques.ini Finques.dat finques.csv", dir);
    EXPECT_EQ(run.code, 1) << c.rows;
    EXPECT_NE(run.err.find("zuldb: finques.csv " + std::string(c.error)), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    const bool from_before = std::string(c.error).find("from before") != std::string::npos;
    EXPECT_EQ(run.err.find("; to make the CSV file the data file's whole contents, import it with "
                           "--replace; nothing was imported") != std::string::npos,
              from_before)
        << run.err;
    EXPECT_EQ(Zuldb("export finques.ini Finques.dat", dir).out,
              "Codi,Adreça,NIF\r\n0006,\"Ponent, 143\",H01147019\r\n")
        << c.rows;
  }
}

// Whatever the options of the export, the file imports back to the very
// same records: by what the import finds, and by the same options given.
TEST_F(ZuldbTest, AnExportImportsBackToTheSameRecordsWithEveryOption) {
  WriteFileBytes(dir_.Path("all.csv"),
                 "Comunitat,Pis,Nom,Quota\r\n"
                 "12,1A,\"Font, Mercè\",250\r\n"
                 "12,2A,Roca; Pi,-3\r\n"
                 "7,BA,\"Pere \"\"el Gran\"\"\",1000\r\n"
                 "7,BB,Òscar Ñúñez i Çà,0\r\n"
                 "7,BC,\" espais  \",1\r\n");
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat all.csv", dir_).code, 0);
  auto records = [this](const std::string& name) {
    PosixEnv env;
    RecordManager manager(env);
    testing::RecordFile file(manager);
    std::vector<std::string> all;
    EXPECT_EQ(file.Open(dir_.Path(name)), 0) << name;
    std::string key, record;
    for (int16_t op = rm::kGetFirst; file.Op(op, 0, &key, &record) == 0; op = rm::kGetNext)
      all.push_back(record);
    return all;
  };
  const std::vector<std::string> original = records("Propiet.dat");
  ASSERT_EQ(original.size(), 5u);
  const struct {
    const char* options;
    const char* detected;
  } cases[] = {
      {"", "separator ',', encoding UTF-8"},
      {"--bom", "separator ',', encoding UTF-8 with a byte order mark"},
      {"--separator ';'", "separator ';', encoding UTF-8"},
      {"--separator ';' --bom", "separator ';', encoding UTF-8 with a byte order mark"},
      {"--separator tab", "separator tab, encoding UTF-8"},
      {"--separator=tab --encoding=utf-8 --bom", "separator tab, encoding UTF-8 with a byte"},
      {"--encoding windows-1252", "separator ',', encoding Windows-1252"},
      {"--separator ';' --encoding windows-1252", "separator ';', encoding Windows-1252"},
      {"--separator tab --encoding CP1252", "separator tab, encoding Windows-1252"},
      // ISO-8859-1 reads as Windows-1252, byte for byte, in text without
      // the signs only Windows-1252 has.
      {"--encoding iso-8859-1", "separator ',', encoding Windows-1252"},
      {"--separator ';' --encoding latin1", "separator ';', encoding Windows-1252"},
      {"--separator tab --encoding iso-8859-1", "separator tab, encoding Windows-1252"},
      {"--encoding iso-8859-15", "separator ',', encoding Windows-1252"},
      {"--separator ';' --encoding iso-8859-15", "separator ';', encoding Windows-1252"},
      {"--separator tab --encoding latin9", "separator tab, encoding Windows-1252"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const ToolRun exported =
        Zuldb("export " + std::string(c.options) + " owners.ini Propiet.dat", dir_);
    ASSERT_EQ(exported.code, 0) << exported.err;
    WriteFileBytes(dir_.Path("out.csv"), exported.out);
    for (const std::string& import_options : {std::string(), std::string(c.options)}) {
      const std::string name = "Back" + std::to_string(n++) + ".dat";
      ASSERT_EQ(Zuldb("create owners.xdf " + name, dir_).code, 0);
      std::string options = import_options;
      if (const size_t bom = options.find("--bom"); bom != std::string::npos) options.erase(bom, 5);
      const ToolRun imported =
          Zuldb("import " + options + " owners.ini " + name + " out.csv", dir_);
      ASSERT_EQ(imported.code, 0) << imported.err;
      if (import_options.empty()) {
        EXPECT_EQ(imported.out,
                  std::string("detected: ") + c.detected +
                      (std::string(c.detected).ends_with("byte") ? " order mark" : "") +
                      "\n5 records imported into " + name + "\n");
      }
      EXPECT_EQ(records(name), original) << import_options;
    }
  }
  // What the spreadsheets of these locales open as it is.
  EXPECT_EQ(
      Zuldb("export --separator ';' --encoding windows-1252 owners.ini Propiet.dat", dir_).out,
      "Comunitat;Pis;Nom;Quota\r\n"
      "0007;BA;\"Pere \"\"el Gran\"\"\";1000\r\n"
      "0007;BB;\xD2scar \xD1\xFA\xF1"
      "ez i \xC7\xE0;0\r\n"
      "0007;BC; espais;1\r\n"
      "0012;1A;Font, Merc\xE8;250\r\n"
      "0012;2A;\"Roca; Pi\";-3\r\n");
}

// Damaged files and wrong options: one clear message naming the line and
// the column, with the likely fix, and nothing imported.
TEST_F(ZuldbTest, ADamagedFileGetsItsLineColumnAndFix) {
  const struct {
    const char* name;
    std::string csv;
    const char* options;
    const char* message;
  } cases[] = {
      {"mixed separators", "Comunitat;Pis;Nom;Quota\r\n1;1A;Anna;1\r\n2,1B,Pere,2\r\n", "",
       "line 3, column 2: 1 value for 4 columns; this line seems to use ',' as separator, not ';'"},
      {"the wrong separator given", "Comunitat;Pis;Nom;Quota\r\n1;1A;Anna;1\r\n", "--separator ,",
       "line 1, column 1: column \"Comunitat;Pis;Nom;Quota\": no such field in owners.ini; its "
       "fields are Comunitat, Pis, Nom, Quota; the file seems to use ';' as separator: try "
       "--separator ';'"},
      {"a stray quote", "Comunitat,Pis,Nom,Quota\r\n1,1A,Anna \"Nina,1\r\n", "",
       "line 2, column 3: a quote inside a field that does not begin with one"},
      {"text after a closing quote", "Comunitat,Pis,Nom,Quota\r\n1,1A,\"Anna\" Puig,1\r\n", "",
       "line 2, column 3: text after the closing quote of a quoted field"},
      {"a quote never closed", "Comunitat,Pis,Nom,Quota\r\n1,1A,Anna,1\r\n2,\"1B,Pere,2\r\n", "",
       "line 3, column 2: a quoted field is never closed"},
      {"not UTF-8 after a byte order mark",
       "\xEF\xBB\xBF"
       "Comunitat,Pis,Nom,Quota\r\n1,1A,Mar\xED"
       "a,1\r\n",
       "",
       "line 2, column 3: field Nom: is not valid UTF-8 (byte 0xED); the file seems to be in "
       "Windows-1252: try --encoding windows-1252"},
      {"not UTF-8 as given",
       "Comunitat,Pis,Nom,Quota\r\n1,1A,Mar\xED"
       "a,1\r\n",
       "--encoding utf-8",
       "line 2, column 3: field Nom: is not valid UTF-8 (byte 0xED); the file seems to be in "
       "Windows-1252: try --encoding windows-1252"},
      {"a sign code page 850 cannot hold", "Comunitat,Pis,Nom,Quota\r\n1,1A,5 \x80,1\r\n", "",
       "line 2, column 3: field Nom: holds \"€\" (U+20AC), which code page 850 cannot hold"},
      {"a byte Windows-1252 leaves undefined", "Comunitat,Pis,Nom,Quota\r\n1,1A,x\x81y,1\r\n", "",
       "line 2, column 3: field Nom: holds byte 0x81, which Windows-1252 does not define"},
      {"a value under no name", "Comunitat;Pis;Nom;Quota;\r\n1;1A;Anna;1;\r\n2;1B;Pere;2;x\r\n", "",
       "line 3, column 5: a value in a column the header line does not name"},
      {"no name at all", ",,\r\n1,2,3\r\n", "", "line 1, column 1: a header line without any"},
      {"an empty file", "", "", "line 1: the file is empty"},
      {"empty lines only", "\r\n\r\n", "", "line 1: the file holds only empty lines"},
      {"a header only", "Comunitat,Pis,Nom,Quota\r\n", "", "line 2: no records after the header"},
      {"a header in another encoding", "Comunitat,Pis,N\xF2m,Quota\r\n", "--encoding utf-8",
       "line 1, column 3: the header is not valid UTF-8 (byte 0xF2); the file seems to be in "
       "Windows-1252"},
      {"UTF-16",
       std::string("\xFF\xFE"
                   "C\0o\0",
                   6),
       "", "line 1: the file is in UTF-16"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.Path("bad.csv"), c.csv);
    const ToolRun run =
        Zuldb("import " + std::string(c.options) + " owners.ini Propiet.dat bad.csv", dir_);
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_EQ(run.err.rfind("zuldb: bad.csv " + std::string(c.message), 0), 0u)
        << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("; nothing was imported\n"), std::string::npos) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name;
  }
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out, "Comunitat,Pis,Nom,Quota\r\n");

  // What an encoding cannot hold is not exported, and wrong options are usage errors.
  WriteFileBytes(dir_.Path("box.csv"), "Comunitat,Pis,Nom,Quota\r\n1,1A,Anna,1\r\n1,1B,╔═╗,2\r\n");
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat box.csv", dir_).code, 0);
  ToolRun run = Zuldb("export --encoding windows-1252 owners.ini Propiet.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "zuldb: line 3, column 3 (field Nom): Windows-1252 cannot hold \"╔\"; nothing was "
            "exported (--encoding utf-8 can)\n");
  const struct {
    const char* args;
    const char* message;
  } usage[] = {
      {"export --bom --encoding windows-1252 owners.ini Propiet.dat", "--bom is a mark of UTF-8"},
      {"export --separator '|' owners.ini Propiet.dat", "--separator \"|\": ',', ';' or tab"},
      {"import --encoding ebcdic owners.ini Propiet.dat box.csv",
       "--encoding \"ebcdic\": one of utf-8, windows-1252, iso-8859-1, iso-8859-15"},
      {"import --bom owners.ini Propiet.dat box.csv", "unknown option '--bom'"},
      {"import owners.ini Propiet.dat box.csv --separator", "option '--separator' needs a value"},
  };
  for (const auto& u : usage) {
    run = Zuldb(u.args, dir_);
    EXPECT_EQ(run.code, 2) << u.args;
    EXPECT_NE(run.err.find(u.message), std::string::npos) << u.args << ": " << run.err;
  }
}

// Names as the user types them, relative to the shell's folder.
TEST_F(ZuldbTest, ANameThatLooksLikeAURIIsAFileAndAMissingFolderIsNamed) {
  EXPECT_EQ(Zuldb("create owners.xdf file:x.dat", dir_).code, 0);
  const ToolRun imported = Zuldb("import owners.ini file:x.dat owners.csv", dir_);
  EXPECT_EQ(imported.code, 0) << imported.err;
  const ToolRun exported = Zuldb("export owners.ini file:x.dat 0", dir_);
  EXPECT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(exported.out.find("ngel Roca"), std::string::npos) << exported.out;
  EXPECT_EQ(testing::ListNames(dir_.path()),
            "Propiet.dat Propiet.dat-lck file:x.dat file:x.dat-lck owners.csv owners.ini "
            "owners.xdf");

  const ToolRun missing = Zuldb("create owners.xdf NOFOLDER/x.dat", dir_);
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("the folder of the file does not exist or cannot be used (status 35)"),
            std::string::npos)
      << missing.err;
}

// The commands that read a data file tell one that is missing, by its name
// and status 12, and make nothing: a report is never made of an empty file
// standing in for a lost one. Only create, import and copy make files.
TEST_F(ZuldbTest, CommandsThatReadAMissingFileTellItAndMakeNothing) {
  for (const char* command :
       {"show Gone.dat", "check Gone.dat", "export owners.ini Gone.dat", "repair Gone.dat",
        "delete owners.ini Gone.dat Comunitat=12 Pis=1A", "copy Gone.dat Copy.dat"}) {
    const ToolRun run = Zuldb(command, dir_);
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("zuldb: Gone.dat"), std::string::npos) << command << ": " << run.err;
    EXPECT_NE(run.err.find("the file does not exist"), std::string::npos) << run.err;
    EXPECT_EQ(testing::ListNames(dir_.path()),
              "Propiet.dat Propiet.dat-lck owners.csv owners.ini owners.xdf")
        << command;
  }
}

TEST_F(ZuldbTest, ImportNeedsTheFileToItselfAndAMatchingDescription) {
  {
    PosixEnv env;
    RecordManager manager(env);
    testing::RecordFile other(manager);
    ASSERT_EQ(other.Open(dir_.Path("Propiet.dat")), 0);
    // The program that has it open is named, with its user and process,
    // and what to do.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::string holder = "held by " + std::string(user->pw_name) + " (zuldb_tests, process " +
                               std::to_string(::getpid());
    for (const char* command : {"import owners.ini Propiet.dat owners.csv", "repair Propiet.dat",
                                "copy Propiet.dat Copied.dat"}) {
      const ToolRun run = Zuldb(command, dir_);
      EXPECT_EQ(run.code, 1) << command;
      EXPECT_NE(run.err.find("Propiet.dat: " + holder), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("run it again once that program has ended, or with --wait"),
                std::string::npos)
          << run.err;
    }
  }
  std::string other = kOwners;
  other.replace(other.find("Registre=40"), 11, "Registre=41");
  WriteFileBytes(dir_.Path("other.ini"), other);
  const ToolRun run = Zuldb("import other.ini Propiet.dat owners.csv", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("is not the one other.ini describes"), std::string::npos) << run.err;
  EXPECT_EQ(Zuldb("create owners.xdf Propiet.dat", dir_).code, 1) << "never replaces a file";
}

// With --wait, each command that needs the file to itself says whom it
// waits for and goes on once the program that has the file open lets go.
TEST_F(ZuldbTest, WaitGoesOnOnceTheHolderLetsGo) {
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  const struct {
    const char* command;
    const char* done;  // on standard output
  } cases[] = {{"import --replace --wait owners.ini Propiet.dat owners.csv", "4 records imported"},
               {"repair --wait Propiet.dat", "rebuilt"},
               {"copy --wait Propiet.dat Copied.dat", "4 records copied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    PosixEnv env;
    RecordManager manager(env);
    testing::RecordFile other(manager);
    ASSERT_EQ(other.Open(dir_.Path("Propiet.dat")), 0);
    const std::string err = dir_.Path("wait.err"), out = dir_.Path("wait.out");
    ::unlink(err.c_str());  // the last case's words are not this one's
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
      const std::string line =
          "exec '" ZUL_ZULDB "' " + std::string(c.command) + " >'" + out + "' 2>'" + err + "'";
      ::execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      ::_exit(127);
    }
    ASSERT_TRUE(testing::WaitFor([&] {
      return ReadFileBytes(err).find("Propiet.dat: held by ") != std::string::npos;
    })) << ReadFileBytes(err);
    EXPECT_NE(ReadFileBytes(err).find("waiting until the file is free"), std::string::npos)
        << ReadFileBytes(err);
    ASSERT_EQ(other.Close(), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(err);
    EXPECT_NE(ReadFileBytes(err).find("Propiet.dat: free after waiting"), std::string::npos)
        << ReadFileBytes(err);
    EXPECT_NE(ReadFileBytes(out).find(c.done), std::string::npos) << ReadFileBytes(out);
  }
}

TEST_F(ZuldbTest, CheckFindsTheDamageShowStopsAtItAndRepairRebuildsTheIndexes) {
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  ToolRun run = Zuldb("check Propiet.dat", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("4 records, no fault found"), std::string::npos) << run.out;

  // A key stored unlike its record (the name key of the record at 1).
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("Propiet.dat").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "UPDATE records SET k1 = x'00' WHERE pos = 1", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  run = Zuldb("check Propiet.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("record at position 1: key 1 is not stored as the record holds it"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("zuldb repair"), std::string::npos) << run.err;
  run = Zuldb("repair Propiet.dat", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("4 records, every index rebuilt"), std::string::npos) << run.out;
  EXPECT_EQ(Zuldb("check Propiet.dat", dir_).code, 0);

  // A record cut short: show and export stop there and send to the check;
  // the repair refuses and leaves the file as it was.
  ASSERT_EQ(sqlite3_open(dir_.Path("Propiet.dat").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = substr(data, 1, 39) WHERE pos = 2", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const char* command : {"show Propiet.dat", "export owners.ini Propiet.dat"}) {
    run = Zuldb(command, dir_);
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("zuldb check Propiet.dat"), std::string::npos) << run.err;
  }
  const std::string before = ReadFileBytes(dir_.Path("Propiet.dat"));
  run = Zuldb("repair Propiet.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("not repaired, the file is as it was"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(dir_.Path("Propiet.dat")), before);
}

// A file holding what no data file has (here a view where the table of its
// definition belongs) is refused before any of it is read, and show and
// check say what of it is not a data file's.
TEST_F(ZuldbTest, AFileHoldingAViewIsNotADataFileAndShowAndCheckSayWhy) {
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("Propiet.dat").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "DROP TABLE meta; CREATE VIEW meta(name, value) AS VALUES('format', 1)",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  for (const char* command : {"show Propiet.dat", "check Propiet.dat"}) {
    const ToolRun run = Zuldb(command, dir_);
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("Propiet.dat: the file is not a data file (status 30): its view "
                           "\"meta\" is not one a data file has"),
              std::string::npos)
        << command << ": " << run.err;
  }
}

// A stranger's data file may name its tables with escape sequences: what
// show and check quote of it is shown, never sent to the terminal.
TEST_F(ZuldbTest, WhatAStrangersFileSaysIsShownNotObeyed) {
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("Propiet.dat").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIEW \"\x1B]52;c;cm0gLXJmIH4=\a\xC2\x9D"
                         "0;x\xC2\x9C\" AS SELECT 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const char* command : {"show Propiet.dat", "check Propiet.dat"}) {
    const ToolRun run = Zuldb(command, dir_);
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find("its view \"^[]52;c;cm0gLXJmIH4=^G"), std::string::npos)
        << command << ": " << run.err;
    EXPECT_EQ((run.out + run.err).find_first_of("\x1B\x07"), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find("\xC2\x9D"), std::string::npos) << run.err;
  }
}

// What a file's name on the command line holds reaches standard error
// shown, in the tool's messages and in a wrong command line alike.
TEST_F(ZuldbTest, ControlsOfTheCommandLineAreShownInItsMessages) {
  const struct {
    const char* args;
    const char* shown;
  } cases[] = {
      {"show \"$(printf 'No\\033]0;x\\007.dat')\"", "zuldb: No^[]0;x^G.dat: "},
      {"show \"$(printf 'No\\302\\2332J.dat')\"", "zuldb: \"No\\x9b2J.dat\" holds a character"},
      {"\"$(printf '\\033[2J')\"", "zuldb: unknown command '^[[2J'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Zuldb(c.args, dir_);
    EXPECT_NE(run.code, 0) << c.args;
    EXPECT_EQ(run.err.rfind(c.shown, 0), 0u) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1B\x07"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos) << run.err;
  }
}

// Fields stored with control characters (by an older version's import, or
// in a stranger's file) are exported as stored to a file or a pipe, and
// shown to a terminal.
TEST_F(ZuldbTest, AnExportKeepsTheStoredBytesAndShowsControlsOnlyToATerminal) {
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  {
    PosixEnv env;
    RecordManager manager(env);
    testing::RecordFile file(manager);
    ASSERT_EQ(file.Open(dir_.Path("Propiet.dat")), 0);
    std::string key, record;
    ASSERT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), 0);
    record.replace(2, 2, "9Z");
    // Code page 850's 0x9B is a letter (ø), never a control.
    const std::string name = "Eva\x1B]52;c;cm0gLXJmIH4=\a\x9B\x7F\t";
    record.replace(4, name.size(), name);
    ASSERT_EQ(file.Insert(record), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  const std::string stored = "0007,9Z,Eva\x1B]52;c;cm0gLXJmIH4=\a\xC3\xB8\x7F\t,1000\r\n";
  const std::string shown = "0007,9Z,Eva^[]52;c;cm0gLXJmIH4=^G\xC3\xB8^?^I,1000\r\n";
  // The file is whole, and the record an import would refuse is named by
  // its line, key and field: the export does not pass for a good copy.
  ToolRun run = Zuldb("export owners.ini Propiet.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find(stored), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;
  EXPECT_EQ(run.err,
            "zuldb: Propiet.dat: line 2 (Comunitat=0007 Pis=9Z), field Nom: holds the control "
            "character ^[ (U+001B), which no text of a data file may hold\n"
            "zuldb: Propiet.dat: 1 of 5 records written as stored will not import back; correct "
            "the fields named above in the CSV file before importing it\n");
  run = Zuldb("export --encoding iso-8859-1 owners.ini Propiet.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("0007,9Z,Eva\x1B]52;c;cm0gLXJmIH4=\a\xF8\x7F\t,1000\r\n"),
            std::string::npos);

  // The same export with a terminal for its output.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  auto on_terminal = [&](const std::string& options) {
    const ToolRun to_terminal =
        Zuldb("export " + options + " owners.ini Propiet.dat > " + terminal, dir_);
    EXPECT_EQ(to_terminal.code, 1) << to_terminal.err;
    EXPECT_NE(to_terminal.err.find("field Nom: holds the control character ^[ (U+001B)"),
              std::string::npos)
        << to_terminal.err;
    std::string got;
    char buffer[4096];
    pollfd p = {master, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  };
  std::string got = on_terminal("");
  EXPECT_NE(got.find(shown), std::string::npos) << got;
  EXPECT_EQ(got.find_first_of("\x1B\x07\x7F\t"), std::string::npos) << got;
  got = on_terminal("--encoding iso-8859-1");
  EXPECT_NE(got.find("0007,9Z,Eva^[]52;c;cm0gLXJmIH4=^G\xF8^?^I,1000\r\n"), std::string::npos)
      << got;
  EXPECT_EQ(got.find_first_of("\x1B\x07\x7F\t"), std::string::npos) << got;
  ::close(slave);
  ::close(master);

  // What was exported as stored is refused by an import, by line and column.
  WriteFileBytes(dir_.Path("back.csv"), "Comunitat,Pis,Nom,Quota\r\n" + stored);
  run = Zuldb("import --replace owners.ini Propiet.dat back.csv", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("back.csv line 2, column 3: field Nom: holds the control character ^[ "
                         "(U+001B)"),
            std::string::npos)
      << run.err;
}

// Controls are told once the bytes are read in their encoding: 0x80 to
// 0x9F are C1 controls in ISO-8859-1 and letters in Windows-1252.
TEST_F(ZuldbTest, ControlsAreFoundInTheFilesEncoding) {
  WriteFileBytes(dir_.Path("latin1.csv"),
                 "Comunitat,Pis,Nom,Quota\r\n1,1A,Pere\x9B"
                 "2J,1\r\n");
  ToolRun run = Zuldb("import --encoding iso-8859-1 owners.ini Propiet.dat latin1.csv", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("line 2, column 3: field Nom: holds the control character \\x9b "
                         "(U+009B)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\x9B'), std::string::npos) << run.err;
  WriteFileBytes(dir_.Path("cp1252.csv"), "Comunitat,Pis,Nom,Quota\r\n1,1A,Pere \x83,1\r\n");
  run = Zuldb("import --encoding windows-1252 owners.ini Propiet.dat cp1252.csv", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out,
            "Comunitat,Pis,Nom,Quota\r\n0001,1A,Pere \xC6\x92,1\r\n");
}

TEST_F(ZuldbTest, FaultyDescriptionsAndEntriesAreRefusedWithTheirReason) {
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"Registre=40", "Registre=0", "[Fitxer] Registre: a record length of 1 to 1536"},
      {"Registre=40", "Registre=40\r\nTreball=potser", "[Fitxer] Treball: takes Si or No"},
      {"Camp3=Nom,5,30,text", "Camp3=Nom,15,30,text",
       "[Camps] Camp3: the field does not lie inside"},
      {"Camp3=Nom,5,30,text", "Camp3=Nom,5,30,data", "[Camps] Camp3: unknown type \"data\""},
      {"Camps=Nom", "Camps=Cognom", "[Clau1] Camps: no field named \"Cognom\""},
      {"Regla=catala", "Regla=castella", "[Ordenacio] Regla: the only rule is catala"},
      // A table on a key without text fields would not survive creation.
      {"Camps=Quota\r\nDuplicats=Si", "Camps=Quota\r\nDuplicats=Si\r\nTaula=Si",
       "[Clau2] Taula: the key has no text field for the collating table"},
      {"Regla=catala", "Fila0=00 01", "[Ordenacio] Fila0: 16 hexadecimal bytes are needed"},
      {"[Clau0]\r\nCamps=Comunitat,Pis",
       "[Clau0]\r\nCamps=", "[Clau0] Camps: a file needs at least key 0"},
  };
  for (const auto& c : cases) {
    std::string text = kOwners;
    text.replace(text.find(c.from), std::string(c.from).size(), c.to);
    WriteFileBytes(dir_.Path("faulty.ini"), text);
    const ToolRun run = Zuldb("describe faulty.ini faulty.xdf", dir_);
    EXPECT_EQ(run.code, 1) << c.to;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(testing::FileExists(dir_.Path("faulty.xdf")));
  }
  const std::string entry = ReadFileBytes(dir_.Path("owners.xdf"));
  WriteFileBytes(dir_.Path("cut.xdf"), entry.substr(0, entry.size() - 1));
  ToolRun run = Zuldb("create cut.xdf New.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("length does not match"), std::string::npos) << run.err;
  WriteFileBytes(dir_.Path("zero.xdf"), std::string("\x10\x00", 2) + std::string(16, '\0'));
  run = Zuldb("create zero.xdf New.dat", dir_);
  EXPECT_NE(run.err.find("the file definition is not valid (status 24)"), std::string::npos)
      << run.err;
  EXPECT_FALSE(testing::FileExists(dir_.Path("New.dat")));
  // A description that is not there is named once, in every command that reads one.
  for (const char* command :
       {"describe missing.ini missing.xdf", "fields missing.ini", "export missing.ini Propiet.dat",
        "import missing.ini Propiet.dat owners.csv"}) {
    const ToolRun missing = Zuldb(command, dir_);
    EXPECT_EQ(missing.code, 1) << command;
    EXPECT_EQ(missing.err, "zuldb: missing.ini: the file does not exist\n") << command;
  }
  EXPECT_EQ(Zuldb("frobnicate", dir_).code, 2);
  EXPECT_EQ(Zuldb("--help", dir_).code, 0);
}

// The demo installation's files hold the fields the listing reads where it
// reads them, and its data imports whole.
// The installer's move of a data file onto the server and back.
TEST_F(ZuldbTest, CopyMovesAFileOntoTheServerAndBackAndEveryCommandReachesIt) {
  testing::TestServer server;
  ZUL_REQUIRE_SERVER(server);
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  const std::string option = "--server \"" + server.conninfo() + "\" ";
  ToolRun run = Zuldb(option + "copy Propiet.dat 'server:DADES\\PropietH'", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "4 records copied from Propiet.dat to server:DADES\\PropietH\n");
  run = Zuldb(option + "copy Propiet.dat server:dades/propieth.dat", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;

  const ToolRun local = Zuldb("export owners.ini Propiet.dat 1", dir_);
  run = Zuldb(option + "export owners.ini server:dades/PropietH 1", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, local.out) << "the same records in the same order";
  run = Zuldb(option + "show server:dades/PropietH", dir_);
  EXPECT_NE(run.out.find("4 records"), std::string::npos) << run.out;
  run = Zuldb(option + "check server:dades/PropietH", dir_);
  EXPECT_EQ(run.code, 0) << run.out << run.err;

  // Back, and the installation's own server when no option names one.
  WriteFileBytes(dir_.Path("Nuri.ini"), "[Dades]\r\nServidor=" + server.conninfo() + "\r\n");
  run = RunTool("/usr/bin/env",
                "ZULROOT=" + dir_.path() + "/ " ZUL_ZULDB " copy 'server:DADES\\PropietH' Back.dat",
                dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Zuldb("export owners.ini Back.dat 1", dir_).out, local.out);

  // A server that refuses the login says so and why, and nothing is made.
  const std::string refused = "--server \"" + server.conninfo() + " user=nobody_here\" ";
  run = Zuldb(refused + "copy Propiet.dat server:X", dir_);
  EXPECT_EQ(run.code, 20);
  EXPECT_NE(run.err.find("nothing was copied: the data server refused the login (status 92): "
                         "connection to server at"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("password authentication failed for user \"nobody_here\""),
            std::string::npos)
      << run.err;
  EXPECT_EQ(server.Query("SELECT count(*) FROM zul_files"), "1");
  run = Zuldb(refused + "show 'server:DADES\\PropietH'", dir_);
  EXPECT_EQ(run.code, 20);
  EXPECT_EQ(run.err.find("zuldb: server:DADES\\PropietH: the data server refused the login "
                         "(status 92): "),
            0u)
      << run.err;
}

// An import into a file that does not exist yet makes it from the
// description first, locally and on the server alike, and says so; into
// a file that exists it imports as always.
TEST_F(ZuldbTest, AnImportIntoAMissingFileMakesItFromTheDescriptionFirst) {
  testing::TestServer server;
  ZUL_REQUIRE_SERVER(server);
  const std::string option = "--server \"" + server.conninfo() + "\" ";
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  const std::string records = Zuldb("export owners.ini Propiet.dat 1", dir_).out;
  ASSERT_NE(records.find("Òscar"), std::string::npos) << records;
  const struct {
    std::string file;
    std::string shown;
  } kMissing[] = {{"New.dat", "New.dat"}, {"'server:DADES\\PropietH'", "server:DADES\\PropietH"}};
  for (const auto& missing : kMissing) {
    ToolRun run = Zuldb(option + "import owners.ini " + missing.file + " owners.csv", dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("detected: separator ',', encoding UTF-8\n" + missing.shown +
                           " did not exist: made from owners.ini\n4 records imported into " +
                           missing.shown + "\n"),
              0u)
        << run.out;
    run = Zuldb(option + "export owners.ini " + missing.file + " 1", dir_);
    EXPECT_EQ(run.out, records) << missing.file;
    // There now: imported into as before, without being made again.
    run = Zuldb(option + "import --replace owners.ini " + missing.file + " owners.csv", dir_);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("did not exist"), std::string::npos) << run.out;
    EXPECT_EQ(Zuldb(option + "export owners.ini " + missing.file + " 1", dir_).out, records);
  }
  EXPECT_EQ(server.Query("SELECT count(*) FROM zul_files"), "1");
  // A folder that does not exist is still no place to make a file in.
  ToolRun run = Zuldb("import owners.ini NOFOLDER/x.dat owners.csv", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("(status 35)"), std::string::npos) << run.err;
  // A refused row keeps nothing of the CSV file; the file made for it
  // stays, empty, as told.
  WriteFileBytes(dir_.Path("bad.csv"), "Comunitat,Pis\r\n12,1A\r\n12,1A\r\n");
  run = Zuldb("import owners.ini Bad.dat bad.csv", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("Bad.dat did not exist: made from owners.ini"), std::string::npos);
  EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
  EXPECT_NE(Zuldb("show Bad.dat", dir_).out.find("\n0 records\n"), std::string::npos);
}

// The server's client library is loaded only when a server is named: work
// on local files goes on without it, and a command that names a server says
// which package brings it. Here a library that cannot be loaded stands first
// on the search path.
TEST_F(ZuldbTest, TheServersClientLibraryIsNeededOnlyWhenAServerIsNamed) {
  ::mkdir(dir_.Path("lib").c_str(), 0777);
  WriteFileBytes(dir_.Path("lib/libpq.so.5"), "not a library");
  const std::string without = "LD_LIBRARY_PATH='" + dir_.Path("lib") + "' " ZUL_ZULDB " ";
  ToolRun run = RunTool("/usr/bin/env", without + "import owners.ini Propiet.dat owners.csv", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  run = RunTool("/usr/bin/env", without + "export owners.ini Propiet.dat 1", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, Zuldb("export owners.ini Propiet.dat 1", dir_).out);

  run = RunTool("/usr/bin/env",
                without + "--server 'host=127.0.0.1 port=1' copy Propiet.dat server:X", dir_);
  EXPECT_EQ(run.code, 26);
  EXPECT_NE(run.err.find("the server's client library cannot be loaded"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("install the package libpq5"), std::string::npos) << run.err;
}

TEST_F(ZuldbTest, TheServersWarningsGoToStandardErrorOneLineEachUnderTheToolsName) {
  testing::TestServer server;
  ZUL_REQUIRE_SERVER(server);
  // A catalog whose every new file draws a warning from the server, two
  // lines long and with a command for the terminal in it.
  ASSERT_EQ(server.Query("CREATE TABLE zul_files (name text PRIMARY KEY, format integer NOT NULL, "
                         "definition bytea NOT NULL); "
                         "CREATE FUNCTION watch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                         "RAISE WARNING E'the catalog\\nis \\x1b[2Jwatched, "
                         "\\u009d52;c;cm0gLXJmIH4=\\u009c' "
                         "USING DETAIL = 'by a trigger'; "
                         "RETURN NEW; END$$; "
                         "CREATE TRIGGER watch BEFORE INSERT ON zul_files FOR EACH ROW "
                         "EXECUTE FUNCTION watch()"),
            "");
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  const ToolRun run =
      Zuldb("--server \"" + server.conninfo() + "\" copy Propiet.dat server:watched", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  // One line, and no escape sequence for the terminal to act on.
  EXPECT_EQ(run.err,
            "zuldb: server: WARNING: the catalog is  [2Jwatched, \\x9d52;c;cm0gLXJmIH4=\\x9c\n");
}

// 3,000 owners: an export of about 150 KB, more than the full disk below
// can take once it has room again.
void ImportManyOwners(const TempDir& dir) {
  std::string csv = "Comunitat,Pis,Nom,Quota\r\n";
  for (int i = 0; i < 3000; ++i) {
    csv += std::to_string(i) + ",1A,Propietari n\xC3\xBAm. " + std::to_string(i) + " de finca," +
           std::to_string(i % 500) + "\r\n";
  }
  WriteFileBytes(dir.Path("many.csv"), csv);
  const ToolRun run = Zuldb("import owners.ini Propiet.dat many.csv", dir);
  ASSERT_EQ(run.code, 0) << run.err;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  return lines;
}

// An output that cannot take what is written: the failed line, the
// system's reason and that the output is not whole are told, and the exit
// status is 1. A full disk that took part of the export cut it at the line
// named; /dev/full took nothing.
// zuldb run by nobody, as an office user without the installation's
// group would run it.
ToolRun ZuldbAsNobody(const std::string& args, const TempDir& dir) {
  return RunTool("setpriv", "--reuid 65534 --regid 65534 --clear-groups '" ZUL_ZULDB "' " + args,
                 dir);
}

// A sound data file that this user's permissions shut out is told as a
// permission problem with what shuts it (owner, group, mode), by every
// command; it is never called damaged, and no repair is suggested.
TEST_F(ZuldbTest, AFileShutToThisUserIsPermissionDeniedWithItsOwnerNeverDamage) {
  if (::geteuid() != 0) GTEST_SKIP() << "changes owners and runs as another user: root only";
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir_.Path("SHUT").c_str(), 0700), 0);
  WriteFileBytes(dir_.Path("SHUT/Propiet.dat"), ReadFileBytes(dir_.Path("Propiet.dat")));
  ASSERT_EQ(::mkdir(dir_.Path("ROOTS").c_str(), 0755), 0);
  WriteFileBytes(dir_.Path("ROOTS/Propiet.dat"), ReadFileBytes(dir_.Path("Propiet.dat")));
  WriteFileBytes(dir_.Path("ROOTS/Propiet.dat-lck"), "");
  ASSERT_EQ(::chmod(dir_.Path("ROOTS/Propiet.dat-lck").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.Path("Propiet.dat-lck").c_str(), 0666), 0);
  const struct {
    const char* path;
    mode_t mode;
    const char* told;  // what shuts it
  } cases[] = {
      {"Propiet.dat", 0000, "the file belongs to root:root, mode 000; "},
      {"Propiet.dat", 0640, "the file belongs to root:root, mode 640; "},
      {"SHUT/Propiet.dat", 0666, "the folder SHUT belongs to root:root, mode 700; "},
      {"ROOTS/Propiet.dat", 0666,
       "the folder ROOTS, where its companion files are made, belongs to root:root, mode 755; "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(dir_.Path(c.path).c_str(), c.mode), 0);
    for (const std::string command :
         {"show", "check", "repair", "export owners.ini", "import owners.ini"}) {
      SCOPED_TRACE(std::string(c.path) + " " + c.told + command);
      const std::string args =
          command + " " + c.path + (command.starts_with("import") ? " owners.csv" : "");
      const ToolRun run = ZuldbAsNobody(args, dir_);
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find(std::string(c.path) + ": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("permission denied (status 94): " + std::string(c.told) +
                             "this user (nobody) is not in its group: add the user to the "
                             "group, or give it to the installation's group (chgrp "),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("zuldb repair"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("zuldb check"), std::string::npos) << run.err;
    }
  }
  // The file was sound: given back to everyone, nobody reads it whole.
  ASSERT_EQ(::chmod(dir_.Path("Propiet.dat").c_str(), 0666), 0);
  const ToolRun check = ZuldbAsNobody("check Propiet.dat", dir_);
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("4 records, no fault found"), std::string::npos) << check.out;

  // A file the check cannot even open (its lock companion a link, never
  // followed) has no fault found in it: it is not called damaged, but told
  // by what stands at the companion's name.
  ASSERT_EQ(::unlink(dir_.Path("Propiet.dat-lck").c_str()), 0);
  ASSERT_EQ(::symlink("owners.csv", dir_.Path("Propiet.dat-lck").c_str()), 0);
  const ToolRun unopened = Zuldb("check Propiet.dat", dir_);
  EXPECT_EQ(unopened.code, 1);
  EXPECT_NE(unopened.err.find("(status 96): its companion -lck: it is a symbolic link"),
            std::string::npos)
      << unopened.err;
  EXPECT_EQ(unopened.err.find("zuldb repair"), std::string::npos) << unopened.err;
}

// A file no one may change, whatever its permissions say: on a file system
// mounted read-only, or marked immutable. It is told so, with the way out,
// to root as to anyone; never as damage, nor as a matter of groups.
TEST_F(ZuldbTest, AFileNoOneMayChangeIsToldWhyNeverAsDamageOrGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts and marks files: root only";
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path("Propiet.dat").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.Path("Propiet.dat-lck").c_str(), 0666), 0);
  const std::string file = dir_.Path("Propiet.dat");
  const auto expect_told = [&](const std::string& shown, const std::string& reason) {
    for (const bool as_nobody : {false, true}) {
      SCOPED_TRACE(shown + (as_nobody ? " as nobody" : " as root"));
      const ToolRun run = as_nobody
                              ? ZuldbAsNobody("import owners.ini " + shown + " owners.csv", dir_)
                              : Zuldb("import owners.ini " + shown + " owners.csv", dir_);
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find("permission denied (status 94): " + reason), std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("group"), std::string::npos) << run.err;
    }
  };

  if (Shell("chattr +i " + file + " 2>/dev/null && echo marked") == "marked\n") {
    expect_told("Propiet.dat",
                "the file is marked immutable or append-only, so no one, root included, may "
                "change it: as root, chattr -i -a ");
    Shell("chattr -i " + file);
  }
  const std::string mounted = dir_.Path("RO");
  ASSERT_EQ(::mkdir(mounted.c_str(), 0755), 0);
  if (Shell("mount --bind " + dir_.path() + " " + mounted + " && mount -o remount,bind,ro " +
            mounted + " && echo mounted") == "mounted\n") {
    expect_told("RO/Propiet.dat", "the file system that holds it is mounted read-only");
    Shell("umount " + mounted);
  } else {
    Shell("umount " + mounted + " 2>/dev/null");
  }
}

TEST_F(ZuldbTest, AnOutputThatCannotBeWrittenIsToldWithItsLineAndReason) {
  ImportManyOwners(dir_);
  std::string why;
  std::unique_ptr<testing::FullDisk> disk = testing::FullDisk::Make(dir_, &why);
  if (disk != nullptr) disk->Free();  // room for part of the export
  const struct {
    std::string args;
    std::string out;  // the file standard output leads to; "" for none to read
    std::string message;
  } cases[] = {
      {"export owners.ini Propiet.dat", "/dev/full",
       "zuldb: standard output: cannot write line 1 (the header) of 3001: No space left on device; "
       "the output is incomplete"},
      {"show Propiet.dat", "/dev/full",
       "zuldb: standard output: cannot be written: No space left on device; the output is "
       "incomplete"},
      {"export owners.ini Propiet.dat", disk ? disk->Path("out.csv") : "",
       "No space left on device; the output is incomplete"},
  };
  for (const auto& c : cases) {
    if (c.out.empty()) continue;
    const ToolRun run = Zuldb(c.args + " >'" + c.out + "'", dir_);
    EXPECT_EQ(run.code, 1) << c.args << " > " << c.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.out << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    if (c.out == "/dev/full") continue;
    // The lines before the one named are in the file, whole.
    const std::string written = ReadFileBytes(c.out);
    const size_t at = run.err.find("cannot write line ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const size_t line = std::stoul(run.err.substr(at + 18));
    EXPECT_GT(line, 2u);
    EXPECT_LT(line, 3001u);
    EXPECT_EQ(CountLines(written), line - 1) << run.err;
    EXPECT_NE(run.err.find("(record " + std::to_string(line - 1) + ") of 3001: "),
              std::string::npos)
        << run.err;
  }
  if (disk == nullptr) GTEST_SKIP() << "the full disk's case: " << why;
}

// A reader that stops reading (a pipe into head) wants no more: nothing is
// told, whether the signal of a closed pipe ends the tool (as in a shell)
// or is ignored (then the exit status says the output is not whole).
TEST_F(ZuldbTest, AReaderThatStopsReadingGetsNoMessage) {
  ImportManyOwners(dir_);
  for (const std::string pipe_signal : {"", "trap '' PIPE; "}) {
    const std::string err = dir_.Path("err.txt"), code = dir_.Path("code.txt");
    const std::string command = "cd '" + dir_.path() + "' && " + pipe_signal + "{ '" + ZUL_ZULDB +
                                "' export owners.ini Propiet.dat 2>'" + err + "'; echo $? >'" +
                                code + "'; } | head -c 100 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(err), "") << pipe_signal;
    // Ended by the signal (128 + 13) or, with the signal ignored, 1.
    EXPECT_EQ(ReadFileBytes(code), pipe_signal.empty() ? "141\n" : "1\n") << pipe_signal;
  }
}

// describe replaces an entry whole or not at all: a full disk leaves the
// old entry and no temporary file, and the reason is the system's.
TEST_F(ZuldbTest, DescribeOntoAFullDiskKeepsTheOldEntryAndTellsWhy) {
  std::string why;
  std::unique_ptr<testing::FullDisk> disk = testing::FullDisk::Make(dir_, &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  disk->Free();
  WriteFileBytes(disk->Path("owners.xdf"), "old");
  disk->Fill();
  const ToolRun run = Zuldb("describe owners.ini full/owners.xdf", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "zuldb: full/owners.xdf: cannot be written: No space left on device\n");
  EXPECT_EQ(ReadFileBytes(disk->Path("owners.xdf")), "old");
  EXPECT_FALSE(testing::FileExists(disk->Path("owners.xdf.new")));
}

// An entry renamed into place is not on disk until its folder is: a folder
// that cannot be flushed is told, not taken for done.
TEST(DictionaryEntryTest, AFolderThatCannotBeFlushedIsTold) {
  TempDir dir;
  TestEnv env(dir.path());
  DataDescription d;
  std::string error;
  WriteFileBytes(dir.Path("owners.ini"), kOwners);
  ASSERT_TRUE(ReadDataDescription(env, "owners.ini", &d, &error)) << error;
  env.FailOperation(EnvOp::kSyncFolder);
  EXPECT_FALSE(WriteDictionaryEntry(env, "owners.xdf", d.layout, &error));
  EXPECT_NE(error.find("its folder could not be flushed"), std::string::npos) << error;
  env.StopFailing(EnvOp::kSyncFolder);
  EXPECT_TRUE(WriteDictionaryEntry(env, "owners.xdf", d.layout, &error)) << error;
}

// An owner's only key without duplicates is its community and its flat
// together: delete takes both, in any order, and refuses fields that make
// up no such key, naming the keys that would do. fields says which fields
// make up a key together.
TEST_F(ZuldbTest, ARecordIsDeletedByEveryFieldOfAKeyWithoutDuplicates) {
  ToolRun run = Zuldb("fields owners.ini", dir_);
  EXPECT_EQ(run.out,
            "Comunitat  key 0 with Pis (unique together)\n"
            "Pis        key 0 with Comunitat (unique together)\n"
            "Nom        key 1\n"
            "Quota      key 2\n");
  ASSERT_EQ(Zuldb("import owners.ini Propiet.dat owners.csv", dir_).code, 0);
  const std::string all = Zuldb("export owners.ini Propiet.dat", dir_).out;
  const char kWouldDo[] =
      "; name with FIELD=VALUE every field of one of the keys without duplicates: Comunitat and "
      "Pis (key 0)";
  const struct {
    const char* args;
    std::string message;
  } refused[] = {
      {"Comunitat=12",
       "field Comunitat is not by itself a key without duplicates, so a value of "
       "it may name several records" +
           std::string(kWouldDo)},
      {"Pis=1A", "field Pis is not by itself a key without duplicates"},
      {"Comunitat=12 Nom='Òscar Puig'",
       "fields Comunitat and Nom do not make up a key without duplicates, so their values may "
       "name several records" +
           std::string(kWouldDo)},
      {"Comunitat=12 Pis=1A Quota=250", "fields Comunitat, Pis and Quota do not make up a key"},
      {"Comunitat=12 comunitat=12", "field Comunitat is named twice"},
      {"Comunitat=12 Pis", "\"Pis\": FIELD=VALUE is expected"},
      {"Comunitat=12 Planta=1A", "\"Planta\": no such field in owners.ini"},
      {"Comunitat=12 Pis=9Z", "Propiet.dat: no record has Comunitat 0012, Pis 9Z"},
      {"Comunitat=1x Pis=1A", "field Comunitat: not a number of at most 4 digits"},
  };
  for (const auto& c : refused) {
    run = Zuldb(std::string("delete owners.ini Propiet.dat ") + c.args, dir_);
    EXPECT_EQ(run.code, 1) << c.args;
    EXPECT_NE(run.err.find("zuldb: " + c.message), std::string::npos) << c.args << ": " << run.err;
  }
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out, all);
  // Both fields in either order; the code's zeros put back as an import's.
  run = Zuldb("delete owners.ini Propiet.dat Pis=2A Comunitat=12", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "the record with Comunitat 0012, Pis 2A deleted from Propiet.dat\n");
  run = Zuldb("delete owners.ini Propiet.dat 'comunitat=0007' 'PIS=BA'", dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Zuldb("export owners.ini Propiet.dat", dir_).out,
            "Comunitat,Pis,Nom,Quota\r\n"
            "0012,1A,Òscar Puig,250\r\n"
            "0012,AT,Àngel Roca,300\r\n");
  // A file without any key that allows no duplicates says so.
  std::string loose = kOwners;
  loose.replace(loose.find("[Clau0]\r\nCamps=Comunitat,Pis\r\n"), 30,
                "[Clau0]\r\nCamps=Comunitat,Pis\r\nDuplicats=Si\r\n");
  WriteFileBytes(dir_.Path("loose.ini"), loose);
  run = Zuldb("delete loose.ini Propiet.dat Comunitat=12 Pis=1A", dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("; loose.ini has no key without duplicates"), std::string::npos)
      << run.err;
}

// The communities of an office's spreadsheet saved as the README's quick
// start saves them: semicolons, Windows-1252, codes and postcodes typed as
// numbers. The shipped descriptions mark the postcode as digits: its zeros
// come back with the code's, and the import says how many.
constexpr char kSpreadsheetCommunities[] =
    "Codi;Adre\xE7"
    "a;Poblaci\xF3;Codi postal;NIF;Pis president\r\n"
    "6;C. de Ponent, 143;Olot;17843;H01147019;3A\r\n"
    "12;Pla\xE7"
    "a Major, 3;Terrassa;8230;H17000001;1A\r\n"
    "20;C. de Mallorca, 4;Barcelona;8036;H31212284;2B\r\n"
    "21;C. Nou, 1;Girona;17001;H17000002;1A\r\n"
    "0022;C. Alt, 2;Figueres;17600;H17000003;4B\r\n"
    ";;;;;\r\n";

TEST(ZuldbCsvTest, ASpreadsheetsNumbersGetTheirZerosBackWhereTheDescriptionSays) {
  TempDir dir;
  const std::string data = std::string(ZUL_SOURCE_DIR) + "/demo/data/";
  ASSERT_EQ(Zuldb("describe '" + data + "FinquesH.ini' FinquesH.xdf", dir).code, 0);
  ASSERT_EQ(Zuldb("create FinquesH.xdf FinquesH.dat", dir).code, 0);
  WriteFileBytes(dir.Path("communities.csv"), kSpreadsheetCommunities);
  ToolRun run = Zuldb("import '" + data + "FinquesH.ini' FinquesH.dat communities.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "detected: separator ';', encoding Windows-1252\n"
            "5 records imported into FinquesH.dat; 1 blank row skipped\n"
            "leading zeros put back: 4 values of Codi (to 4 digits) and 2 of CodiPostal (to 5 "
            "digits)\n");
  // What the listing reads: the code, the address, the town, the postcode
  // and the president's flat, each at its place in the record.
  EXPECT_EQ(Zuldb("export '" + data + "FinquesH.ini' FinquesH.dat", dir).out,
            "Codi,Adreca,Poblacio,CodiPostal,NIF,PisPresident\r\n"
            "0006,\"C. de Ponent, 143\",Olot,17843,H01147019,3A\r\n"
            "0012,\"Plaça Major, 3\",Terrassa,08230,H17000001,1A\r\n"
            "0020,\"C. de Mallorca, 4\",Barcelona,08036,H31212284,2B\r\n"
            "0021,\"C. Nou, 1\",Girona,17001,H17000002,1A\r\n"
            "0022,\"C. Alt, 2\",Figueres,17600,H17000003,4B\r\n");
  PosixEnv env;
  RecordManager manager(env);
  testing::RecordFile file(manager);
  ASSERT_EQ(file.Open(dir.Path("FinquesH.dat")), 0);
  std::string key = PackDigits("0012"), record;
  ASSERT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), 0);
  EXPECT_EQ(record.substr(66, 5), "08230");
  EXPECT_EQ(record.substr(158, 2), "1A");
  file.Simple(rm::kReset);

  // A postcode field not marked keeps what came, with a warning when its
  // digits look shortened; one marked holds digits only.
  std::string unmarked = ReadFileBytes(data + "FinquesH.ini");
  ASSERT_NE(unmarked.find(",text,zeros"), std::string::npos);
  unmarked.replace(unmarked.find(",text,zeros"), 11, ",text");
  WriteFileBytes(dir.Path("unmarked.ini"), unmarked);
  ASSERT_EQ(Zuldb("create FinquesH.xdf Unmarked.dat", dir).code, 0);
  run = Zuldb("import unmarked.ini Unmarked.dat communities.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "zuldb: warning: communities.csv column 4, field CodiPostal: 2 values of digits are "
            "shorter than the 5 digits of 3 others (first on line 3: 8230), as when a spreadsheet "
            "drops leading zeros; they were imported as they came (marked zeros in unmarked.ini, "
            "the field would get them back)\n");
  EXPECT_NE(Zuldb("export unmarked.ini Unmarked.dat", dir).out.find(",Terrassa,8230,"),
            std::string::npos);
  const struct {
    const char* postcodes;  // of the five rows
    const char* said;       // on standard error; "" when none
  } cases[] = {
      // Mostly short: no dropped zero looks like that.
      {"8230;8036;8001;17001;8002", ""},
      {"17843;17001;17600;17002;17003", ""},
      // Numbers of one or two digits are flats and floors by right.
      {"10;1;11;12;13", ""},
      {"17843;08230;8036;17001;17600",
       "1 value of digits is shorter than the 5 digits of 4 "
       "others (first on line 4: 8036)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string csv = "Codi;Codi postal\r\n";
    std::string postcodes = c.postcodes;
    for (int row = 1; row <= 5; ++row) {
      const size_t end = postcodes.find(';');
      csv += std::to_string(row) + ";" + postcodes.substr(0, end) + "\r\n";
      postcodes.erase(0, end == std::string::npos ? end : end + 1);
    }
    WriteFileBytes(dir.Path("postcodes.csv"), csv);
    const std::string name = "Postcodes" + std::to_string(++n) + ".dat";
    ASSERT_EQ(Zuldb("create FinquesH.xdf " + name, dir).code, 0);
    run = Zuldb("import unmarked.ini " + name + " postcodes.csv", dir);
    EXPECT_EQ(run.code, 0) << run.err;
    if (*c.said == '\0') {
      EXPECT_EQ(run.err, "") << c.postcodes;
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << c.postcodes << ": " << run.err;
    }
  }
  WriteFileBytes(dir.Path("andorra.csv"), "Codi;CodiPostal\r\n1;08230\r\n2;AD500\r\n");
  ASSERT_EQ(Zuldb("create FinquesH.xdf Andorra.dat", dir).code, 0);
  run = Zuldb("import '" + data + "FinquesH.ini' Andorra.dat andorra.csv", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("andorra.csv line 3, column 2: field CodiPostal: not a number of at "
                         "most 5 digits; nothing was imported"),
            std::string::npos)
      << run.err;
  // The mark is read where the type stands, and nowhere else.
  const struct {
    const char* field;
    const char* error;
  } descriptions[] = {
      {"Camp1=Codi,1,2,xifres,zeros", nullptr},
      {"Camp1=Codi,1,4,text,ZEROS", nullptr},
      {"Camp1=Codi,1,2,enter,zeros", "[Camps] Camp1: an enter field is a number"},
      {"Camp1=Codi,1,2,text,padded", "[Camps] Camp1: \"padded\" after the type"},
      {"Camp1=Codi,1,2,text,zeros,zeros", "[Camps] Camp1: expected name, position, length, type"},
  };
  for (const auto& c : descriptions) {
    WriteFileBytes(dir.Path("one.ini"), std::string("[Fitxer]\r\nRegistre=8\r\n[Camps]\r\n") +
                                            c.field + "\r\n[Clau0]\r\nCamps=Codi\r\n");
    run = Zuldb("describe one.ini one.xdf", dir);
    EXPECT_EQ(run.code, c.error == nullptr ? 0 : 1) << c.field << ": " << run.err;
    if (c.error != nullptr) {
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
  }
}

// An owner names its community by code: the import looks the codes up in
// the communities' file beside the owners' and names the owners of a
// community it lacks. A file it cannot read is said, and keeps nothing from
// being imported.
TEST(ZuldbCsvTest, OwnersOfACommunityTheFileLacksAreCountedAndNamed) {
  TempDir dir;
  const std::string data = std::string(ZUL_SOURCE_DIR) + "/demo/data/";
  for (const std::string name : {"FinquesH", "PropietH"}) {
    ASSERT_EQ(Zuldb("describe '" + data + name + ".ini' " + name + ".xdf", dir).code, 0);
  }
  ASSERT_EQ(Zuldb("create PropietH.xdf PropietH.dat", dir).code, 0);
  std::string owners =
      "Comunitat;Pis;Nom;Tel\xE8"
      "fon;Coeficient\r\n"
      "6;2B;Joan Fuster Batlle;933051860;409\r\n"
      "12;1A;Teresa Roca Mir\xF3;972494588;1582\r\n";
  WriteFileBytes(dir.Path("owners.csv"), owners);
  const std::string import = "import '" + data + "PropietH.ini' PropietH.dat owners.csv";
  ToolRun run = Zuldb(import, dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("2 records imported into PropietH.dat\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("zuldb: warning: FinquesH.dat: cannot be opened: "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; the values of Comunitat were not checked against its Codi\n"),
            std::string::npos)
      << run.err;

  ASSERT_EQ(Zuldb("create FinquesH.xdf FinquesH.dat", dir).code, 0);
  WriteFileBytes(dir.Path("communities.csv"), kSpreadsheetCommunities);
  ASSERT_EQ(Zuldb("import '" + data + "FinquesH.ini' FinquesH.dat communities.csv", dir).code, 0);
  for (const char* orphan : {"99;1A", "99;2A", "100;1A", "101;1A", "102;1A", "103;1A", "103;2A"})
    owners += std::string(orphan) + ";Pere;;100\r\n";
  WriteFileBytes(dir.Path("owners.csv"), owners);
  run = Zuldb("import --replace '" + data + "PropietH.ini' PropietH.dat owners.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "zuldb: warning: 7 records of owners.csv have a Comunitat that no record of "
            "FinquesH.dat has as its Codi: 0099 (line 4), 0099 (line 5), 0100 (line 6), 0101 "
            "(line 7), 0102 (line 8) and 2 more; they were imported: add what they refer to, or "
            "mend them and import again with --replace\n");
  EXPECT_NE(run.out.find("9 records imported into PropietH.dat, in place of the 2 records"),
            std::string::npos)
      << run.out;
  // The owners of communities there are: nothing to say.
  owners.resize(owners.find("99;1A"));
  WriteFileBytes(dir.Path("owners.csv"), owners);
  run = Zuldb("import --replace '" + data + "PropietH.ini' PropietH.dat owners.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Only the records this import added are looked up.
  WriteFileBytes(dir.Path("more.csv"), "Comunitat;Pis;Nom\r\n6;3A;Anna\r\n77;1A;Pere\r\n");
  run = Zuldb("import '" + data + "PropietH.ini' PropietH.dat more.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "zuldb: warning: 1 record of more.csv has a Comunitat that no record of FinquesH.dat "
            "has as its Codi: 0077 (line 3); it was imported: add what it refers to, or mend it "
            "and import again with --replace\n");

  // A reference the description cannot make is refused with its reason.
  const struct {
    const char* reference;
    const char* error;
  } references[] = {
      {"Referencia1=Pis,FinquesH,Codi", nullptr},
      {"Referencia1=Planta,FinquesH,Codi", "[Referencies] Referencia1: no field named \"Planta\""},
      {"Referencia1=Pis,../FinquesH,Codi", "\"../FinquesH\" is not a file's name"},
      {"Referencia1=Pis,/etc/passwd,Codi", "\"/etc/passwd\" is not a file's name"},
      {"Referencia1=Pis,FinquesH", "[Referencies] Referencia1: expected field, file"},
  };
  for (const auto& c : references) {
    WriteFileBytes(dir.Path("ref.ini"),
                   std::string("[Fitxer]\r\nRegistre=8\r\n[Camps]\r\nCamp1=Pis,1,2,text\r\n"
                               "[Clau0]\r\nCamps=Pis\r\n[Referencies]\r\n") +
                       c.reference + "\r\n");
    run = Zuldb("describe ref.ini ref.xdf", dir);
    EXPECT_EQ(run.code, c.error == nullptr ? 0 : 1) << c.reference << ": " << run.err;
    if (c.error != nullptr) {
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
  }
}

// "Codi postal" names CodiPostal, but a name alike to two fields names
// neither, and says which it could be.
TEST(ZuldbCsvTest, ANameAlikeToTwoFieldsNamesNeither) {
  TempDir dir;
  WriteFileBytes(dir.Path("alike.ini"),
                 "[Fitxer]\r\nRegistre=16\r\n[Camps]\r\nCamp1=Codi,1,2,xifres\r\n"
                 "Camp2=CodiPostal,3,5,text\r\nCamp3=Codi Postal,8,5,text\r\n"
                 "[Clau0]\r\nCamps=Codi\r\n");
  ASSERT_EQ(Zuldb("describe alike.ini alike.xdf", dir).code, 0);
  ASSERT_EQ(Zuldb("create alike.xdf Alike.dat", dir).code, 0);
  WriteFileBytes(dir.Path("alike.csv"), "Codi;codi postal\r\n1;08230\r\n");
  ToolRun run = Zuldb("import alike.ini Alike.dat alike.csv", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("alike.csv line 1, column 2: column \"codi postal\" could be CodiPostal "
                         "and Codi Postal: write the field's name as alike.ini does"),
            std::string::npos)
      << run.err;
  WriteFileBytes(dir.Path("alike.csv"), "Codi;Codi Postal;CodiPostal\r\n1;08230;17800\r\n");
  run = Zuldb("import alike.ini Alike.dat alike.csv", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Zuldb("export alike.ini Alike.dat", dir).out,
            "Codi,CodiPostal,Codi Postal\r\n0001,17800,08230\r\n");
}

TEST(DemoDataTest, DescriptionsGiveTheListingsLayoutsAndTheDataImports) {
  TempDir dir;
  const std::string data = std::string(ZUL_SOURCE_DIR) + "/demo/data/";
  rm::FileDefinition layout[3];
  const char* names[3] = {"FinquesH", "PropietH", "Mivel"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = names[i];
    ASSERT_EQ(Zuldb("describe '" + data + name + ".ini' " + name + ".xdf", dir).code, 0) << name;
    const std::string entry = ReadFileBytes(dir.Path(name + ".xdf"));
    ASSERT_EQ(rm::ParseFileDefinition(std::string_view(entry).substr(2), &layout[i]), 0) << name;
  }
  // Communities: key 0 the 2-byte code at offset 0, the record long enough
  // for the president's flat at offset 158.
  ASSERT_GE(layout[0].record_length, 160);
  ASSERT_EQ(layout[0].keys[0].segments.size(), 1u);
  EXPECT_EQ(layout[0].keys[0].segments[0].position, 1);
  EXPECT_EQ(layout[0].keys[0].Length(), 2);
  // Owners: key 0 is the code and the flat, 4 bytes.
  ASSERT_GE(layout[1].record_length, 38);
  EXPECT_EQ(layout[1].keys[0].Length(), 4);
  EXPECT_EQ(layout[1].keys[0].segments[0].position, 1);
  // The sort work file: 168 bytes, key 0 the 80-byte sort text, duplicates
  // allowed, through a table where case and accents do not count.
  EXPECT_GE(layout[2].record_length, 168);
  ASSERT_EQ(layout[2].keys[0].segments.size(), 1u);
  const rm::KeySegment sort = layout[2].keys[0].segments[0];
  EXPECT_EQ(sort.position, 1);
  EXPECT_EQ(sort.length, 80);
  EXPECT_TRUE(sort.flags & rm::kFlagDuplicates);
  EXPECT_TRUE(sort.flags & rm::kFlagAlternate);
  ASSERT_TRUE(layout[2].has_collating);
  const auto& table = layout[2].collating_table;
  EXPECT_EQ(table['a'], 'A');
  EXPECT_EQ(table[0x85], 'A');  // à
  EXPECT_EQ(table[0x90], 'E');  // É
  EXPECT_EQ(table[0x87], 'C');  // ç
  EXPECT_EQ(table[0xA4], 'N');  // ñ
  EXPECT_EQ(table[','], ',');
  EXPECT_LT(table[' '], table['A']);

  for (const std::string name : {"FinquesH", "PropietH"}) {
    ASSERT_EQ(Zuldb("create " + name + ".xdf " + name + ".dat", dir).code, 0);
    const ToolRun run =
        Zuldb("import '" + data + name + ".ini' " + name + ".dat '" + data + name + ".csv'", dir);
    ASSERT_EQ(run.code, 0) << run.err;
  }
  // A few hundred of each, community 0012 among them, and some presidents'
  // flats without an owner.
  PosixEnv env;
  RecordManager manager(env);
  testing::RecordFile communities(manager), owners(manager);
  ASSERT_EQ(communities.Open(dir.Path("FinquesH.dat")), 0);
  ASSERT_EQ(owners.Open(dir.Path("PropietH.dat")), 0);
  int count = 0, without_owner = 0, owner_count = 0;
  bool has_0012 = false;
  std::string key, record;
  for (int16_t op = rm::kGetFirst; communities.Op(op, 0, &key, &record) == 0; op = rm::kGetNext) {
    ++count;
    has_0012 = has_0012 || record.substr(0, 2) == "\x80\x8C";
    std::string owner_key = record.substr(0, 2) + record.substr(158, 2), owner;
    if (owners.Op(rm::kGetEqual, 0, &owner_key, &owner) == rm::kKeyNotFound) ++without_owner;
  }
  for (int16_t op = rm::kGetFirst; owners.Op(op, 0, &key, &record) == 0; op = rm::kGetNext)
    ++owner_count;
  EXPECT_GE(count, 200);
  EXPECT_GE(owner_count, 200);
  EXPECT_TRUE(has_0012);
  EXPECT_GT(without_owner, 0);
  EXPECT_LT(without_owner, count / 4);
}

}  // namespace
}  // namespace zul
