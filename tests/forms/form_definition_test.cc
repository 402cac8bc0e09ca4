/*
 * Checks how form definition files are read into FormTables. A file holds a count line, then for
 * each form a header record and that form's field records, then a lookup count and the lookup
 * records. Values are separated by commas and a record may run across line ends, so a wrong count
 * shifts every later value out of place; several cases use this to place their errors. Parse
 * collects soundness, tables and errors, and Dump flattens the tables so two readings can be
 * compared. A fixture covers loading a module's file from disk through a translator.
 */
#include "forms/form_definition.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Joins lines with CR LF, the suite's line end.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A sound file of two forms and one lookup. Form 1 has a window whose inside
// is rows 1 to 9 and columns 1 to 49; form 2 has none.
std::vector<std::string> BaseLines() {
  return {
      "2,2",                                               // 1
      "\"d,1b\",1,0,5,10,15,60",                           // 2
      "2,3,\"NOM:\",10,0,0,0,0,0,\"\"",                    // 3
      "\"d,1b\",1,0,0,0,0,0",                              // 4
      "1,1,\"CONFIRMEU:\",1,0,1,0,0,1,\"|S,S\xD6|N,NO\"",  // 5
      "1",                                                 // 6
      "0,0,3,20,12,60,2,\"CAP\x80\x41LERA\",0",            // 7
  };
}

// Replaces line `number`, counted from 1, so a case can break one record and keep the rest sound.
// The replacement may itself contain a line end.
std::string WithLine(int number, const std::string& replacement) {
  std::vector<std::string> lines = BaseLines();
  lines[number - 1] = replacement;
  return Lines(lines);
}

// What one parse leaves: whether the file was sound, the tables it filled and the errors in line
// order.
struct Parsed {
  bool sound = false;
  FormTables tables;
  std::vector<FormDefinitionError> errors;
};

// all_errors true collects every problem; false stops at the first one.
Parsed Parse(const std::string& bytes, const TextTranslation& translate = {},
             bool all_errors = true) {
  Parsed parsed;
  parsed.sound = ParseFormDefinition(bytes, translate, &parsed.tables, &parsed.errors, all_errors);
  return parsed;
}

// Prints an error the way the expected strings are written: the line number, then the message.
std::string Shown(const FormDefinitionError& error) {
  return "line " + std::to_string(error.line) + ": " + error.message;
}

// Everything the tables hold, one line per record, to compare two readings.
std::string Dump(const FormTables& t) {
  // Numbers come before texts within each record, and records appear in file order, so any value
  // on which two readings differ changes the dump.
  std::string out = std::to_string(t.FormCount()) + " " + std::to_string(t.MaxFields()) + "\n";
  for (int16_t k = 1; k <= t.FormCount(); ++k) {
    const Form& f = t.GetForm(k);
    out += f.key_list + "|" + std::to_string(f.field_count) + "|" + std::to_string(f.next_form) +
           "|" + std::to_string(f.window_top) + "," + std::to_string(f.window_left) + "," +
           std::to_string(f.window_bottom) + "," + std::to_string(f.window_right) + "\n";
    for (int16_t i = 1; i <= f.field_count; ++i) {
      const FormField& d = t.Field(k, i);
      for (int n :
           {d.row, d.column, d.length, d.line_width, d.label_width, d.flags, d.kind, d.lookup}) {
        out += std::to_string(n) + ",";
      }
      out += d.prompt + "|" + d.options + "|" + d.value + "\n";
    }
  }
  for (int16_t j = 1; j <= t.LookupCount(); ++j) {
    const Lookup& l = t.GetLookup(j);
    for (int n : {l.data_file, l.key_number, l.window_top, l.window_left, l.window_bottom,
                  l.window_right, l.filter_form, l.next_lookup}) {
      out += std::to_string(n) + ",";
    }
    out += l.header + "\n";
  }
  return out;
}

TEST(FormDefinitionTest, ReadsEverySectionWithCommentsQuotesAndBlankPadding) {
  // Shows what the reader tolerates: apostrophe comment lines, blank lines and leading blanks
  // before records, quoted texts holding commas, an unquoted text ending at the next comma, and an
  // empty last value after a trailing comma.
  const std::string file = Lines({
      "' the module's forms",
      "2,3",
      "  ' selection form",
      "",
      "\"0d,1b,4800\",2,2,5,10,15,60",
      "2,3,\"NOM, COGNOM:\",10,0,0,9,0,1,\"\"",
      "3,3,NOTES:,30,10,0,4,0,0,",
      "' confirmation form: no fields",
      "d,0,0,0,0,0,0",
      "' lookups",
      "1",
      "' the community list",
      "7,2,3,20,12,60,2,\" CODI  ADRE\x80\x41\",1",
      "anything after the last lookup is ignored, \"even unclosed",
  });
  const Parsed p = Parse(file);
  ASSERT_TRUE(p.sound) << Shown(p.errors.at(0));
  const FormTables& t = p.tables;
  ASSERT_EQ(t.FormCount(), 2);
  EXPECT_EQ(t.MaxFields(), 3);

  const Form& selection = t.GetForm(1);
  EXPECT_EQ(selection.key_list, "0d,1b,4800");
  EXPECT_EQ(selection.field_count, 2);
  EXPECT_EQ(selection.next_form, 2);
  EXPECT_EQ(selection.window_top, 5);
  EXPECT_EQ(selection.window_left, 10);
  EXPECT_EQ(selection.window_bottom, 15);
  EXPECT_EQ(selection.window_right, 60);

  const FormField& name = t.Field(1, 1);
  EXPECT_EQ(name.row, 2);
  EXPECT_EQ(name.column, 3);
  EXPECT_EQ(name.prompt, "NOM, COGNOM:");
  EXPECT_EQ(name.length, 10);
  EXPECT_EQ(name.flags, 9);
  EXPECT_EQ(name.lookup, 1);
  EXPECT_EQ(name.options, "");
  // A field's value starts as blanks, as many as its length.
  EXPECT_EQ(name.value, std::string(10, ' '));

  const FormField& notes = t.Field(1, 2);
  EXPECT_EQ(notes.prompt, "NOTES:");  // unquoted, up to the comma
  EXPECT_EQ(notes.line_width, 10);
  EXPECT_EQ(notes.flags, 4);
  EXPECT_EQ(notes.options, "");  // empty at the line end after a comma
  EXPECT_EQ(notes.value, std::string(30, ' '));

  EXPECT_EQ(t.GetForm(2).key_list, "d");
  EXPECT_EQ(t.GetForm(2).field_count, 0);

  ASSERT_EQ(t.LookupCount(), 1);
  const Lookup& list = t.GetLookup(1);
  EXPECT_EQ(list.data_file, 7);
  EXPECT_EQ(list.key_number, 2);
  EXPECT_EQ(list.window_top, 3);
  EXPECT_EQ(list.window_right, 60);
  EXPECT_EQ(list.filter_form, 2);
  EXPECT_EQ(list.header, " CODI  ADRE\x80\x41");  // quotes keep the leading blank
  EXPECT_EQ(list.next_lookup, 1);

  // Lone LF line ends read alike.
  const std::string lf = Lines(
      {
          "' the module's forms",
          "2,3",
          "  ' selection form",
          "",
          "\"0d,1b,4800\",2,2,5,10,15,60",
          "2,3,\"NOM, COGNOM:\",10,0,0,9,0,1,\"\"",
          "3,3,NOTES:,30,10,0,4,0,0,",
          "' confirmation form: no fields",
          "d,0,0,0,0,0,0",
          "' lookups",
          "1",
          "' the community list",
          "7,2,3,20,12,60,2,\" CODI  ADRE\x80\x41\",1",
      },
      "\n");
  // The same file with LF line ends must give an identical dump, not merely the same counts.
  const Parsed from_lf = Parse(lf);
  ASSERT_TRUE(from_lf.sound) << Shown(from_lf.errors.at(0));
  EXPECT_EQ(Dump(from_lf.tables), Dump(t));
}

TEST(FormDefinitionTest, ACommentLineInsideABlockIsData) {
  // Field 1's prompt stands at the start of a line and begins with an
  // apostrophe: inside the block it is the prompt, not a comment.
  const Parsed p = Parse(Lines({"1,1", "d,1,0,0,0,0,0", "2,3", "'QUOTED,5,0,0,0,0,0,\"\"", "0"}));
  ASSERT_TRUE(p.sound) << Shown(p.errors.at(0));
  EXPECT_EQ(p.tables.Field(1, 1).prompt, "'QUOTED");

  // The same line where field 1's row is due is read as the row.
  const Parsed q = Parse(WithLine(3, "' a note\r\n" + BaseLines()[2]));
  ASSERT_FALSE(q.sound);
  EXPECT_EQ(Shown(q.errors.at(0)),
            "line 3: form 1, field 1: row must be a number, found \"' a note\"");
}

TEST(FormDefinitionTest, TheFileMayEndAfterTheFormsOrAfterNoLookups) {
  std::vector<std::string> forms = BaseLines();
  // Field 1 of form 2 names no lookup, so the file may end without lookup records.
  forms[4] = "1,1,\"CONFIRMEU:\",1,0,1,0,0,0,\"|S,S\xD6|N,NO\"";  // no lookup
  forms.resize(5);
  // Endings that must all leave zero lookups: nothing, a comment, an explicit 0, a 0 followed by
  // text that is never read, a 0x1A byte that ends the reading before a count of 1, and blank
  // lines.
  for (const std::string& ending : {std::string(""), std::string("' no lookups\r\n"),
                                    std::string("0"), std::string("0\r\n1,2,garbage"),
                                    std::string("\x1A"
                                                "1\r\n"),
                                    std::string("\r\n\r\n")}) {
    const Parsed p = Parse(Lines(forms) + ending);
    ASSERT_TRUE(p.sound) << "ending " << ending << ": " << Shown(p.errors.at(0));
    EXPECT_EQ(p.tables.FormCount(), 2);
    EXPECT_EQ(p.tables.LookupCount(), 0);
  }
}

TEST(FormDefinitionTest, NumbersAreRoundedHalfAwayFromZero) {
  struct Case {
    const char* written;
    int16_t value;
  };
  // Values are read through the flags field. 2.5 rounds to 3 and -2.5 to -3, a number may lack
  // digits before or after its point, blanks around it are dropped, and -32768.4 rounds to the
  // lowest 16-bit value.
  const Case cases[] = {{"2.5", 3},  {"2.49", 2},      {"-2.5", -3},        {"-2.4", -2},
                        {"+4", 4},   {" 7 ", 7},       {"5.", 5},           {".5", 1},
                        {"-0.4", 0}, {"32767", 32767}, {"-32768.4", -32768}};
  for (const Case& c : cases) {
    const Parsed p =
        Parse(WithLine(3, std::string("2,3,\"NOM:\",10,0,0,") + c.written + ",0,0,\"\""));
    ASSERT_TRUE(p.sound) << c.written << ": " << Shown(p.errors.at(0));
    EXPECT_EQ(p.tables.Field(1, 1).flags, c.value) << c.written;
  }
}

TEST(FormDefinitionTest, PromptsOptionListsAndHeadersAreTranslatedAsWholeTexts) {
  // Texts found in the map are replaced and all others come back unchanged. The key-list entry
  // would show up in the tables if key lists were translated.
  const std::map<std::string, std::string> spanish = {
      {"NOM:", "NOMBRE:"},
      {"CONFIRMEU:", "CONFIRME:"},
      {"|S,S\xD6|N,NO", "|S,S\xD6|N,NO!"},
      {"CAP\x80\x41LERA", "CABECERA"},
      {"d,1b", "wrong"},  // key lists are not texts
  };
  // Records each text passed to the translator, in order, to show which values count as texts.
  std::vector<std::string> asked;
  const TextTranslation translate = [&](std::string_view text) {
    asked.emplace_back(text);
    const auto found = spanish.find(std::string(text));
    return found == spanish.end() ? std::string(text) : found->second;
  };
  const Parsed p = Parse(Lines(BaseLines()), translate);
  ASSERT_TRUE(p.sound) << Shown(p.errors.at(0));
  // The empty string is form 1's empty option list: options are passed even when empty, in file
  // order along with the prompts and the header.
  EXPECT_EQ(asked, (std::vector<std::string>{"NOM:", "", "CONFIRMEU:", "|S,S\xD6|N,NO",
                                             "CAP\x80\x41LERA"}));
  EXPECT_EQ(p.tables.GetForm(1).key_list, "d,1b");
  EXPECT_EQ(p.tables.Field(1, 1).prompt, "NOMBRE:");
  EXPECT_EQ(p.tables.Field(2, 1).prompt, "CONFIRME:");
  EXPECT_EQ(p.tables.Field(2, 1).options, "|S,S\xD6|N,NO!");
  EXPECT_EQ(p.tables.GetLookup(1).header, "CABECERA");

  // The place of a field is checked with its translated prompt.
  const Parsed long_prompt = Parse(Lines(BaseLines()), [](std::string_view text) {
    return text == "NOM:" ? std::string(40, 'N') : std::string(text);
  });
  ASSERT_FALSE(long_prompt.sound);
  EXPECT_EQ(Shown(long_prompt.errors.at(0)),
            "line 3: form 1, field 1: the field takes rows 2 to 2 and columns 3 to 52, which do "
            "not fit inside the form's window (rows 1 to 9, columns 1 to 49)");
}

TEST(FormDefinitionTest, ProblemsAreRefusedWithTheirLineAndWhatIsWrong) {
  struct Case {
    const char* what;
    std::string file;
    std::string error;  // the first one
  };
  // Only the first three lines: form 1 is complete and form 2's header is missing.
  std::vector<std::string> cut = BaseLines();
  cut.resize(3);
  // Worked widths: the value follows the prompt and takes length, or line width, cells, and the
  // label width is added after it. "NOM:" at column 40 with length 10 ends at 40 + 4 + 10 - 1 =
  // 53. A field of length 21 with line width 10 takes three rows, 8 to 10. An option field adds an
  // arrow cell on each side, so with an empty prompt at column 1 its left arrow falls on column 0.
  const Case cases[] = {
      {"formCount not a number", WithLine(1, "ab,2"),
       "line 1: formCount must be a number, found \"ab\""},
      {"absurd formCount", WithLine(1, "30000,2"),
       "line 1: formCount must be from 1 to 100, found \"30000\""},
      {"no forms", WithLine(1, "0,2"), "line 1: formCount must be from 1 to 100, found \"0\""},
      {"absurd maxFields", WithLine(1, "2,500"),
       "line 1: maxFields must be from 0 to 100, found \"500\""},
      {"more fields than maxFields", WithLine(1, "2,0"),
       "line 2: form 1: fieldCount 1 is more than maxFields (0)"},
      {"negative fieldCount", WithLine(2, "d,-1,0,5,10,15,60"),
       "line 2: form 1: fieldCount must be from 0 to maxFields (2), found -1"},
      {"fieldCount beyond its records", WithLine(2, "\"d,1b\",2,0,5,10,15,60"),
       "line 4: form 1, field 2: row must be a number, found \"d,1b\""},
      {"formCount beyond its blocks", WithLine(1, "3,2"),
       "line 7: lookup 1: dataFile must be a number, found \"CAP\xC3\x87"
       "ALERA\""},
      {"truncated in the forms", Lines(cut),
       "line 4: form 2: the file ends where keyList was expected"},
      {"lookupCount beyond its records", WithLine(6, "2"),
       "line 8: lookup 2: the file ends where dataFile was expected"},
      {"text for a number", WithLine(3, "2,3,\"NOM:\",ab,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: length must be a number, found \"ab\""},
      {"empty number", WithLine(3, "2,3,\"NOM:\",,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: length must be a number, found nothing"},
      {"exponent", WithLine(3, "2,3,\"NOM:\",1e1,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: length must be a number, found \"1e1\""},
      {"absurd length", WithLine(3, "2,3,\"NOM:\",32767,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: length must be from 0 to 2000, found \"32767\""},
      {"number beyond 16 bits", WithLine(3, "2,3,\"NOM:\",10,0,0,99999999999,0,0,\"\""),
       "line 3: form 1, field 1: flags must be from -32768 to 32767, found \"99999999999\""},
      {"negative row", WithLine(3, "-1,3,\"NOM:\",10,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: row must be from 1 to 25, found \"-1\""},
      {"window below the screen", WithLine(2, "d,1,0,5,10,30,60"),
       "line 2: form 1: windowBottom must be from 1 to 25, found 30"},
      {"window right of the screen", WithLine(2, "d,1,0,5,10,15,81"),
       "line 2: form 1: windowRight must be from 1 to 80, found 81"},
      {"negative window top", WithLine(2, "d,1,0,-3,10,15,60"),
       "line 2: form 1: windowTop must be 0 (no window) or from 1 to 25, found -3"},
      {"window without an inside row", WithLine(2, "d,1,0,5,10,6,60"),
       "line 2: form 1: windowBottom must be at least windowTop + 2 (7) to leave a row inside "
       "the frame, found 6"},
      {"window without an inside column", WithLine(2, "d,1,0,5,10,15,11"),
       "line 2: form 1: windowRight must be at least windowLeft + 2 (12) to leave a column "
       "inside the frame, found 11"},
      {"value past the window", WithLine(3, "2,40,\"NOM:\",10,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: the field takes rows 2 to 2 and columns 40 to 53, which do not "
       "fit inside the form's window (rows 1 to 9, columns 1 to 49)"},
      {"row below the window", WithLine(3, "10,3,\"NOM:\",10,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: the field takes rows 10 to 10 and columns 3 to 16, which do "
       "not fit inside the form's window (rows 1 to 9, columns 1 to 49)"},
      {"last line of a multi-line field", WithLine(3, "8,3,\"NOM:\",21,10,0,0,0,0,\"\""),
       "line 3: form 1, field 1: the field takes rows 8 to 10 and columns 3 to 16, which do "
       "not fit inside the form's window (rows 1 to 9, columns 1 to 49)"},
      {"label past the window", WithLine(3, "2,3,\"NOM:\",10,0,40,0,0,0,\"\""),
       "line 3: form 1, field 1: the field takes rows 2 to 2 and columns 3 to 56, which do not "
       "fit inside the form's window (rows 1 to 9, columns 1 to 49)"},
      {"left arrow off the screen", WithLine(5, "1,1,\"\",1,0,1,0,0,1,\"|S,S\xD6|N,NO\""),
       "line 5: form 2, field 1: the field takes rows 1 to 1 and columns 0 to 3, which do not "
       "fit on the 80 x 25 screen"},
      {"right arrow off the screen",
       WithLine(5, "1,70,\"CONFIRMEU:\",1,0,0,0,0,1,\"|S,S\xD6|N,NO\""),
       "line 5: form 2, field 1: the field takes rows 1 to 1 and columns 70 to 82, which do not "
       "fit on the 80 x 25 screen"},
      {"number field of one column", WithLine(3, "2,3,\"NOM:\",1,0,0,0,1,0,\"\""),
       "line 3: form 1, field 1: a number field (kind 1) needs a length of at least 2, found 1"},
      {"options without a bar", WithLine(5, "1,1,\"CONFIRMEU:\",1,0,1,0,0,1,\"S,S\xD6|N,NO\""),
       "line 5: form 2, field 1: options must be a list of \"|code,label\" entries, found "
       "\"S,S\xC3\x8D|N,NO\""},
      {"option without a label", WithLine(5, "1,1,\"CONFIRMEU:\",1,0,1,0,0,1,\"|S,S\xD6|N\""),
       "line 5: form 2, field 1: options must be a list of \"|code,label\" entries, found "
       "\"|S,S\xC3\x8D|N\""},
      {"option code longer than the field",
       WithLine(5, "1,1,\"CONFIRMEU:\",1,0,1,0,0,1,\"|SI,S\xD6|N,NO\""),
       "line 5: form 2, field 1: the option code \"SI\" is longer than the field's length (1)"},
      {"lookup that does not exist",
       WithLine(5, "1,1,\"CONFIRMEU:\",1,0,1,0,0,2,\"|S,S\xD6|N,NO\""),
       "line 5: form 2, field 1: lookup 2 names no lookup (the file has 1)"},
      {"nextForm that does not exist", WithLine(2, "d,1,3,5,10,15,60"),
       "line 2: form 1: nextForm 3 names no form (the file has 2)"},
      {"filterForm that does not exist", WithLine(7, "0,0,3,20,12,60,5,CAP,0"),
       "line 7: lookup 1: filterForm 5 names no form (the file has 2)"},
      {"nextLookup that does not exist", WithLine(7, "0,0,3,20,12,60,2,CAP,-1"),
       "line 7: lookup 1: nextLookup -1 names no lookup (the file has 1)"},
      {"form that continues itself", WithLine(2, "d,1,1,5,10,15,60"),
       "line 2: form 1: the nextForm links come back to this form: 1 -> 1"},
      {"lookup on a data file without a key", WithLine(7, "4,-1,3,20,12,60,2,CAP,0"),
       "line 7: lookup 1: keyNumber must be 0 or more for a lookup on a data file, found -1"},
      {"lookup window at row 0", WithLine(7, "0,0,0,20,12,60,2,CAP,0"),
       "line 7: lookup 1: windowTop must be from 1 to 25, found 0"},
      {"lookup window without an inside", WithLine(7, "0,0,3,20,4,60,2,CAP,0"),
       "line 7: lookup 1: windowBottom must be at least windowTop + 2 (5) to leave a row inside "
       "the frame, found 4"},
      {"unclosed quote", WithLine(3, "2,3,\"NOM:,10,0,0,0,0,0,0"),
       "line 3: form 1, field 1: the quoted text of prompt has no closing quote on its line"},
      {"text after a closing quote", WithLine(3, "2,3,\"NOM:\"X,10,0,0,0,0,0,\"\""),
       "line 3: form 1, field 1: only a comma or the line end may follow the closing quote of "
       "prompt"},
      // A value quoted in a message shows its control characters: an OSC 52
      // sequence there would set the clipboard of whoever reads the message.
      {"escape sequence for a number", WithLine(1, "\x1B]52;c;cm0gLXJmIH4=\a,2"),
       "line 1: formCount must be a number, found \"^[]52;c;cm0gLXJmIH4=^G\""},
      {"escape sequence in the options", WithLine(5, "1,1,\"OK:\",1,0,1,0,0,1,\"\x1B[2J\x7F\""),
       "line 5: form 2, field 1: options must be a list of \"|code,label\" entries, found "
       "\"^[[2J^?\""},
      {"empty file", "", "line 1: the file ends where formCount was expected"},
      {"only comments", "' forms\r\n' none\r\n",
       "line 3: the file ends where formCount was expected"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.file);
    EXPECT_FALSE(p.sound) << c.what;
    ASSERT_FALSE(p.errors.empty()) << c.what;
    EXPECT_EQ(Shown(p.errors[0]), c.error) << c.what;
    EXPECT_EQ(p.tables.FormCount(), 0) << c.what;  // nothing half-read is left
    EXPECT_EQ(p.tables.LookupCount(), 0) << c.what;
  }
}

TEST(FormDefinitionTest, ALoopOfSeveralFormsIsToldOnceFromItsLowestForm) {
  const Parsed p = Parse(Lines({"3,1", "d,0,2,0,0,0,0", "d,0,3,0,0,0,0", "d,0,2,0,0,0,0"}));
  ASSERT_FALSE(p.sound);
  ASSERT_EQ(p.errors.size(), 1u);
  EXPECT_EQ(Shown(p.errors[0]),
            "line 3: form 2: the nextForm links come back to this form: 2 -> 3 -> 2");
  // A chain that ends is sound.
  EXPECT_TRUE(Parse(Lines({"3,1", "d,0,2,0,0,0,0", "d,0,3,0,0,0,0", "d,0,0,0,0,0,0"})).sound);
}

TEST(FormDefinitionTest, AllErrorsTellsEachProblemInLineOrder) {
  std::vector<std::string> lines = BaseLines();
  lines[1] = "d,1,0,5,10,30,60";                                  // window off the screen
  lines[4] = "1,1,\"CONFIRMEU:\",1,0,1,0,1,9,\"|S,S\xD6|N,NO\"";  // kind 1, lookup 9
  lines[6] = "0,0,3,20,12,60,7,CAP,0";                            // filterForm 7
  const std::string file = Lines(lines);
  // Collecting every error keeps checking after the first: one record can give two errors, and
  // later records are still checked.
  const Parsed all = Parse(file);
  std::vector<std::string> shown;
  for (const auto& e : all.errors) shown.push_back(Shown(e));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "line 2: form 1: windowBottom must be from 1 to 25, found 30",
                       "line 5: form 2, field 1: a number field (kind 1) needs a length of at "
                       "least 2, found 1",
                       "line 5: form 2, field 1: lookup 9 names no lookup (the file has 1)",
                       "line 7: lookup 1: filterForm 7 names no form (the file has 2)",
                   }));
  // With all_errors false only one error is kept, the same one the full run lists first.
  const Parsed first = Parse(file, {}, /*all_errors=*/false);
  ASSERT_EQ(first.errors.size(), 1u);
  EXPECT_EQ(Shown(first.errors[0]), shown[0]);
}

TEST(FormDefinitionTest, DamagedFilesNeverCrash) {
  // Every cut of a sound file, and every byte of it replaced by a few
  // troublesome ones, either reads soundly or is refused with a line.
  const std::string base = Lines(BaseLines());
  for (size_t cut = 0; cut < base.size(); ++cut) {
    const Parsed p = Parse(base.substr(0, cut));
    if (!p.sound) {
      EXPECT_GE(p.errors.at(0).line, 1) << cut;
    }
  }
  for (size_t at = 0; at < base.size(); ++at) {
    // Each replacement byte touches the reader's syntax: NUL, quote, comma, line end, apostrophe,
    // a digit, a minus, 0x1A and a high byte.
    for (char c : {'\0', '"', ',', '\n', '\'', '9', '-', '\x1A', '\xFF'}) {
      std::string damaged = base;
      damaged[at] = c;
      const Parsed p = Parse(damaged);
      if (!p.sound) {
        EXPECT_GE(p.errors.at(0).line, 1);
        EXPECT_EQ(p.tables.FormCount(), 0);
      }
    }
  }
}

TEST(FormDefinitionTest, SplitOptionListGivesCodesAndLabels) {
  std::vector<FieldOption> entries;
  // Three entries; the third has an empty code and a label that holds a comma.
  ASSERT_TRUE(SplitOptionList("|S,S\xD6|N,NO|,CAP,NI UN", &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].code, "S");
  EXPECT_EQ(entries[0].label, "S\xD6");
  EXPECT_EQ(entries[2].code, "");
  EXPECT_EQ(entries[2].label, "CAP,NI UN");  // the first comma ends the code
  ASSERT_TRUE(SplitOptionList("", &entries));
  EXPECT_TRUE(entries.empty());
  // Refused: text before the first bar, a bar with nothing after it, a trailing bar, and an entry
  // without a comma.
  for (const char* bad : {"S,SI", "|", "|S,SI|", "|S"}) {
    EXPECT_FALSE(SplitOptionList(bad, &entries)) << bad;
    EXPECT_TRUE(entries.empty()) << bad;
  }
}

class LoadFormDefinitionTest : public ::testing::Test {
 protected:
  // The test environment is rooted in a fresh temporary directory, so the paths a session builds
  // resolve inside it.
  LoadFormDefinitionTest() : env_(dir_.path()) {}

  // A session with root "R\" and module QORVENTA in the given language; the form file's path is
  // built from these.
  Session SessionSpeaking(const std::string& language) {
    SessionValues values;
    values.root_dir = "R\\";
    values.language_code = language;
    values.module_name = "QORVENTA";
    return Session(values);
  }

  // Declared before env_ because members are built in declaration order and env_ is built from
  // dir_'s path.
  TempDir dir_;
  TestEnv env_;
};

TEST_F(LoadFormDefinitionTest, ReadsTheModulesFileThroughTheTranslator) {
  // Folders written in another case are found.
  WriteFileBytes(dir_.Path("R/forms/Qorventa.qfm"), Lines(BaseLines()));
  // For SPA the translator must yield NOMBRE: for NOM: from this file, while CONFIRMEU:, which the
  // file does not hold, stays as it is.
  WriteFileBytes(dir_.Path("R/LOCALE/QORVENTA.LNG"), Lines({"NOM:", "NOME:", "NOM:", "NOMBRE:"}));
  const Session session = SessionSpeaking("SPA");
  // The path names the FORMS folder and the .QFM file in capitals, joined with backslashes, while
  // the files on disk are found under other cases.
  EXPECT_EQ(FormDefinitionPath(session), "R\\FORMS\\QORVENTA.QFM");
  Translator translator(env_, session);
  FormTables tables;
  FormDefinitionError error;
  ASSERT_TRUE(LoadFormDefinition(env_, session, translator, &tables, &error)) << error.message;
  EXPECT_EQ(tables.Field(1, 1).prompt, "NOMBRE:");
  EXPECT_EQ(tables.Field(2, 1).prompt, "CONFIRMEU:");
}

TEST_F(LoadFormDefinitionTest, AMissingOrOversizedFileIsAnErrorAtLineZero) {
  const Session session = SessionSpeaking("CAT");
  Translator translator(env_, session);
  FormTables tables;
  FormDefinitionError error;
  EXPECT_FALSE(LoadFormDefinition(env_, session, translator, &tables, &error));
  EXPECT_EQ(error.line, 0);
  // rfind from position 0 checks only that the message starts with this prefix; the text after it
  // is not checked.
  EXPECT_EQ(error.message.rfind("cannot read R\\FORMS\\QORVENTA.QFM: ", 0), 0u) << error.message;

  // The root comes from the environment: its controls are shown, not sent.
  SessionValues values;
  // ESC and BEL in the root must appear as ^[ and ^G in the message.
  values.root_dir = "R\x1B]0;x\a\\";
  values.module_name = "QORVENTA";
  error = {};
  EXPECT_FALSE(LoadFormDefinition(env_, Session(values), translator, &tables, &error));
  EXPECT_EQ(error.message.rfind("cannot read R^[]0;x^G\\FORMS\\QORVENTA.QFM: ", 0), 0u)
      << error.message;

  // A sound file padded with ignored lines past the limit is still refused.
  WriteFileBytes(dir_.Path("R/FORMS/QORVENTA.QFM"),
                 Lines(BaseLines()) + std::string(kMaxFormDefinitionBytes, 'x'));
  error = {};
  EXPECT_FALSE(LoadFormDefinition(env_, session, translator, &tables, &error));
  EXPECT_EQ(error.line, 0);
  EXPECT_NE(error.message.find("too large"), std::string::npos) << error.message;
  EXPECT_EQ(tables.FormCount(), 0);
}

TEST_F(LoadFormDefinitionTest, TheDemoFormsLoadInEveryLanguage) {
  // What the listing relies on: form 1's field 1 takes the number of copies
  // and is wide enough for 100 to be typed (and refused); form 2's field 1
  // is answered with the code "S" whatever the language. Every translation
  // must be found and must fit.
  const std::string demo = ZUL_DEMO_TEMPLATE;
  // The demo's own form and language files are copied into the test root, so every language is
  // read from the same files the listing uses.
  WriteFileBytes(dir_.Path("R/FORMS/QORVENTA.QFM"),
                 ReadFileBytes(demo + "/NURI/FORMS/QORVENTA.QFM"));
  WriteFileBytes(dir_.Path("R/LOCALE/QORVENTA.LNG"),
                 ReadFileBytes(demo + "/NURI/LOCALE/QORVENTA.LNG"));
  struct Case {
    const char* language;
    const char* copies;
    const char* confirm;
    const char* options;
  };
  // Prompts keep their trailing blanks after translation, and each language keeps S as the first
  // option's code while its labels change.
  const Case cases[] = {
      {"CAT", "NOMBRE DE C\xE3PIES: ", "CONFIRMEU EL LLISTAT:  ", "|S,S\xD6|N,NO"},
      {"GLG", "N\xE9MERO DE COPIAS: ", "CONFIRME A LISTAXE:    ", "|S,SI|N,NON"},
      {"OCI", "NOMBRE DE C\xE3PIES: ", "CONFIRMATZ ERA LISTA:  ", "|S,\xE3\x43|N,NON"},
      {"SPA", "N\xE9MERO DE COPIAS: ", "CONFIRME EL LISTADO:  ", "|S,S\xD6|N,NO"},
  };
  for (const Case& c : cases) {
    const Session session = SessionSpeaking(c.language);
    Translator translator(env_, session);
    FormTables tables;
    FormDefinitionError error;
    ASSERT_TRUE(LoadFormDefinition(env_, session, translator, &tables, &error))
        << c.language << " line " << error.line << ": " << error.message;
    ASSERT_GE(tables.FormCount(), 2) << c.language;
    const FormField& copies = tables.Field(1, 1);
    EXPECT_EQ(copies.kind, kFieldKindNumber) << c.language;
    // A length of 3 fits the three digits of 100.
    EXPECT_EQ(copies.length, 3) << c.language;
    EXPECT_EQ(copies.prompt, c.copies) << c.language;
    const FormField& confirm = tables.Field(2, 1);
    EXPECT_EQ(confirm.prompt, c.confirm) << c.language;
    EXPECT_EQ(confirm.options, c.options) << c.language;
    std::vector<FieldOption> options;
    ASSERT_TRUE(SplitOptionList(confirm.options, &options)) << c.language;
    EXPECT_EQ(options.at(0).code, "S") << c.language;
    EXPECT_EQ(tables.LookupCount(), 0) << c.language;
  }
}

}  // namespace
}  // namespace zul
