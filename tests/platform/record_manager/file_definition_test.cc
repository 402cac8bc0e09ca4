// File definitions: which creation buffers describe a file, the collating
// form of each kind of key, and the stored form of a key beside its record.
#include <gtest/gtest.h>

#include <string>

#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/stored_column.h"
#include "tests/platform/record_manager/people.h"
#include "tests/platform/record_manager/record_file.h"

namespace zul {
namespace {

using testing::Definition;
using testing::People;
using testing::Person;
using testing::U16;

TEST(FileDefinitionTest, RefusesDefinitionsThatCannotDescribeAFile) {
  const std::string good = Definition(20, {{{1, 4, 0}}});
  std::string no_keys = good;
  no_keys[4] = 0;
  std::string beyond_table = People();
  beyond_table.resize(beyond_table.size() - 1);
  std::string wrong_signature = People();
  wrong_signature[16 + 4 * 16] = 'X';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than the file block", good.substr(0, 10)},
      {"no keys", no_keys},
      {"record length 0", Definition(0, {{{1, 1, 0}}})},
      {"record length above 1536", Definition(1537, {{{1, 1, 0}}})},
      {"segment beyond the record", Definition(20, {{{18, 4, 0}}})},
      {"segment of length 0", Definition(20, {{{1, 0, 0}}})},
      {"segment at position 0", Definition(20, {{{0, 2, 0}}})},
      {"key announced, blocks missing", good.substr(0, 16) + std::string(8, '\0')},
      {"segment chain running off the end", Definition(20, {{{1, 2, rm::kFlagSegmented}}})},
      {"key longer than 255 bytes", Definition(600, {{{1, 300, 0}}})},
      {"flag 32 without a collating table", Definition(20, {{{1, 4, rm::kFlagAlternate}}})},
      {"collating table cut short", beyond_table},
      {"collating table with a wrong signature", wrong_signature},
  };
  for (const auto& c : cases) {
    rm::FileDefinition layout;
    EXPECT_EQ(rm::ParseFileDefinition(c.bytes, &layout), rm::kInvalidDefinition) << c.what;
  }
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People() + "trailing bytes are ignored", &layout), 0);
  EXPECT_EQ(rm::EncodeFileDefinition(layout), People());
  ASSERT_EQ(layout.keys.size(), 3u);
  EXPECT_EQ(layout.keys[2].Length(), 4);
  EXPECT_TRUE(layout.keys[1].Duplicates());
  EXPECT_FALSE(layout.keys[0].Duplicates());
}

TEST(FileDefinitionTest, CollatingFormOrdersBinaryNumbersAndFoldsThroughTheTable) {
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People(), &layout), 0);
  EXPECT_EQ(rm::CollateKey(layout, 0, std::string("\x01\x00", 2)), std::string("\x00\x01", 2));
  EXPECT_EQ(rm::CollateKey(layout, 0, std::string("\x00\x01", 2)), std::string("\x01\x00", 2));
  EXPECT_LT(rm::CollateKey(layout, 0, U16(1)), rm::CollateKey(layout, 0, U16(256)));
  EXPECT_EQ(rm::CollateKey(layout, 0, "\x05"), std::string("\x00\x05", 2));  // padded first
  EXPECT_EQ(rm::CollateKey(layout, 1, "Abc"), "ABC");  // only the bytes the value holds
  EXPECT_EQ(rm::CollateKey(layout, 2, "ab" + U16(258)), "ab" + std::string("\x01\x02", 2));
}

// The check a read makes of each row's column agrees with the column as
// stored, on every kind of key of the people file (binary, folded through
// the table with duplicates, two segments), and any one byte changed,
// missing or added makes it disagree.
TEST(FileDefinitionTest, AColumnIsRecognisedAsStoredOnlyWhenItIsExactly) {
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People(), &layout), 0);
  for (const std::string& record :
       {Person(1, "ana"), Person(258, "Zoe", "ab"), Person(65535, "\x80\xB7x", "zz")}) {
    for (size_t k = 0; k < layout.keys.size(); ++k) {
      for (const uint32_t pos : {1u, 0x01020304u}) {
        const std::string column = rm::StoredColumn(layout, k, record, pos);
        EXPECT_TRUE(rm::IsStoredColumn(layout, k, record, pos, column)) << k;
        for (size_t i = 0; i < column.size(); ++i) {
          std::string changed = column;
          changed[i] = static_cast<char>(changed[i] ^ 0x20);
          EXPECT_FALSE(rm::IsStoredColumn(layout, k, record, pos, changed)) << k << " byte " << i;
        }
        EXPECT_FALSE(rm::IsStoredColumn(layout, k, record, pos, column.substr(1)));
        EXPECT_FALSE(rm::IsStoredColumn(layout, k, record, pos, column + '\0'));
        if (layout.keys[k].Duplicates()) {
          EXPECT_FALSE(rm::IsStoredColumn(layout, k, record, pos + 1, column))
              << "another position";
        }
      }
    }
  }
}

}  // namespace
}  // namespace zul
