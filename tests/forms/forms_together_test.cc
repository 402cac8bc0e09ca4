// The form loop, the field editor and the lookup list together, on a form
// file of the tests' own read by the program's reader: a sub-form chain, a
// hidden field, an option field, a multi-line field, and a lookup with a
// filter form and a nested lookup.
#include <gtest/gtest.h>

#include "console/key_codes.h"
#include "core/bytes.h"
#include "core/text.h"
#include "forms/form_definition.h"
#include "forms/form_loop.h"
#include "tests/forms/form_loop_fixture.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::FormsHarness;
using testing::WriteFileBytes;

constexpr char kFormFile[] =
    "' Forms of the tests: a customer, a confirmation, a filter.\r\n"
    "3,3\r\n"
    "\"0d,1b,4800,5000,4900,5100,3e00\",3,2,3,5,12,60\r\n"
    "1,2,\"NOM:\",10,0,0,0,0,0,\"\"\r\n"
    "2,2,\"CLAU:\",6,0,0,2,0,0,\"\"\r\n"
    "3,2,\"CIUTAT:\",10,0,0,0,0,1,\"\"\r\n"
    "' The confirmation continues the customer form.\r\n"
    "\"0d,1b,4800,5000\",2,0,14,5,20,60\r\n"
    "1,2,\"ACCEPTA:\",1,0,2,0,0,0,\"|S,SI|N,NO\"\r\n"
    "2,2,\"NOTES:\",20,10,0,0,0,0,\"\"\r\n"
    "\"0d,1b\",1,0,21,5,23,40\r\n"
    "1,2,\"DES DE:\",5,0,0,0,0,0,\"\"\r\n"
    "2\r\n"
    "0,0,3,40,10,70,3,\"CIUTAT\",2\r\n"
    "0,0,12,45,18,75,0,\"ALTRES\",0\r\n";

// Writes the prepared list the module's hook would give.
void WriteTowns(FormsHarness& h) {
  std::string bytes;
  uint32_t previous = 0;
  for (const std::string town : {"GIRONA", "GRANOLLERS"}) {
    const uint32_t position = static_cast<uint32_t>(bytes.size() + 1);
    AppendU32(&bytes, previous);
    AppendU32(&bytes, 17);
    AppendU16(&bytes, static_cast<uint16_t>(town.size()));
    bytes += town;
    previous = position;
  }
  WriteFileBytes(h.dir.Path("Browse.tmp"), bytes);
}

TEST(FormsTogetherTest, ACustomerIsEnteredThroughTheWholeChain) {
  FormsHarness h;
  std::vector<FormDefinitionError> errors;
  ASSERT_TRUE(ParseFormDefinition(kFormFile, {}, &h.forms.tables(), &errors))
      << (errors.empty() ? "" : errors[0].message);
  h.hooks.on_starting = [&](int16_t lookup) {
    if (lookup == 1) WriteTowns(h);
  };
  h.hooks.on_chosen = [&](int16_t* lookup, int16_t* form, int16_t* field) {
    if (*lookup == 1) h.Value(*form, *field) = FitText(h.forms.chosen_text, 10);
  };

  HeadlessBackend& in = h.input;
  in.Type("ANNA");
  in.Key(kKeyEnter);
  in.Type("XYZ");
  in.Then([&] { EXPECT_EQ(h.Cells(5, 12, 7), "XXXXXX "); });  // X over the width, whatever is typed
  in.Key(kKeyEnter);
  // F4 on the town: the filter form first, then the list; F4 in the list
  // opens the nested one, whose Esc cancels both.
  in.Key(kKeyF4);
  in.Type("G");
  in.Key(kKeyEnter);
  in.Then([&] { EXPECT_EQ(h.Cells(4, 41, 10), "GIRONA    "); });
  in.Key(kKeyF4);
  in.Then([&] { EXPECT_EQ(h.Cells(12, 46, 6), "ALTRES"); });
  in.Key(kKeyEsc);
  // Still on the town: F4 again, and this time a pick.
  in.Key(kKeyF4);
  in.Key(kKeyEnter);
  in.Key(kKeyDown);
  in.Key(kKeyEnter);  // GRANOLLERS; the form goes on into the sub-form
  in.Then([&] {
    EXPECT_EQ(h.Cells(15, 14, 4), "◄SI►");  // the option field being edited
  });
  in.Type("n");  // the first option whose label starts with N
  in.Key(kKeyEnter);
  in.Type("MOLT BONA CLIENTA");
  in.Then([&] {
    EXPECT_EQ(h.Cells(16, 13, 10), "MOLT BONA ");
    EXPECT_EQ(h.Cells(17, 13, 10), "CLIENTA   ");
  });
  in.Key(kKeyEnter);

  int16_t form = 1;
  int16_t key = 0;
  RunForm(h.forms, &form, 0, 0, &key);
  EXPECT_EQ(key, kKeyEnter);
  EXPECT_TRUE(h.input.ScriptDone());
  EXPECT_EQ(h.Value(1, 1), "ANNA      ");
  EXPECT_EQ(h.Value(1, 2), "XYZ   ");
  EXPECT_EQ(h.Value(1, 3), "GRANOLLERS");
  EXPECT_EQ(h.Value(2, 1), "N");
  EXPECT_EQ(h.Value(2, 2), "MOLT BONA CLIENTA   ");
  EXPECT_EQ(h.Value(3, 1), "G    ");
  EXPECT_EQ(h.hooks.chosen, std::vector<int16_t>{1});
  EXPECT_EQ(h.hooks.started, (std::vector<int16_t>{1, 2, 1}));
  EXPECT_EQ(h.ui.windows().Depth(), 0);
  EXPECT_FALSE(FileExists(h.dir.Path("Browse.tmp")));
  EXPECT_FALSE(h.forms.key_table().SlotInUse());
}

}  // namespace
}  // namespace zul
