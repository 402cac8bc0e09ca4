/*
 * Reads a description's settings file section by section into a DataDescription, then turns one
 * field's record bytes into CSV text and back. The order of the sections matters: [Fitxer] fixes
 * the record length that field positions are checked against, fields come before the keys that
 * name them, and the keys decide whether [Ordenacio] is read at all. Once the sections are read,
 * the layout is encoded and parsed again as a final check. FieldText reads a field, StoreField
 * checks and writes one, PadWithZeros puts back lost leading zeros before a store, and
 * StoreDefault fills fields a CSV row leaves out.
 */
#include "tools/zuldb/data_description.h"

#include <algorithm>
#include <charconv>

#include "config/settings.h"
#include "core/bytes.h"
#include "core/cp850.h"
#include "core/packed_digits.h"
#include "core/text.h"

namespace zul {
namespace {

// Accented letters and the base letter they sort with, as code points.
struct Folding {
  // A Unicode code point, turned into its code page 850 byte by CatalanCollatingTable; `base` is
  // the capital ASCII letter it sorts with.
  char32_t letter;
  char base;
};
// Small and capital forms are both listed, so each folds to the same capital base letter.
constexpr Folding kFoldings[] = {
    {0xE0, 'A'}, {0xE1, 'A'}, {0xE2, 'A'}, {0xE4, 'A'}, {0xE3, 'A'}, {0xE5, 'A'}, {0xC0, 'A'},
    {0xC1, 'A'}, {0xC2, 'A'}, {0xC4, 'A'}, {0xC3, 'A'}, {0xC5, 'A'}, {0xE8, 'E'}, {0xE9, 'E'},
    {0xEA, 'E'}, {0xEB, 'E'}, {0xC8, 'E'}, {0xC9, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xEC, 'I'},
    {0xED, 'I'}, {0xEE, 'I'}, {0xEF, 'I'}, {0xCC, 'I'}, {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'I'},
    {0xF2, 'O'}, {0xF3, 'O'}, {0xF4, 'O'}, {0xF6, 'O'}, {0xF5, 'O'}, {0xD2, 'O'}, {0xD3, 'O'},
    {0xD4, 'O'}, {0xD6, 'O'}, {0xD5, 'O'}, {0xF9, 'U'}, {0xFA, 'U'}, {0xFB, 'U'}, {0xFC, 'U'},
    {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'}, {0xE7, 'C'}, {0xC7, 'C'}, {0xF1, 'N'},
    {0xD1, 'N'}, {0xFD, 'Y'}, {0xDD, 'Y'}, {0xFF, 'Y'},
};

// Splits at "," and trims each piece.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // With no comma left, `comma` is npos and `comma - start` is huge, but substr clamps it, so
    // the last piece runs to the end. Empty text gives one empty piece, and "a,,b" gives three
    // pieces with an empty middle one.
    parts.emplace_back(Trim(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The whole trimmed text must be the number, within min..max: " 12 " gives 12, while "12a", "" and
// "+5" fail. On failure `*out` is left unchanged.
bool ParseNumber(std::string_view text, long min, long max, long* out) {
  text = Trim(text);
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  *out = value;
  return true;
}

// An empty value counts as No, so optional Si/No settings default to No. Any other text returns
// false and leaves `*out` unchanged.
bool YesNo(std::string_view text, bool* out) {
  const std::string_view t = Trim(text);
  if (t.empty() || EqualsNoCase(t, "NO")) {
    *out = false;
  } else if (EqualsNoCase(t, "SI") || EqualsNoCase(t, "S\xD6")) {
    *out = true;
  } else {
    return false;
  }
  return true;
}

// Always returns false, so a reader can write `return Fail(...)`.
bool Fail(std::string* error, const std::string& where, const std::string& reason) {
  *error = where + ": " + reason;
  return false;
}

}  // namespace

std::array<uint8_t, 256> CatalanCollatingTable() {
  std::array<uint8_t, 256> table{};
  // Every byte starts as itself, with a-z raised to A-Z: 'b' (0x62) becomes 0x42.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  for (const Folding& f : kFoldings) {
    const int byte = UnicodeToCp850(f.letter);
    // Letters that code page 850 cannot hold (negative byte) are skipped, so their bytes keep the
    // value set above.
    if (byte >= 0) table[byte] = static_cast<uint8_t>(f.base);
  }
  return table;
}

namespace {

// The steps of ReadDataDescription: a section of the description each.

// [Fitxer]: the record length, the page size, whether a work file.
bool ReadFileSection(Env& env, std::string_view path, DataDescription* d, std::string* error) {
  long value = 0;
  if (!ParseNumber(ReadSetting(env, path, "Fitxer", "Registre"), 1, rm::kMaxRecordLength, &value)) {
    return Fail(error, "[Fitxer] Registre", "a record length of 1 to 1536 is needed");
  }
  d->layout.record_length = static_cast<uint16_t>(value);
  const std::string page = ReadSetting(env, path, "Fitxer", "Pagina");
  // 1024 unless Pagina is given.
  d->layout.page_size = 1024;
  if (!page.empty()) {
    if (!ParseNumber(page, 512, 65535, &value))
      return Fail(error, "[Fitxer] Pagina", "not a page size");
    d->layout.page_size = static_cast<uint16_t>(value);
  }
  bool work = false;
  if (!YesNo(ReadSetting(env, path, "Fitxer", "Treball"), &work)) {
    return Fail(error, "[Fitxer] Treball", "takes Si or No");
  }
  if (work) d->layout.file_flags |= rm::kFileWork;
  return true;
}

// [Camps]: Camp1, Camp2, ... until the first missing; at least one.
bool ReadFields(Env& env, std::string_view path, DataDescription* d, std::string* error) {
  for (int n = 1;; ++n) {
    const std::string key = "Camp" + std::to_string(n);
    const std::string text = ReadSetting(env, path, "Camps", key);
    // Numbering stops at the first missing key, so fields after a gap are never read.
    if (text.empty()) break;
    const std::string where = "[Camps] " + key;
    const std::vector<std::string> parts = SplitList(text);
    if (parts.size() < 4 || parts.size() > 5 || parts[0].empty()) {
      return Fail(error, where, "expected name, position, length, type (and zeros)");
    }
    FieldDescription field;
    field.name = parts[0];
    long position = 0, length = 0;
    if (!ParseNumber(parts[1], 1, d->layout.record_length, &position) ||
        !ParseNumber(parts[2], 1, d->layout.record_length, &length) ||
        position + length - 1 > d->layout.record_length) {
      return Fail(error, where, "the field does not lie inside the record");
    }
    field.position = static_cast<uint16_t>(position);
    field.length = static_cast<uint16_t>(length);
    if (EqualsNoCase(parts[3], "text")) {
      field.type = FieldType::kText;
    } else if (EqualsNoCase(parts[3], "xifres")) {
      field.type = FieldType::kDigits;
    } else if (EqualsNoCase(parts[3], "enter")) {
      field.type = FieldType::kInteger;
      if (length != 2) return Fail(error, where, "an enter field is 2 bytes long");
    } else {
      return Fail(error, where, "unknown type \"" + parts[3] + "\" (text, xifres or enter)");
    }
    // Packed digits are always right-aligned with zeros: for them the mark
    // says what they are.
    field.zeros = field.type == FieldType::kDigits;
    if (parts.size() == 5) {
      if (!EqualsNoCase(parts[4], "zeros")) {
        return Fail(error, where,
                    "\"" + parts[4] + "\" after the type: only zeros may stand there");
      }
      if (field.type == FieldType::kInteger)
        return Fail(error, where, "an enter field is a number: zeros marks text or xifres");
      field.zeros = true;
    }
    // Names are unique regardless of case. This lets later lookups by name stop at the first
    // match.
    for (const FieldDescription& other : d->fields) {
      if (EqualsNoCase(other.name, field.name))
        return Fail(error, where, "a second field " + field.name);
    }
    d->fields.push_back(field);
  }
  // Even when Camp1 is missing, the error points there.
  if (d->fields.empty()) return Fail(error, "[Camps] Camp1", "no fields");
  return true;
}

// [Clau0], [Clau1], ... until the first without Camps; at least key 0.
// `*needs_table` tells whether a key compares through the collating table.
bool ReadKeys(Env& env, std::string_view path, DataDescription* d, bool* needs_table,
              std::string* error) {
  for (int k = 0;; ++k) {
    const std::string section = "Clau" + std::to_string(k);
    const std::string names = ReadSetting(env, path, section, "Camps");
    if (names.empty()) break;
    const std::string where = "[" + section + "]";
    // Checked only when a [ClauN] with Camps exists, so kMaxKeys keys are allowed.
    if (k >= static_cast<int>(rm::kMaxKeys)) return Fail(error, where, "too many keys");
    bool duplicates = false, modifiable = false, table = false;
    if (!YesNo(ReadSetting(env, path, section, "Duplicats"), &duplicates) ||
        !YesNo(ReadSetting(env, path, section, "Modificable"), &modifiable) ||
        !YesNo(ReadSetting(env, path, section, "Taula"), &table)) {
      return Fail(error, where, "Duplicats, Modificable and Taula take Si or No");
    }
    *needs_table = *needs_table || table;
    rm::KeyDefinition key;
    std::vector<size_t> key_fields;
    for (const std::string& name : SplitList(names)) {
      const FieldDescription* field = nullptr;
      for (const FieldDescription& f : d->fields) {
        // Field names are unique regardless of case, so at most one field matches.
        if (EqualsNoCase(f.name, name)) field = &f;
      }
      if (field == nullptr) return Fail(error, where + " Camps", "no field named \"" + name + "\"");
      // The field's index, from its distance to the start of `d->fields`;
      // DataDescription::key_fields keeps these.
      key_fields.push_back(static_cast<size_t>(field - d->fields.data()));
      rm::KeySegment segment{field->position, field->length, 0};
      if (duplicates) segment.flags |= rm::kFlagDuplicates;
      if (modifiable) segment.flags |= rm::kFlagModifiable;
      // An enter field compares as a binary number, never through the table.
      if (field->type == FieldType::kInteger) segment.flags |= rm::kFlagBinary;
      // Only text segments of a Taula=Si key are marked to compare through the collating table.
      if (field->type == FieldType::kText && table) segment.flags |= rm::kFlagAlternate;
      key.segments.push_back(segment);
    }
    // The table orders text fields only; a key without one would carry a
    // table the file's definition never keeps.
    if (table && std::none_of(key.segments.begin(), key.segments.end(),
                              [](const auto& s) { return (s.flags & rm::kFlagAlternate) != 0; })) {
      return Fail(error, where + " Taula", "the key has no text field for the collating table");
    }
    // Every segment except the last is marked as continued, so the segments read as one key.
    for (size_t i = 0; i + 1 < key.segments.size(); ++i)
      key.segments[i].flags |= rm::kFlagSegmented;
    if (key.Length() > rm::kMaxKeyLength)
      return Fail(error, where, "the key is longer than 255 bytes");
    d->layout.keys.push_back(std::move(key));
    d->key_fields.push_back(std::move(key_fields));
  }
  if (d->layout.keys.empty()) return Fail(error, "[Clau0] Camps", "a file needs at least key 0");
  return true;
}

// A name of a file beside this one: no folder, nothing hidden, so that a
// description cannot send a reader anywhere else.
bool IsPlainFileName(std::string_view name) {
  // Rejects empty names, names over 64 bytes, names starting with '.', names with a folder or
  // drive sign, and spaces or control bytes. Bytes 0x80 and above count as above ' ' once cast to
  // unsigned char, so they pass.
  return !name.empty() && name.size() <= 64 && name[0] != '.' &&
         name.find_first_of("/\\:") == std::string_view::npos &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7F; });
}

// [Referencies]: Referencia1, Referencia2, ... until the first missing.
bool ReadReferences(Env& env, std::string_view path, DataDescription* d, std::string* error) {
  for (int n = 1;; ++n) {
    const std::string key = "Referencia" + std::to_string(n);
    const std::string text = ReadSetting(env, path, "Referencies", key);
    if (text.empty()) break;
    const std::string where = "[Referencies] " + key;
    const std::vector<std::string> parts = SplitList(text);
    if (parts.size() != 3 || parts[2].empty()) {
      return Fail(error, where, "expected field, file, the file's field");
    }
    FieldReference reference;
    bool found = false;
    // The referring field is found regardless of case. The other file's field in parts[2] is kept
    // only as text here.
    for (size_t f = 0; f < d->fields.size() && !found; ++f) {
      found = EqualsNoCase(d->fields[f].name, parts[0]);
      if (found) reference.field = f;
    }
    if (!found) return Fail(error, where, "no field named \"" + parts[0] + "\"");
    if (!IsPlainFileName(parts[1])) {
      return Fail(error, where,
                  "\"" + parts[1] + "\" is not a file's name without folder or extension");
    }
    reference.file = parts[1];
    reference.key_field = parts[2];
    d->references.push_back(std::move(reference));
  }
  return true;
}

// [Ordenacio] Fila0..Fila15: the collating table written out, 16 bytes a
// row.
bool ReadCollatingRows(Env& env, std::string_view path, std::array<uint8_t, 256>* table,
                       std::string* error) {
  for (int row = 0; row < 16; ++row) {
    const std::string key = "Fila" + std::to_string(row);
    const std::string text = ReadSetting(env, path, "Ordenacio", key);
    std::vector<std::string> bytes;
    // Spaces become commas, so "00 01" and "00,01" both split; the empty pieces that repeated
    // blanks leave are dropped.
    std::string hex(text);
    for (char& c : hex) {
      if (c == ' ') c = ',';
    }
    for (const std::string& b : SplitList(hex)) {
      if (!b.empty()) bytes.push_back(b);
    }
    // A missing row gives no pieces, so it fails here too.
    if (bytes.size() != 16) {
      return Fail(error, "[Ordenacio] " + key, "16 hexadecimal bytes are needed (or Regla=catala)");
    }
    for (int col = 0; col < 16; ++col) {
      unsigned v = 0;
      // Base 16 without a "0x" prefix: "0f" and "FF" are read, "0x0f" is not.
      const auto [end, ec] =
          std::from_chars(bytes[col].data(), bytes[col].data() + bytes[col].size(), v, 16);
      if (ec != std::errc() || end != bytes[col].data() + bytes[col].size() || v > 255) {
        return Fail(error, "[Ordenacio] " + key,
                    "\"" + bytes[col] + "\" is not a hexadecimal byte");
      }
      (*table)[row * 16 + col] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

// [Ordenacio]: the collating table's name, and the table by its rule or
// written out.
bool ReadCollatingTable(Env& env, std::string_view path, DataDescription* d, std::string* error) {
  // The table's name is fitted to 8 characters.
  d->layout.has_collating = true;
  d->layout.collating_name = FitText(ReadSetting(env, path, "Ordenacio", "Nom"), 8);
  const std::string rule = ReadSetting(env, path, "Ordenacio", "Regla");
  // Regla=catala, trimmed and in any case, takes the place of rows Fila0..Fila15; any other
  // non-empty rule is an error.
  if (EqualsNoCase(Trim(rule), "catala")) {
    d->layout.collating_table = CatalanCollatingTable();
  } else if (!rule.empty()) {
    return Fail(error, "[Ordenacio] Regla", "the only rule is catala");
  } else {
    return ReadCollatingRows(env, path, &d->layout.collating_table, error);
  }
  return true;
}

}  // namespace

bool ReadDataDescription(Env& env, std::string_view path, DataDescription* description,
                         std::string* error) {
  // The caller names the file; the error names what of it is wrong.
  if (!env.Exists(path)) {
    *error = "the file does not exist";
    return false;
  }
  // Built apart, so `*description` is left unchanged whenever reading fails.
  DataDescription d;
  if (!ReadFileSection(env, path, &d, error)) return false;
  if (!ReadFields(env, path, &d, error)) return false;
  bool needs_table = false;
  if (!ReadKeys(env, path, &d, &needs_table, error)) return false;
  if (!ReadReferences(env, path, &d, error)) return false;
  // [Ordenacio] is read only when some key has Taula=Si; otherwise the layout carries no table.
  if (needs_table && !ReadCollatingTable(env, path, &d, error)) return false;
  // The engine's own check, so that a description gives exactly the
  // definitions Create accepts.
  rm::FileDefinition check;
  // An encode and re-parse round trip, so a layout the engine would refuse fails here, where the
  // description is still at hand.
  if (rm::ParseFileDefinition(rm::EncodeFileDefinition(d.layout), &check) != rm::kOk) {
    return Fail(error, std::string(path), "the keys do not make a valid definition");
  }
  *description = std::move(d);
  return true;
}

std::string FieldText(const FieldDescription& field, std::string_view record) {
  // Positions count from 1. The record must reach the field's position.
  const std::string_view bytes = record.substr(field.position - 1, field.length);
  switch (field.type) {
    case FieldType::kText:
      return std::string(TrimRight(bytes));
    case FieldType::kDigits:
      return UnpackDigits(bytes);
    case FieldType::kInteger: {
      int16_t v = 0;
      // Two little-endian bytes: 0xFF 0xFF gives "-1".
      ReadI16(bytes, 0, &v);
      return std::to_string(v);
    }
  }
  // Reached only for a value outside the three types.
  return "";
}

bool StoreField(const FieldDescription& field, std::string_view text, std::string* record,
                std::string* reason) {
  std::string bytes;
  switch (field.type) {
    case FieldType::kText:
      // Digits only, blanks aside; stored as given, so that a field reads
      // back as it was written.
      if (const std::string_view digits = Trim(text);
          field.zeros && (digits.find_first_not_of("0123456789") != std::string_view::npos ||
                          digits.size() > field.length)) {
        *reason = "not a number of at most " + std::to_string(field.length) + " digits";
        return false;
      }
      // The untrimmed text is measured, so blanks around the digits count towards the length.
      if (text.size() > field.length) {
        *reason = "longer than " + std::to_string(field.length) +
                  (field.length == 1 ? " character" : " characters");
        return false;
      }
      bytes = FitText(text, field.length);
      break;
    case FieldType::kDigits: {
      const std::string_view digits = Trim(text);
      // Two digits a byte: a 2-byte field holds 4 digits, and "42" is stored as "0042" packed.
      const size_t room = 2u * field.length;
      if (digits.size() > room ||
          digits.find_first_not_of("0123456789") != std::string_view::npos) {
        *reason = "not a number of at most " + std::to_string(room) + " digits";
        return false;
      }
      bytes = PackDigits(std::string(room - digits.size(), '0') + std::string(digits));
      break;
    }
    case FieldType::kInteger: {
      long v = 0;
      if (!ParseNumber(text, -32768, 32767, &v)) {
        *reason = "not a whole number from -32768 to 32767";
        return false;
      }
      // Stored as 16-bit two's complement, so -1 becomes 0xFFFF.
      AppendU16(&bytes, static_cast<uint16_t>(static_cast<int16_t>(v)));
      break;
    }
  }
  // The field's bytes are replaced in place; the rest of the record stays as it was.
  record->replace(field.position - 1, field.length, bytes);
  return true;
}

size_t DigitsOf(const FieldDescription& field) {
  // A 3-byte xifres field holds 6 digits; a 5-byte text field holds 5.
  return field.type == FieldType::kDigits ? 2u * field.length : field.length;
}

bool PadWithZeros(const FieldDescription& field, std::string* text) {
  // Only fields marked zeros are padded.
  if (!field.zeros) return false;
  const std::string digits(Trim(*text));
  // An empty value, non-digits, or too many digits leave `*text` unchanged for StoreField to
  // judge.
  if (digits.empty() || digits.size() > DigitsOf(field) ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *text = std::string(DigitsOf(field) - digits.size(), '0') + digits;
  return digits.size() < DigitsOf(field);
}

void StoreDefault(const FieldDescription& field, std::string* record) {
  std::string reason;
  // An integer gets "0"; text gets "", which fills with spaces; digits get "", which packs to all
  // zeros. Each of these fits its type, so the result is not checked.
  StoreField(field, field.type == FieldType::kInteger ? "0" : "", record, &reason);
}

}  // namespace zul
