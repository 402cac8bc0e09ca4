/*
 * Builds a benchmark installation on disk. It reads the demo's data descriptions and writes each
 * one's encoded definition, prefixed by its 2-byte length, to ddf/. It then creates the community
 * and owner data files through one RecordManager and fills them in a deterministic pseudo-random
 * order. Filler keeps each file's position block and wraps its insertions in transactions of
 * kBatch. MakeLargeSite sets up the folders, language and form files and Nuri.ini, then calls
 * BuildLargeInstallation.
 */
#include "bench/large_installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "core/bytes.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "platform/record_manager/record_manager.h"
#include "tools/zuldb/data_description.h"

namespace zul {
namespace {

// Insert opens a transaction when none is pending and commits on the kBatch-th insertion. For
// 12,000 rows, two commits happen inside Insert and the last 2,000 rows wait for Commit().
constexpr int kBatch = 5000;  // insertions per transaction

// Street names in code page 850, with accented letters, ç and ñ.
constexpr const char* kStreets[] = {
    "C. de l'\xB7"
    "ngel",
    "Av. de Sant Joan",
    "Pl. de la Merc\x8A",
    "C. Major",
    "Pg. de Gr\x85"
    "cia",
    "C. de \x80"
    "a Bassa",
    "Ronda d'Urgell",
    "C. de l'Estaci\xA2",
    "Trav. de N\xA3"
    "ria",
    "C. del Pi",
    "Av. Verdaguer",
    "C. de F\x85"
    "bregas",
    "C. de la Ca\xA4"
    "ada",
    "Rbla. de l'\x90"
    "bre",
    "C. de la Pau",
    "Pl. d'\x90"
    "rica",
};

// One data file being filled: open, in a transaction of kBatch insertions.
class Filler {
 public:
  // Several Fillers may share one manager; each keeps its own PositionBlock, so each stays bound
  // to the file it created.
  Filler(RecordManager& manager) : manager_(manager) {}

  // Creation uses kCreateNoReplace, so an existing file fails here. Only on success is the file
  // opened under the same block; either nonzero status is returned unchanged.
  int16_t Create(const std::string& path, const std::string& definition) {
    std::string data = definition;
    data.resize(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    std::string key = path + '\0';
    int16_t status = Call(rm::kCreate, data, &length, key, rm::kCreateNoReplace);
    if (status != 0) return status;
    data = "QVRN";
    data.resize(rm::kMaxRecordLength, '\0');
    length = 5;
    key = path + '\0';
    return Call(rm::kOpen, data, &length, key, 0);
  }
  // The length passed is the record's own size, taken before the buffer is padded to
  // kMaxRecordLength. On a failed call, pending_ is left as it was.
  int16_t Insert(std::string record) {
    if (pending_ == 0) {
      const int16_t status = Simple(rm::kBeginTransaction);
      if (status != 0) return status;
    }
    uint32_t length = static_cast<uint32_t>(record.size());
    record.resize(rm::kMaxRecordLength, '\0');
    std::string key(255, '\0');
    const int16_t status = Call(rm::kInsert, record, &length, key, 0);
    if (status != 0) return status;
    return ++pending_ == kBatch ? Commit() : 0;
  }
  // With nothing pending it makes no call and returns 0, so a second Commit in a row is harmless.
  int16_t Commit() {
    if (pending_ == 0) return 0;
    pending_ = 0;
    return Simple(rm::kEndTransaction);
  }

 private:
  // Used for transaction begin and end, which carry no record: a one-byte data buffer, a length of
  // 0 and a blank 255-byte key.
  int16_t Simple(int16_t operation) {
    std::string data(1, '\0'), key(255, '\0');
    uint32_t length = 0;
    return Call(operation, data, &length, key, 0);
  }
  // The key length passed is the key's size capped at 255.
  int16_t Call(int16_t operation, std::string& data, uint32_t* length, std::string& key,
               int8_t key_number) {
    return manager_.RecordManagerCall(operation, block_, data, length, key,
                                      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)),
                                      key_number);
  }

  RecordManager& manager_;
  PositionBlock block_{};
  int pending_ = 0;
};

// Up to 10,000 communities, n is printed as four digits and packed, so 42 becomes "0042". Above
// that, n's high and low bytes are used directly, so 300 gives 0x01 0x2C.
std::string Code(int n, int communities) {
  if (communities <= 10000) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", n);
    return PackDigits(digits);
  }
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
}

// k=0 gives "1A" and k=27 gives "2B". Names repeat after 234 flats (9 × 26).
std::string Flat(int k) {
  return std::string{static_cast<char>('1' + (k / 26) % 9), static_cast<char>('A' + k % 26)};
}

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

}  // namespace

bool BuildLargeInstallation(Env& env, const std::string& source_dir, const std::string& root,
                            int communities, int owners, std::string* error) {
  // The range check keeps n within what Code can hold.
  if (communities < 1 || communities > kMaxCommunities || owners < 0) {
    return Fail(error, "communities: 1 to 65536; owners: 0 or more");
  }
  ::mkdir((root + "ddf").c_str(), 0777);
  ::mkdir((root + "DADES").c_str(), 0777);
  // Only FinquesH and PropietH get data files below; Mivel gets only its dictionary entry.
  std::string definitions[3];
  const char* names[3] = {"FinquesH", "PropietH", "Mivel"};
  for (int i = 0; i < 3; ++i) {
    DataDescription description;
    if (!ReadDataDescription(env, source_dir + "/demo/data/" + names[i] + ".ini", &description,
                             error)) {
      return false;
    }
    definitions[i] = rm::EncodeFileDefinition(description.layout);
    std::string entry;
    AppendU16(&entry, static_cast<uint16_t>(definitions[i].size()));
    std::unique_ptr<File> file = env.Open(root + "ddf/" + names[i] + ".xdf", OpenMode::kWrite);
    if (file == nullptr || !file->Write(entry + definitions[i])) {
      return Fail(error, std::string("cannot write the entry of ") + names[i]);
    }
  }

  // A fixed seed makes every build produce the same addresses and presidents.
  std::mt19937 random(20261211);
  RecordManager manager(env);
  Filler finques(manager), propiet(manager);
  if (finques.Create(root + "DADES/FinquesH.dat", definitions[0]) != 0 ||
      propiet.Create(root + "DADES/PropietH.dat", definitions[1]) != 0) {
    return Fail(error, "cannot create the data files (do they exist already?)");
  }
  // Owners spread evenly; each community's flats are numbered from 0.
  const int per_community = owners / communities;
  // For example, 100,000 owners over 65,536 communities gives one flat each, plus a second flat
  // for the first 34,464.
  const int extra = owners % communities;
  for (int n = 0; n < communities; ++n) {
    const std::string code = Code(n, communities);
    const int flats = per_community + (n < extra ? 1 : 0);
    // Community record layout: code at bytes 0–1, address at 6, town at 36, and the president's
    // flat at 158. Code plus flat forms the owner's key.
    std::string community(160, ' ');
    community.replace(0, 2, code);
    char address[64];
    std::snprintf(address, sizeof address, "%s, %u", kStreets[random() % std::size(kStreets)],
                  static_cast<unsigned>(random() % 300 + 1));
    community.replace(6, 30, FitText(address, 30));
    community.replace(36, 30, FitText("Olot", 30));
    // Every 17th president lives in a flat nobody owns.
    const std::string president = n % 17 == 0 || flats == 0 ? "0Z" : Flat(random() % flats);
    community.replace(158, 2, president);
    if (finques.Insert(community) != 0) return Fail(error, "cannot insert a community");
    for (int k = 0; k < flats; ++k) {
      // Owner record layout: code and flat at bytes 0–3, name at 8, the flat's ordinal k+1 in byte
      // 50, and a zero in byte 51.
      std::string owner(80, ' ');
      owner.replace(0, 2, code);
      owner.replace(2, 2, Flat(k));
      char name[64];
      std::snprintf(name, sizeof name,
                    "Propietari %d-%d F\x85"
                    "bregas",
                    n, k);
      owner.replace(8, 30, FitText(name, 30));
      owner[50] = static_cast<char>(k + 1);
      owner[51] = 0;
      if (propiet.Insert(owner) != 0) return Fail(error, "cannot insert an owner");
    }
  }
  // Writes out each file's last, partial batch.
  if (finques.Commit() != 0 || propiet.Commit() != 0) return Fail(error, "cannot commit");
  return true;
}

bool MakeLargeSite(Env& env, const std::string& source_dir, const std::string& base,
                   int communities, int owners, LargeSite* site, std::string* error) {
  namespace fs = std::filesystem;
  *site = {base + "/NURI/", base + "/T3/"};
  std::error_code failed;
  for (const std::string& dir : {site->root + "LOCALE", site->root + "FORMS", site->work}) {
    // create_directories also returns false for a folder that already exists; only a set error
    // code counts as failure.
    if (!fs::create_directories(dir, failed) && failed) {
      *error = "cannot make " + dir + ": " + failed.message();
      return false;
    }
  }
  for (const char* file : {"LOCALE/QORVENTA.LNG", "FORMS/QORVENTA.QFM"}) {
    const std::string from = source_dir + "/demo/template/NURI/" + file;
    if (!fs::copy_file(from, site->root + file, fs::copy_options::overwrite_existing, failed)) {
      *error = "cannot copy " + from + ": " + failed.message();
      return false;
    }
  }
  // Written in binary mode so the CRLF line ends reach the file as given.
  std::ofstream settings(site->root + "Nuri.ini", std::ios::binary);
  settings << "[Usuari]\r\nIdioma=SPA\r\n[Empresa]\r\nNom=Finques Nuri\r\n";
  if (!settings.flush()) {
    *error = "cannot write " + site->root + "Nuri.ini";
    return false;
  }
  return BuildLargeInstallation(env, source_dir, site->root, communities, owners, error);
}

}  // namespace zul
