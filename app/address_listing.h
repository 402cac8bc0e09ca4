// AddressListing: the module's report, "LLISTAT D'ADRECES D'HORITZONTAL".
// For every community of the community file, in the alphabetical order of
// the addresses, it prints the address, the president's name (the owner of
// the president's flat) and the last two digits of the community's code,
// 55 communities a page under a six-line header, in as many copies as the
// selection form asked for, each copy with pages numbered from 1.
//
// The order comes from the terminal's sort work file WorkDir + "Mivel",
// emptied and refilled from the community file at every run that has
// copies to print (a run left without a confirmation sorts nothing); the
// pages are written to the print work file and handed to the print program.
//
// Data (offsets from 0):
//   community (file id 511, RootDir + "DADES\FinquesH"): code, 2 packed
//     digits (key 0) at 0; address, 30, at 6; president's flat, 2, at 158.
//   owner (513, RootDir + "DADES\PropietH"): key 0 = code + flat; name,
//     30, at 8.
//   sort record (146, WorkDir + "Mivel"): the address and 50 blanks at 0
//     (key 0); zero bytes at 80; the code and 4 blanks at 160; the file id
//     of the community file, 16-bit little-endian, at 166.
// The installation company's name, first in every header, is key "Nom" of
// section "Empresa" of RootDir + "Nuri.ini".
//
// Guarantees: a community deleted between the sorting and the printing is
// left out; a missing owner prints "*** pis inexistent ***" (translated).
// A listing is whole or it is not handed on: a call of the record layer
// that fails (anything but a record found, a record not there, or the end
// of a walk), or a print work file that could not be written whole, stops
// the listing at once; the user is told in one message which file failed
// and why, the incomplete print work file is removed, the print program
// is not started and the program ends as usual. A listing the user stops
// from the progress window (Esc or Ctrl+C, then "S") ends the same way
// without a message. Result() then says which of these came to pass, for
// the program's exit status. A read that lost the data server waits for it
// to come back (ServerLimits::reconnect_millis), the progress window saying
// so, and the listing goes on where it was; the user may stop it
// meanwhile, as above. Memory stays flat in the number of communities.
//
// Unattended (SetUnattended), nobody is at the terminal: each message is
// told as one line instead of waiting for a key, and the print program
// runs without the terminal, its words kept for the line that tells why it
// failed.
#ifndef ZUL_APP_ADDRESS_LISTING_H_
#define ZUL_APP_ADDRESS_LISTING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/print_work_file.h"
#include "app/progress_window.h"
#include "config/language.h"
#include "config/session.h"
#include "console/console_ui.h"
#include "db/record_access.h"
#include "locale/number_format.h"

namespace zul {

inline constexpr int16_t kCommunityFileId = 511;
inline constexpr int16_t kOwnerFileId = 513;
inline constexpr int16_t kSortFileId = 146;

// The sort records whose communities, then presidents, are looked up
// together: on a server each batch costs two requests, whatever the link,
// so that 10,000 communities take ten across a link of 50 ms.
inline constexpr size_t kListingBatch = 2048;

// Page geometry: a page of 66 lines takes a new header before a community
// line once PrintLine is above 60, so it holds 55 communities.
inline constexpr int16_t kPageLines = 66;
inline constexpr int16_t kLastBodyLine = 60;

// How a listing ended.
enum class ListingResult {
  kHandedOver,     // the print program was started and ended with success
  kNothingToList,  // no community: nothing was printed, and that is no fault
  kStopped,        // the user stopped it: nothing was printed
  kFailed,         // nothing was printed, or the print program failed
};

class AddressListing {
 public:
  // Everything passed in must outlive the object.
  AddressListing(Env& env, const Session& session, ConsoleUi& ui, Translator& translator,
                 NumberFormat& numbers, RecordAccess& records, PrintWorkFile& print);
  AddressListing(const AddressListing&) = delete;
  AddressListing& operator=(const AddressListing&) = delete;

  // The selection form, run by RunAddressListing; it sets the copies
  // through SetCopies. Without one the listing goes on with the copies set.
  void SetSelectionForm(std::function<void()> run_form) { run_form_ = std::move(run_form); }

  // Opens the community, owner and sort work files, the last one made
  // afresh. False when the record layer could not open one and stopped the
  // program (in a program that call does not return): a community or owner
  // file that is missing among them, which is never made empty in its
  // place. A data server that is away meanwhile is waited for as a read
  // waits for it, the progress window saying so; the user may stop then,
  // and the program ends as they chose, without a message.
  bool OpenReportFiles();
  // The selection form, then the listing (ProduceListing).
  void RunAddressListing();
  // Everything after the form: the print work file written from a freshly
  // filled sort work file, one pass per copy, and handed to the print program.
  void ProduceListing();
  // Closes the print work file when open, then every data file.
  void CloseReportFiles();

  // From now on every message goes to `tell` (one line, UTF-8) instead of
  // a box that waits for a key, and the print program gets no terminal.
  void SetUnattended(std::function<void(const std::string&)> tell) { tell_ = std::move(tell); }
  // How the last ProduceListing ended.
  ListingResult Result() const { return result_; }

  int16_t Copies() const { return copies_; }
  void SetCopies(int16_t copies) { copies_ = copies; }

 private:
  // Each answers false once a call of the record layer failed (recorded
  // by Fail): the listing then stops where it is.
  bool EmptySortFile();
  bool FillSortFile();
  bool PrintCopy();
  // Prints the first `count` sort records of batch_.
  bool PrintBatch(size_t count);
  // Reads the batch's communities from `from` to `to` and announces them
  // and their presidents' owners to the record layer, for files that are
  // read ahead.
  void ReadBatch(size_t from, size_t to);
  static bool NamesCommunity(const std::string& sort);
  bool PrintCommunity();
  void PrintHeader();
  bool Fail(int16_t file_id, int16_t status);
  // The user asked to stop: the listing ends as a failed one does, quietly.
  bool Stop();
  // The print program; the message when the listing failed or the file is
  // torn; nothing when the user stopped it.
  void HandOver();

  // The first failed call: of which file, with which status. "Not there"
  // (a community deleted since the sorting, a flat without an owner) is
  // an answer, not a failure.
  struct Failure {
    int16_t file_id = 0;
    int16_t status = 0;
  };

  Env& env_;
  const Session& session_;
  ConsoleUi& ui_;
  Translator& translator_;
  NumberFormat& numbers_;
  RecordAccess& records_;
  PrintWorkFile& print_;
  ProgressWindow progress_;
  std::function<void()> run_form_;

  // The record variables bound to the data files, as long as any record.
  std::string community_;
  std::string owner_;
  std::string sort_;

  // A batch of sort records and, for each one naming a community that was
  // read, the community file's answer (status, and the record read), kept
  // from batch to batch so that its buffers are made once.
  struct Entry {
    std::string sort;
    int16_t status = 0;
    std::string community;
  };
  std::vector<Entry> batch_;
  size_t community_bytes_ = 0;  // of the community record variable a read fills
  std::vector<std::string> keys_;

  std::function<void(const std::string&)> tell_;  // set: unattended
  ListingResult result_ = ListingResult::kFailed;
  Failure failure_;
  bool stopped_ = false;
  bool waited_ = false;  // for the user, since the batch was read
  int16_t copies_ = 0;
  int16_t page_ = 0;
  int64_t communities_ = 0;  // in the community file when the sort began
  int64_t sorted_ = 0;       // communities the sort file took this run
  int64_t walked_ = 0;       // sort records walked over all copies
  std::string company_;
};

}  // namespace zul

#endif  // ZUL_APP_ADDRESS_LISTING_H_
