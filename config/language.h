// Translator: turns the module's Catalan texts into the session's language
// through the module's language file, RootDir + "LOCALE\" + module + ".LNG".
//
// The file is a sequence of entries of four fields, in this order: the
// Catalan text (the lookup key), then its Galician, Occitan and Spanish
// texts. Fields are separated by a comma or a line end (CR LF); the usual
// layout is one field per line. Reading rules:
//   - spaces before a field are skipped;
//   - a field that begins with a double quote runs to the next double quote,
//     across commas and line ends; after it spaces, tabs and line feeds are
//     skipped and one comma or one line end is consumed;
//   - any other field runs to the next comma or CR (consumed with the LF that
//     follows it); tabs and line feeds inside it are dropped, trailing
//     spaces are kept;
//   - a Ctrl-Z (byte 26) ends the file; a lone first field at the end of the
//     file is ignored; fields missing at the end of a cut entry are empty.
// The first entry whose Catalan text equals the text byte for byte wins; a
// text without an entry comes back unchanged. A file saved as UTF-8 by an
// editor (config/file_encoding.h) is read as the same entries in code page
// 850; a character code page 850 cannot hold reads as "?".
//
// Guarantees: in a session whose language code is exactly "CAT" no file is
// touched. For any other code (blank and unknown ones included) the file is
// created empty when missing, and a file that cannot be read behaves as an
// empty one. The results are those of reading the file anew at every call:
// what is kept of the file is checked against its stamp (device, inode,
// size, modification time) at every call, so a file replaced or rewritten
// while the program runs is honoured at the next call.
//
// Cost (LanguageCache::kKeep): the file is read whole once per stamp.
//   - A file of at most kMaxCachedLanguageFileBytes is kept in memory, texts
//     and all: a translation is one table look-up. The limit is low because
//     keeping a text costs some 170 bytes of bookkeeping besides its bytes,
//     so a file of tiny entries takes many times its size.
//   - A larger file is indexed instead: for each entry, a 64-bit hash of its
//     Catalan text and the offset where the entry begins (16 bytes an entry,
//     whatever its texts hold), sorted by hash. A translation finds its
//     text's hash there and reads back only the entries that have it, in
//     file order, each with one positioned read of a few hundred bytes,
//     parsed by the same field reader as a scan; the Catalan text read back
//     is compared byte for byte, so two texts that share a hash cost one
//     more read, never a wrong answer, and the first entry still wins.
//   - The index holds at most kMaxIndexedLanguageEntries entries (32 MiB, up
//     to twice that while it grows), far more than any module has. The
//     entries after them are left out, and a text that the index does not
//     find is looked for by scanning that rest of the file, once per text:
//     its answer is remembered until the file changes. Answers stay exact.
//   - No field is held whole while the file is scanned or indexed, so one
//     giant field, NULs or a file without line ends cannot make memory grow;
//     the one text ever held is the translation returned.
// kIndex always indexes (tests compare it with kNone); kNone reads the file
// anew at every call.
#ifndef ZUL_CONFIG_LANGUAGE_H_
#define ZUL_CONFIG_LANGUAGE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/session.h"
#include "platform/os/env.h"

namespace zul {

class Utf8Checker;

// Language files up to this size are kept in memory; larger ones are indexed.
inline constexpr int64_t kMaxCachedLanguageFileBytes = 1024 * 1024;
// The most entries the index of one language file holds.
inline constexpr size_t kMaxIndexedLanguageEntries = 2 * 1024 * 1024;

// How far the index goes. Tests lower both, to reach the entries left out
// of the index and texts that share a hash.
struct LanguageIndexLimits {
  size_t max_entries = kMaxIndexedLanguageEntries;
  int hash_bits = 64;  // 1 to 64
};

enum class LanguageCache {
  kKeep,   // small files kept in memory, larger ones indexed
  kIndex,  // every file indexed
  kNone,   // the file read anew at every call
};

// The module's language file: RootDir + "LOCALE\" + ModuleName + ".LNG".
std::string LanguageFilePath(const Session& session);

class Translator {
 public:
  // `env` and `session` must outlive the translator. The module's name is
  // taken from the session at the first translation and kept.
  Translator(Env& env, const Session& session, LanguageCache cache = LanguageCache::kKeep,
             LanguageIndexLimits limits = {})
      : env_(env), session_(session), cache_mode_(cache), limits_(limits) {}
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  // The text in the session's language.
  std::string Translate(std::string_view text);

 private:
  // The Galician, Occitan and Spanish texts of one entry.
  using Translations = std::array<std::string, 3>;

  // An indexed entry: the hash of its Catalan text, where it begins.
  struct IndexEntry {
    uint64_t hash;
    int64_t offset;
  };

  enum class Kept { kNothing, kWhole, kIndex };
  enum class Found { kYes, kNo, kReadError };

  // The language file's stamp, after creating the file when it is missing;
  // false when it cannot be examined.
  bool StampCreating(FileStamp* stamp);
  // Makes what is kept describe the file of `stamp`; false when it cannot.
  bool Refresh(const FileStamp& stamp);
  // Both read the file once, telling its encoding through `checker` as
  // they go; entries begin at begin_.
  bool LoadWhole(File& file, int64_t size, Utf8Checker* checker);
  bool BuildIndex(File& file, int64_t size, Utf8Checker* checker);
  void Forget();
  // Looks the text's translation in language `field` up through the index.
  Found LookUp(std::string_view text, int field, std::string* translation);
  // The part of a text's hash that the index keeps.
  uint64_t IndexHash(uint64_t hash) const;
  // Reads the first `size` bytes of the file anew for the text's entry.
  std::string ScanFile(std::string_view text, int field, int64_t size);
  // Where the entries of a file of `size` bytes begin: past a UTF-8 byte
  // order mark, which `checker` is then given.
  static int64_t EntriesBegin(File& file, int64_t size, Utf8Checker* checker);
  // Whether the first `size` bytes of the file, up to a Ctrl-Z, were saved
  // as UTF-8 (config/file_encoding.h); `*begin` is where its entries begin.
  static bool IsUtf8File(File& file, int64_t size, int64_t* begin);

  Env& env_;
  const Session& session_;
  const LanguageCache cache_mode_;
  const LanguageIndexLimits limits_;
  bool named_ = false;
  std::string path_;  // the language file, fixed at the first call

  // Lets the cache be searched with a string_view, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  Kept kept_ = Kept::kNothing;
  FileStamp kept_stamp_;
  // The kept file was saved as UTF-8: what is kept in memory is converted
  // to code page 850, what is indexed stays in UTF-8. Its entries begin at
  // begin_, past a byte order mark.
  bool utf8_ = false;
  int64_t begin_ = 0;
  std::unordered_map<std::string, Translations, TextHash, std::equal_to<>> cache_;
  // The index: sorted by hash, entries of one hash in file order; the file
  // it was built from stays open for reading entries back.
  std::vector<IndexEntry> index_;
  int64_t unindexed_from_ = -1;  // where the entries left out begin; -1 when none are
  std::unique_ptr<File> indexed_file_;
  // What a scan of the entries left out of the index answered, by text
  // (and language field): each text costs that scan once per version of
  // the file. A program translates a few dozen texts; past
  // kMaxRememberedBeyondIndex more, they are scanned for anew.
  static constexpr size_t kMaxRememberedBeyondIndex = 256;
  std::unordered_map<std::string, std::optional<std::string>> beyond_index_;
};

}  // namespace zul

#endif  // ZUL_CONFIG_LANGUAGE_H_
