#include "forms/lookup_list.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "console/key_codes.h"
#include "core/bytes.h"
#include "core/text.h"
#include "forms/form_loop.h"

namespace zul {

namespace {

constexpr int32_t kHeadBytes = 10;
constexpr size_t kMaxLineBytes = 32767;

struct EntryHead {
  int32_t previous = 0;  // 1-based position of the previous entry, 0 = none
  int32_t number = 0;    // record position, or the prepared list's number
  int16_t length = 0;
};

std::string EncodeHead(const EntryHead& head) {
  std::string bytes;
  AppendU32(&bytes, static_cast<uint32_t>(head.previous));
  AppendU32(&bytes, static_cast<uint32_t>(head.number));
  AppendU16(&bytes, static_cast<uint16_t>(head.length));
  return bytes;
}

// One run of a lookup list: the work file, the current entry, the page and
// the data side that produces entries as the user scrolls.
class LookupRun {
 public:
  LookupRun(FormsUi& f, int16_t lookup_number)
      : f_(f),
        ui_(f.ui()),
        lookup_number_(lookup_number),
        lookup_(f.tables().GetLookup(lookup_number)),
        rows_(static_cast<int16_t>(lookup_.window_bottom - lookup_.window_top - 1)),
        width_(static_cast<int16_t>(lookup_.window_right - lookup_.window_left - 1)),
        data_mode_(lookup_.data_file != 0),
        exhausted_(!data_mode_ || f.records() == nullptr) {}

  // Runs the list; the key that ended it and the pick's status come back.
  // The keys that move in the list: Left and Right shift the lines, Up,
  // Down, PgUp and PgDn move the highlight and the page. False for any
  // other key.
  bool MoveByKey(int16_t k);
  // The entry under the highlight, chosen with Enter: its number and line
  // for the form, or the record's position in a data file's list.
  void Choose(int16_t* status);
  void Run(const std::string& path, std::string start_key, std::string end_key, int16_t* key,
           int16_t* status);

 private:
  // Reads the entry at `position` (producing one from the data file when
  // the work file ends there); false when there is none.
  bool ReadEntryAt(int32_t position, EntryHead* head, std::string* line, int32_t* after);
  // Appends entries from the data file until one has a line, the data ends
  // or the user presses Esc.
  bool Produce();
  bool BeyondEndKey();
  // Makes the entry at `position` current; false (nothing changed) when
  // there is none.
  bool MakeCurrent(int32_t position);
  // Moves by n entries; the number actually moved.
  int Move(int n);
  void DrawHeading();
  void DrawPage(int32_t from);
  void PrintLine(int16_t row, std::string_view line);
  int32_t FileEnd() const { return static_cast<int32_t>(size_) + 1; }

  FormsUi& f_;
  ConsoleUi& ui_;
  const int16_t lookup_number_;
  const Lookup& lookup_;
  const int16_t rows_;
  const int16_t width_;
  const bool data_mode_;

  std::unique_ptr<File> file_;
  int64_t size_ = 0;

  EntryHead head_;
  std::string line_;
  int32_t current_ = 0;  // position of the current entry; 0 before any
  int32_t after_ = 1;    // position right after the current entry
  bool at_start_ = true;
  bool at_end_ = false;

  int32_t page_top_ = 1;
  int32_t next_page_ = 0;
  int16_t cursor_row_ = 1;
  int shift_ = 1;
  int widest_ = 0;

  bool started_ = false;
  bool exhausted_;
  std::string start_key_;
  std::string end_key_;
  int32_t last_entry_ = 0;
};

bool LookupRun::BeyondEndKey() {
  if (end_key_.empty()) return false;
  RecordAccess& records = *f_.records();
  const std::string current = records.CurrentKeyCollating(lookup_.data_file);
  const std::string prefix = records.KeyCollatingForm(
      std::string_view(current).substr(0, end_key_.size()), lookup_.data_file);
  return prefix > end_key_;
}

bool LookupRun::Produce() {
  RecordAccess& records = *f_.records();
  const int16_t file_id = lookup_.data_file;
  int16_t status = 0;
  if (!started_) {
    started_ = true;
    records.FindByKeyStatus(file_id, lookup_.key_number, start_key_, 1, &status);
    end_key_ = records.KeyCollatingForm(end_key_, file_id);
    if (status != 0 || BeyondEndKey()) exhausted_ = true;
  }
  bool appended = false;
  while (!exhausted_ && !appended) {
    std::string line(TrimRight(f_.hooks().LookupLine(lookup_number_)));
    if (line.size() > kMaxLineBytes) line.resize(kMaxLineBytes);
    if (!line.empty()) {
      EntryHead head;
      head.previous = last_entry_;
      head.number = records.RecordPosition(file_id, 0);
      head.length = static_cast<int16_t>(line.size());
      const int32_t position = FileEnd();
      if (!file_->WriteAt(size_, EncodeHead(head) + line)) {
        exhausted_ = true;  // a work file that cannot grow ends the list
        break;
      }
      size_ += kHeadBytes + static_cast<int64_t>(line.size());
      last_entry_ = position;
      appended = true;
    }
    records.SkipRecords(file_id, 1, &status);
    if (status != 0 || BeyondEndKey()) {
      exhausted_ = true;
      break;
    }
    // Esc typed while records are read abandons the reading; what was
    // listed stays. Any other input is dropped.
    const std::string input = f_.console().ReadInput();
    if (KeyCodeOf(input) == kKeyEsc) exhausted_ = true;
  }
  return appended;
}

bool LookupRun::ReadEntryAt(int32_t position, EntryHead* head, std::string* line, int32_t* after) {
  if (position < 1) return false;
  if (position >= FileEnd() && (exhausted_ || !Produce())) return false;
  if (position >= FileEnd()) return false;
  // Every number read from the file is checked: a damaged or hostile work
  // file ends the list where it stops making sense.
  char bytes[kHeadBytes];
  if (position - 1 + kHeadBytes > size_ ||
      file_->ReadAt(position - 1, bytes, kHeadBytes) != kHeadBytes) {
    exhausted_ = true;
    return false;
  }
  std::string_view view(bytes, kHeadBytes);
  uint32_t previous = 0;
  uint32_t number = 0;
  ReadU32(view, 0, &previous);
  ReadU32(view, 4, &number);
  ReadI16(view, 8, &head->length);
  head->previous = static_cast<int32_t>(previous);
  head->number = static_cast<int32_t>(number);
  const int64_t end = static_cast<int64_t>(position) - 1 + kHeadBytes + head->length;
  if (head->length < 0 || end > size_) {
    exhausted_ = true;
    return false;
  }
  // Going back must always go towards the start, so a previous-entry
  // position that does not lie before this entry is taken as none.
  if (head->previous < 0 || head->previous >= position) head->previous = 0;
  line->assign(static_cast<size_t>(head->length), ' ');
  if (head->length > 0 &&
      file_->ReadAt(position - 1 + kHeadBytes, line->data(), line->size()) != head->length) {
    exhausted_ = true;
    return false;
  }
  *after = static_cast<int32_t>(end + 1);
  return true;
}

bool LookupRun::MakeCurrent(int32_t position) {
  EntryHead head;
  std::string line;
  int32_t after = 0;
  if (!ReadEntryAt(position, &head, &line, &after)) {
    at_end_ = true;
    return false;
  }
  head_ = head;
  line_ = std::move(line);
  current_ = position;
  after_ = after;
  at_start_ = head_.previous == 0;
  // The last entry when the file ends after it and nothing more can come.
  if (after_ >= FileEnd() && !exhausted_) Produce();
  at_end_ = after_ >= FileEnd() && exhausted_;
  return true;
}

int LookupRun::Move(int n) {
  int moved = 0;
  if (n < 0) {
    for (int i = 0; i < -n && current_ != 0 && !at_start_; ++i) {
      if (!MakeCurrent(head_.previous)) break;
      ++moved;
    }
  } else {
    for (int i = 0; i < n && !at_end_; ++i) {
      if (!MakeCurrent(current_ == 0 ? 1 : after_)) break;
      ++moved;
    }
  }
  return moved;
}

void LookupRun::PrintLine(int16_t row, std::string_view line) {
  ui_.WindowLocate(row, 1);
  std::string_view shown;
  if (static_cast<size_t>(shift_ - 1) < line.size()) shown = line.substr(shift_ - 1, width_);
  f_.console().Write(FitText(shown, static_cast<size_t>(width_)));
}

void LookupRun::DrawHeading() {
  ui_.SetTextStyle("+n");
  ui_.WindowLocate(0, 0);
  std::string heading;
  heading += shift_ == 1 ? '\xC9' : '\x11';  // ╔ or ◄
  const std::string& header = lookup_.header;
  for (int i = shift_; i < shift_ + width_; ++i) {
    const char c = static_cast<size_t>(i) <= header.size() ? header[i - 1] : ' ';
    heading += c == ' ' ? '\xCD' : (c == '_' ? ' ' : c);  // ═ for a blank
  }
  const bool more = shift_ <= widest_ || header.size() > static_cast<size_t>(shift_ + width_ - 1);
  heading += more ? '\x10' : '\xBB';  // ► or ╗
  f_.console().Write(heading);
  ui_.SetTextStyle("-");
}

void LookupRun::DrawPage(int32_t from) {
  const int32_t keep = current_;
  page_top_ = from;
  next_page_ = 0;
  std::vector<int32_t> shown;
  int32_t position = from;
  int16_t row = 1;
  for (; row <= rows_; ++row) {
    EntryHead head;
    std::string line;
    int32_t after = 0;
    if (!ReadEntryAt(position, &head, &line, &after)) break;
    PrintLine(row, line);
    widest_ = std::max(widest_, static_cast<int>(line.size()) - width_);
    shown.push_back(position);
    position = after;
    if (after >= FileEnd() && !exhausted_) Produce();
    if (after >= FileEnd() && exhausted_) {
      ++row;
      break;
    }
  }
  if (row > rows_ && position < FileEnd()) next_page_ = position;
  if (row > rows_ && position >= FileEnd() && !exhausted_) next_page_ = position;
  for (; row <= rows_; ++row) PrintLine(row, "");
  // The current entry stays current and the highlight goes to its row.
  if (keep != 0) MakeCurrent(keep);
  const auto it = std::find(shown.begin(), shown.end(), current_);
  if (it != shown.end()) {
    cursor_row_ = static_cast<int16_t>(it - shown.begin() + 1);
  } else {
    cursor_row_ = static_cast<int16_t>(std::max<size_t>(1, shown.size()));
  }
}

bool LookupRun::MoveByKey(int16_t k) {
  if (k == kKeyLeft) {
    if (shift_ > 1) {
      shift_ -= 8;
      DrawPage(page_top_);
      DrawHeading();
    }
  } else if (k == kKeyRight) {
    if (shift_ <= widest_) {
      shift_ += 8;
      DrawPage(page_top_);
      DrawHeading();
    }
  } else if (k == kKeyUp) {
    if (!at_start_ && Move(-1) == 1) {
      if (cursor_row_ > 1) {
        --cursor_row_;
      } else {
        DrawPage(current_);
      }
    }
  } else if (k == kKeyDown) {
    if (!at_end_ && Move(1) == 1) {
      if (cursor_row_ < rows_) {
        ++cursor_row_;
      } else {
        // Scroll by one line: the page starts at its second entry.
        EntryHead head;
        std::string line;
        int32_t second = 0;
        if (ReadEntryAt(page_top_, &head, &line, &second)) DrawPage(second);
      }
    }
  } else if (k == kKeyPgDn) {
    if (next_page_ > 0) {
      Move(rows_);
      DrawPage(next_page_);
    }
  } else if (k == kKeyPgUp) {
    if (page_top_ > 1) {
      Move(-rows_);
      int32_t top = page_top_;
      for (int i = 0; i < rows_; ++i) {
        EntryHead head;
        std::string line;
        int32_t after = 0;
        if (!ReadEntryAt(top, &head, &line, &after) || head.previous == 0) break;
        top = head.previous;
      }
      DrawPage(top);
    }
  } else {
    return false;
  }
  return true;
}

void LookupRun::Choose(int16_t* status) {
  if (!data_mode_) {
    f_.chosen_number = head_.number;
    f_.chosen_text = line_;
    *status = 0;
  } else if (head_.number != 0 && f_.records() != nullptr) {
    *status = static_cast<int16_t>(f_.records()->RecordPosition(lookup_.data_file, head_.number));
  }
}

void LookupRun::Run(const std::string& path, std::string start_key, std::string end_key,
                    int16_t* key, int16_t* status) {
  Env& env = ui_.env();
  start_key_ = std::move(start_key);
  end_key_ = std::move(end_key);
  if (data_mode_) {
    env.Delete(path);
    env.Open(path, OpenMode::kWrite);
  }
  file_ = env.Open(path, OpenMode::kReadWrite);
  if (file_ == nullptr) {
    // Without a work file nothing can be listed: the list shows empty.
    exhausted_ = true;
    size_ = 0;
  } else {
    size_ = std::max<int64_t>(0, file_->Size());
  }
  *status = -1;

  if (file_ != nullptr) MakeCurrent(1);
  // The page first: the heading's arrow tells whether lines go on to the
  // right, which only drawing them shows.
  DrawPage(1);
  DrawHeading();

  while (true) {
    ui_.SetTextStyle("u");
    PrintLine(cursor_row_, line_);
    // The focus is the highlighted row: the cursor waits at its start.
    ui_.WindowLocate(cursor_row_, 1);
    // The user may take minutes: the reads give back the snapshot they
    // share, so that other programs' writes are not held up meanwhile.
    if (f_.records() != nullptr) f_.records()->EndReads();
    const int16_t k = f_.keys().WaitKey();
    ui_.SetTextStyle("h");
    PrintLine(cursor_row_, line_);
    *key = k;
    if (MoveByKey(k)) continue;
    if (k == kKeyEnter) Choose(status);
    break;
  }
  file_.reset();
  env.Delete(path);
}

}  // namespace

std::string BrowseFilePath(const Session& session) { return session.WorkDir() + "Browse.tmp"; }

void RunLookup(FormsUi& f, int16_t lookup, int16_t* status) {
  FormTables& tables = f.tables();
  *status = -1;
  if (lookup < 1 || lookup > tables.LookupCount()) return;
  const Lookup& definition = tables.GetLookup(lookup);
  if (definition.filter_form != 0) {
    int16_t form = definition.filter_form;
    int16_t key = 0;
    RunForm(f, &form, 0, 0, &key);
    if (key == kKeyEsc) return;
  }
  std::string start_key;
  std::string end_key;
  *status = f.hooks().LookupStarting(lookup, &start_key, &end_key);
  if (*status != 0) return;

  RecordAccess* records = f.records();
  const bool data_mode = definition.data_file != 0 && records != nullptr;
  int16_t lock_status = 0;
  if (data_mode) records->SetLockMode(definition.data_file, "+d", &lock_status);

  ConsoleUi& ui = f.ui();
  ui.SetTextStyle("+n");
  ui.PushWindow(definition.window_top, definition.window_left, definition.window_bottom,
                definition.window_right);
  ui.DrawFrame(2);
  ui.SetTextStyle("h");
  f.key_table().SetKeyTable("+ea", "d,1b,4800,5000,4900,5100,4b00,4d00");
  if (definition.next_lookup != 0) f.key_table().SetKeyTable("a", "3e00");

  int16_t key = 0;
  LookupRun run(f, lookup);
  run.Run(BrowseFilePath(ui.session()), std::move(start_key), std::move(end_key), &key, status);

  // The nested list opens above this one before this one's window goes.
  if (key == kKeyF4 && definition.next_lookup != 0) {
    RunLookup(f, definition.next_lookup, status);
    if (*status == 0) {
      int16_t nested = definition.next_lookup;
      int16_t form = 0;
      int16_t field = 0;
      f.hooks().LookupChosen(&nested, &form, &field);
    }
  }
  f.key_table().SetKeyTable("-", "");
  ui.PopWindow();
  ui.SetTextStyle("-");
  if (data_mode) records->SetLockMode(definition.data_file, "-", &lock_status);
}

}  // namespace zul
