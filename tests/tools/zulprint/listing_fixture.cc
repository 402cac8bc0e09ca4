/*
 * Builds the bytes of a print work file for tests: a device record, then page, control, justify
 * and text records, each ended by CR LF. The builder methods chain, and Page and Text keep a line
 * count within the page. AddressListing uses that count to decide when to start a new page and
 * repeat the header.
 */
#include "tests/tools/zulprint/listing_fixture.h"

#include <algorithm>

namespace zul::testing {

std::string RecordNumber(int64_t value) {
  // Writes a number as its sign (a space when not negative), its magnitude, then a space: 66 gives
  // " 66 " and -3 gives "-3 ".
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

PrintWorkFile::PrintWorkFile(std::string_view device) {
  bytes_ = "DEVICE" + std::string(device) + "\r\n";
}

PrintWorkFile& PrintWorkFile::Page(int length) {
  bytes_ += "PAGE" + RecordNumber(length) + "\r\n";
  // A new page restarts the line count that PrintLine reports; each Text record then adds its
  // advance to it.
  print_line_ = 0;
  return *this;
}

PrintWorkFile& PrintWorkFile::Control(std::string_view code) {
  bytes_ += "*" + std::string(code) + "\r\n";
  return *this;
}

PrintWorkFile& PrintWorkFile::Justify(std::string_view code) {
  bytes_ += "JUS" + std::string(code) + "\r\n";
  return *this;
}

PrintWorkFile& PrintWorkFile::Text(int column, std::string_view text, int advance) {
  bytes_ += RecordNumber(column) + "," + std::string(text) + "," + RecordNumber(advance) + "\r\n";
  print_line_ += advance;
  return *this;
}

PrintWorkFile& PrintWorkFile::Raw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

std::string CommunityAddress(int64_t i) {
  // "PLAÇA DE L'ÀNGEL", "CARRER DE L'ESGLÉSIA", "AVINGUDA DIAGONAL".
  static const char* const kStreets[] = {"AVINGUDA DIAGONAL", "CARRER DE L'ESGL\x90SIA",
                                         "PLA\x80"
                                         "A DE L'\xB7NGEL"};
  // The street cycles with i and the number is i + 1. resize pads with spaces or cuts to 30
  // columns, so i = 0 gives "AVINGUDA DIAGONAL, 1" followed by ten spaces.
  std::string address = std::string(kStreets[i % 3]) + ", " + std::to_string(i + 1);
  address.resize(30, ' ');
  return address;
}

std::string AddressListing(std::string_view device, int64_t communities) {
  PrintWorkFile file(device);
  int page = 0;
  auto header = [&] {
    ++page;
    std::string number = std::to_string(page);
    const std::string page_text =
        "P\xB7GINA " + std::string(4 - std::min<size_t>(4, number.size()), ' ') + number;
    file.Page(66)
        .Control("@e")
        .Text(1, "FINQUES DEMO, S.L.", 0)
        .Justify("D")
        .Text(85, page_text, 2)
        .Text(32, "LLISTAT D'ADRECES D'HORITZONTAL", 2)
        .Text(1,
              "ADRE\x80"
              "A",
              0)
        .Text(47, "PRESIDENT", 0)
        .Text(93, "COD", 1)
        .Text(1, std::string(95, '-'), 1);
  };
  for (int64_t i = 0; i < communities; ++i) {
    if (page == 0 || file.PrintLine() > 60) header();
    // Takes the last two digits of i, so 7 gives "07" and 123 gives "23".
    const std::string code = std::to_string(i % 100 / 10) + std::to_string(i % 10);
    std::string president = i % 7 == 0 ? "*** pis inexistent ***" : "JOSEP MARIA PUIGDOM\xD4NECH";
    president.resize(30, ' ');
    file.Text(1, CommunityAddress(i), 0).Text(47, president, 0).Text(93, code, 1);
  }
  return file.bytes();
}

}  // namespace zul::testing
