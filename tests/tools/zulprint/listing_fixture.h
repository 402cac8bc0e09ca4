// Print work files for tests and benchmarks, written record by record as
// the module's writer does: a generic record writer, and the address
// listing of a given number of communities with accented addresses.
#ifndef ZUL_TESTS_TOOLS_ZULPRINT_LISTING_FIXTURE_H_
#define ZUL_TESTS_TOOLS_ZULPRINT_LISTING_FIXTURE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zul::testing {

// Records in the print work file's format, code page 850, CR LF.
class PrintWorkFile {
 public:
  explicit PrintWorkFile(std::string_view device);
  PrintWorkFile& Page(int length);
  PrintWorkFile& Control(std::string_view code);
  PrintWorkFile& Justify(std::string_view code);
  PrintWorkFile& Text(int column, std::string_view text, int advance);
  PrintWorkFile& Raw(std::string_view bytes);
  const std::string& bytes() const { return bytes_; }
  int PrintLine() const { return print_line_; }

 private:
  std::string bytes_;
  int print_line_ = 0;
};

// A number in the record number style: " 66 ", "-3 ".
std::string RecordNumber(int64_t value);

// The address of community `i` (0-based), 30 characters, code page 850,
// in alphabetical order of i; every third one has accented letters.
std::string CommunityAddress(int64_t i);

// The address listing of `communities` communities, as the module writes
// it in Catalan: pages of 66 lines with a header and 55 community lines.
std::string AddressListing(std::string_view device, int64_t communities);

}  // namespace zul::testing

#endif  // ZUL_TESTS_TOOLS_ZULPRINT_LISTING_FIXTURE_H_
