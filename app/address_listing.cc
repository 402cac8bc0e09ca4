#include "app/address_listing.h"

#include <algorithm>

#include "app/console_record_ui.h"
#include "app/listing_texts.h"
#include "config/company_name.h"
#include "config/settings.h"
#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/bytes.h"
#include "core/cp850.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "db/messages.h"
#include "locale/text_utils.h"

namespace zul {
namespace {

// Fields of the records (offset, length).
constexpr size_t kCodeAt = 0, kCodeBytes = 2;
constexpr size_t kAddressAt = 6, kAddressBytes = 30;
constexpr size_t kFlatAt = 158, kFlatBytes = 2;
constexpr size_t kOwnerNameAt = 8, kOwnerNameBytes = 30;
constexpr size_t kSortTextBytes = 80;
constexpr size_t kSortKeyAt = 160, kSortKeyBytes = 6;
constexpr size_t kSortFileIdAt = 166;
constexpr size_t kSortRecordBytes = 168;

// Report columns.
constexpr int16_t kAddressColumn = 1, kPresidentColumn = 47, kPageColumn = 85, kCodeColumn = 93;
constexpr int16_t kRuleWidth = 95;
constexpr int16_t kTitleWidth = 96;

std::string_view Field(const std::string& record, size_t at, size_t length) {
  return std::string_view(record).substr(at, length);
}

}  // namespace

AddressListing::AddressListing(Env& env, const Session& session, ConsoleUi& ui,
                               Translator& translator, NumberFormat& numbers, RecordAccess& records,
                               PrintWorkFile& print)
    : env_(env),
      session_(session),
      ui_(ui),
      translator_(translator),
      numbers_(numbers),
      records_(records),
      print_(print),
      progress_(ui),
      community_(kDataBufferBytes, '\0'),
      owner_(kDataBufferBytes, '\0'),
      sort_(kDataBufferBytes, '\0') {}

bool AddressListing::OpenReportFiles() {
  // A data server away while its files are opened (a restart, a failover)
  // is waited for as during the listing, the progress window saying so;
  // the user may stop meanwhile.
  progress_.SetStopQuestion(ChooseText(kStopQuestionText, session_.LanguageCode()));
  progress_.Start();
  records_.SetServerWait([this](int64_t) {
    return progress_.Wait(ChooseText(kWaitingForServerText, session_.LanguageCode()));
  });
  struct Done {
    AddressListing& listing;
    ~Done() {
      listing.records_.SetServerWait(nullptr);
      listing.progress_.Close();
    }
  } done{*this};
  int16_t status = 0;
  records_.OpenDataFile(kCommunityFileId, session_.RootDir() + "DADES\\FinquesH", community_,
                        &status);
  if (status != 0) return false;
  records_.OpenDataFile(kOwnerFileId, session_.RootDir() + "DADES\\PropietH", owner_, &status);
  if (status != 0) return false;
  // No sort work file of an earlier run survives: the record layer creates
  // a fresh one. (Should the deletion fail, the listing empties the old one.)
  // One another session of this terminal folder has open is its own, in use.
  if (records_.StopIfWorkFileInUse(session_.WorkDir() + "Mivel")) return false;
  const std::string sort_file = session_.WorkDir() + "Mivel.dat";
  env_.Open(sort_file, OpenMode::kReadWrite).reset();
  env_.Delete(sort_file);
  records_.OpenDataFile(kSortFileId, session_.WorkDir() + "Mivel", sort_, &status);
  return status == 0;
}

void AddressListing::RunAddressListing() {
  ui_.SetTextStyle("n");
  ui_.console().Clear();
  // Whichever way the form ends, the listing goes on.
  if (run_form_) run_form_();
  ProduceListing();
}

void AddressListing::ProduceListing() {
  company_ = ReadSetting(env_, session_.RootDir() + "Nuri.ini", "Empresa", "Nom");
  failure_ = Failure{};
  stopped_ = false;
  sorted_ = 0;
  progress_.SetStopQuestion(ChooseText(kStopQuestionText, session_.LanguageCode()));
  // The user may ponder the question: nothing read is held over it, and
  // what was read before it is read again after.
  progress_.SetBeforeQuestion([this] {
    records_.EndReads();
    waited_ = true;
  });
  print_.PrintOpen(session_.OutputDevice());
  if (copies_ <= 0) {
    // Left without a confirmed listing: nothing will be printed, so nothing
    // is sorted and no window shows. The print program still gets its file
    // of no pages and says there is nothing to print.
    print_.PrintClose();
    HandOver();
    return;
  }
  // A failed call is told here, once, for the listing it spoils.
  records_.SetCallerTellsFailures(true);
  // A read that lost the data server waits for it to come back, and says
  // so; the user may stop the listing meanwhile. What was read ahead
  // before the wait is read again after it.
  records_.SetServerWait([this](int64_t) {
    waited_ = true;
    return progress_.Wait(ChooseText(kWaitingForServerText, session_.LanguageCode()));
  });
  progress_.Start();
  if (EmptySortFile() && FillSortFile() && sorted_ > 0) {
    progress_.Stage(ChooseText(kWritingPagesText, session_.LanguageCode()),
                    communities_ * std::max<int16_t>(copies_, 0));
    walked_ = 0;
    for (int16_t copy = 1; copy <= copies_ && PrintCopy(); ++copy) {
    }
  }
  records_.SetCallerTellsFailures(false);
  records_.SetServerWait(nullptr);
  progress_.Close();
  print_.PrintClose();
  HandOver();
}

void AddressListing::CloseReportFiles() {
  print_.PrintClose();
  int16_t status = 0;
  records_.CloseAllDataFiles(&status);
}

bool AddressListing::Fail(int16_t file_id, int16_t status) {
  // A read the user gave up while it waited for the data server: a stop.
  if (progress_.StopRequested()) return Stop();
  failure_ = Failure{file_id, status};
  return false;
}

bool AddressListing::Stop() {
  stopped_ = true;
  return false;
}

bool AddressListing::EmptySortFile() {
  int16_t status = 0;
  records_.SetKeyRange(kSortFileId, 0, "", "", &status);
  if (status != 0) return Fail(kSortFileId, status);
  for (;;) {
    status = records_.ReadNextInRange(kSortFileId);
    if (status == db::kEndOfRange) return true;
    if (status != 0) return Fail(kSortFileId, status);
    records_.DeleteRecord(kSortFileId, &status);
    if (status != 0) return Fail(kSortFileId, status);
  }
}

bool AddressListing::FillSortFile() {
  communities_ = std::max<int64_t>(records_.RecordCount(kCommunityFileId), 0);
  progress_.Stage(ChooseText(kSortingText, session_.LanguageCode()), communities_);
  int16_t status = 0;
  int64_t done = 0;
  records_.SetKeyRange(kCommunityFileId, 0, "", "", &status);
  if (status != 0) return Fail(kCommunityFileId, status);
  for (;;) {
    status = records_.ReadNextInRange(kCommunityFileId);
    if (status == db::kEndOfRange) return true;
    if (status != 0) return Fail(kCommunityFileId, status);
    // The sort text, the community's key in its file and that file's id;
    // bytes 80 to 159 are zeros whatever the last read left there.
    std::fill_n(sort_.begin(), kSortRecordBytes, '\0');
    std::string text = FitText(Field(community_, kAddressAt, kAddressBytes), kSortTextBytes);
    std::copy(text.begin(), text.end(), sort_.begin());
    const std::string key = FitText(Field(community_, kCodeAt, kCodeBytes), kSortKeyBytes);
    std::copy(key.begin(), key.end(), sort_.begin() + kSortKeyAt);
    sort_[kSortFileIdAt] = static_cast<char>(kCommunityFileId & 0xFF);
    sort_[kSortFileIdAt + 1] = static_cast<char>(kCommunityFileId >> 8);
    // A community the sort file cannot take (a full disk, a damaged work
    // file) would be missing from the pages: the listing stops instead.
    records_.InsertRecord(kSortFileId, &status);
    if (status != 0) return Fail(kSortFileId, status);
    sorted_ = ++done;
    progress_.Advance(done);
    if (progress_.StopRequested()) return Stop();
  }
}

bool AddressListing::PrintCopy() {
  page_ = 0;
  int16_t status = 0;
  records_.SetKeyRange(kSortFileId, 0, "", "", &status);
  if (status != 0) return Fail(kSortFileId, status);
  if (batch_.size() < kListingBatch) batch_.resize(kListingBatch);
  // A read writes the record's length into the record variable, no more:
  // that is all of it a batch keeps.
  int16_t key_length = 0, record_length = 0;
  records_.GetKeyInfo(kCommunityFileId, 0, &key_length, &record_length);
  community_bytes_ = std::min<size_t>(std::max<int16_t>(record_length, 0), community_.size());
  for (;;) {
    size_t count = 0;
    while (count < kListingBatch && (status = records_.ReadNextInRange(kSortFileId)) == 0) {
      batch_[count++].sort.assign(sort_, 0, kSortRecordBytes);
    }
    // The records walked are printed before the walk's failure is told: a
    // failure among them came first.
    if (!PrintBatch(count)) return false;
    if (status == db::kEndOfRange) return true;
    if (status != 0) return Fail(kSortFileId, status);
  }
}

// Only this module fills the sort file, always from the community file. A
// record naming any other file (the remains of a sort file the listing
// could neither delete nor empty) is passed over: looking it up could move
// the very walk the listing is making.
bool AddressListing::NamesCommunity(const std::string& sort) {
  int16_t file_id = 0;
  return ReadI16(sort, kSortFileIdAt, &file_id) && file_id == kCommunityFileId;
}

bool AddressListing::PrintBatch(size_t count) {
  // Local files answer each read at once: the communities are read as
  // they are printed, each once.
  const bool ahead = records_.ReadsAhead(kCommunityFileId) || records_.ReadsAhead(kOwnerFileId);
  // A community is printed as read ahead while the owners' read-ahead is
  // fresh: then it is no older than a community read just before its
  // owner always was. Once it is not (the machine held the listing back),
  // the communities from there on are read again together, as many as the
  // listing used while the last ones were fresh; after the user's answer to
  // the stop question, all that is left.
  size_t read_from = 0, read_to = 0;
  int64_t fresh_until = 0;
  for (size_t i = 0; i < count; ++i) {
    progress_.Advance(++walked_);
    if (progress_.StopRequested()) return Stop();
    Entry& entry = batch_[i];
    if (!NamesCommunity(entry.sort)) continue;
    if (!ahead) {
      entry.status =
          records_.FindByKey(kCommunityFileId, 0, Field(entry.sort, kSortKeyAt, kSortKeyBytes), 0);
    } else {
      const bool beyond = i >= read_to;
      if (beyond || waited_ || env_.MonotonicMillis() >= fresh_until) {
        const size_t asked = read_to - read_from;
        const size_t n =
            read_to == 0 || waited_
                ? count - i
                : rm::PacedBatch(asked, beyond ? asked : i - read_from, !beyond, count);
        waited_ = false;
        read_from = i;
        read_to = std::min(count, i + n);
        ReadBatch(read_from, read_to);
        fresh_until = env_.MonotonicMillis() + rm::kReadAheadMillis;
      }
      if (entry.status == 0) {
        std::copy(entry.community.begin(), entry.community.end(), community_.begin());
      }
    }
    if (entry.status == rm::kKeyNotFound) continue;
    if (entry.status != 0) return Fail(kCommunityFileId, entry.status);
    if (!PrintCommunity()) return false;
  }
  return true;
}

void AddressListing::ReadBatch(size_t from, size_t to) {
  // The communities, then their presidents' owners, are each announced to
  // the record layer before they are read: on a server each batch is one
  // request instead of one a record. Nothing else changes: the reads answer
  // as they would, in the order they always came.
  keys_.clear();
  for (size_t i = from; i < to; ++i) {
    if (NamesCommunity(batch_[i].sort)) {
      keys_.emplace_back(Field(batch_[i].sort, kSortKeyAt, kSortKeyBytes));
    }
  }
  // A read-ahead that fails leaves each read to answer for itself.
  records_.ReadAhead(kCommunityFileId, 0, keys_);
  keys_.clear();
  for (size_t i = from; i < to; ++i) {
    Entry& entry = batch_[i];
    if (!NamesCommunity(entry.sort)) continue;
    // A community deleted since the sorting is left out without a word; a
    // read that failed is no answer about it: the listing stops there.
    entry.status =
        records_.FindByKey(kCommunityFileId, 0, Field(entry.sort, kSortKeyAt, kSortKeyBytes), 0);
    if (entry.status == rm::kKeyNotFound) continue;
    if (entry.status != 0) break;
    entry.community.assign(community_, 0, community_bytes_);
    keys_.push_back(std::string(Field(community_, kCodeAt, kCodeBytes)) +
                    std::string(Field(community_, kFlatAt, kFlatBytes)));
  }
  records_.ReadAhead(kOwnerFileId, 0, keys_);
}

bool AddressListing::PrintCommunity() {
  if (page_ == 0) PrintHeader();
  if (print_.PrintLine() > kLastBodyLine) PrintHeader();

  std::string owner_key(Field(community_, kCodeAt, kCodeBytes));
  owner_key += Field(community_, kFlatAt, kFlatBytes);
  int16_t status = 0;
  records_.FindByKeyStatus(kOwnerFileId, 0, owner_key, 0, &status);
  if (status != 0 && status != rm::kKeyNotFound) return Fail(kOwnerFileId, status);
  if (status != 0) {
    // Nobody owns the president's flat: the text stands in the name's place.
    // (A failed read leaves the owner record as it was, so placing the text
    // after the read prints what placing it before would, and a community
    // with a president costs no translation.)
    const std::string missing =
        FitText(translator_.Translate("*** pis inexistent ***"), kOwnerNameBytes);
    std::copy(missing.begin(), missing.end(), owner_.begin() + kOwnerNameAt);
  }

  print_.PrintText(kAddressColumn, Field(community_, kAddressAt, kAddressBytes), 0);
  print_.PrintText(kPresidentColumn, Field(owner_, kOwnerNameAt, kOwnerNameBytes), 0);
  const std::string code = UnpackDigits(Field(community_, kCodeAt, kCodeBytes));
  print_.PrintText(kCodeColumn, std::string_view(code).substr(2, 2), 1);
  return true;
}

void AddressListing::PrintHeader() {
  ++page_;
  print_.PrintPage(kPageLines);
  print_.PrintControl("@e");
  print_.PrintText(kAddressColumn, std::string_view(company_).substr(0, kCompanyNameWidth), 0);
  print_.PrintJustify("D");
  print_.PrintText(kPageColumn,
                   translator_.Translate("P\xB7GINA ") + numbers_.FormatNumber("ZZZ9", page_), 2);
  const std::string title = translator_.Translate("LLISTAT D'ADRECES D'HORITZONTAL");
  print_.PrintText(CentreOffset(title, kTitleWidth), title, 2);
  print_.PrintText(kAddressColumn,
                   translator_.Translate("ADRE\x80"
                                         "A"),
                   0);
  print_.PrintText(kPresidentColumn, translator_.Translate("PRESIDENT"), 0);
  print_.PrintText(kCodeColumn, translator_.Translate("COD"), 1);
  print_.PrintText(kAddressColumn, std::string(kRuleWidth, '-'), 1);
}

void AddressListing::HandOver() {
  // The wait that follows may be long: the data files' reads let go first.
  records_.EndReads();
  if (stopped_) {
    // The user stopped the listing and knows it: the pages written so far
    // are removed without a word, and nothing is printed.
    print_.Discard();
    result_ = ListingResult::kStopped;
    return;
  }
  std::string message;
  bool fault = true;
  if (failure_.file_id != 0) {
    // Pages that miss communities, or show a president as missing because
    // the owner file could not be read, must not pass for the listing.
    message = std::string(ChooseText(kListingStoppedText, session_.LanguageCode())) +
              AccessMessage(session_.LanguageCode(), records_.FileName(failure_.file_id),
                            failure_.status);
    const std::string_view reason = StatusReason(session_.LanguageCode(), failure_.status);
    if (!reason.empty()) message += ": " + std::string(reason);
  } else if (print_.Failed()) {
    message =
        std::string(ChooseText(kPrintFileFailedText, session_.LanguageCode())) + print_.Path();
  } else if (copies_ > 0 && sorted_ == 0) {
    // Nothing to list is no fault: told without a beep.
    message = ChooseText(kNoCommunitiesText, session_.LanguageCode());
    fault = false;
  } else {
    std::string why;
    const bool printed =
        tell_ ? print_.RunPrintProgramUnattended(&why) : print_.RunPrintProgram(ui_);
    if (!printed && tell_) tell_(why);
    result_ = printed ? ListingResult::kHandedOver : ListingResult::kFailed;
    return;
  }
  result_ = fault ? ListingResult::kFailed : ListingResult::kNothingToList;
  // Nothing is printed; the user is told why, and the program ends as
  // usual. The incomplete print work file is removed, so that nobody can
  // print it by mistake.
  print_.Discard();
  if (tell_) {
    tell_(Cp850ToUtf8(OneLine(message)));
    return;
  }
  ShowMessage(ui_, 12, message);
  if (fault) ui_.console().Beep();
  DiscardTypeAhead(ui_.console());
  WaitForKey(ui_.console());
  ui_.PopWindow();
}

}  // namespace zul
