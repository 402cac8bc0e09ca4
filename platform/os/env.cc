#include "platform/os/env.h"

#include <cstdint>

namespace zul {

// A file with no system file behind it has no rights to tell or take.
bool File::Ownership(FileOwnership*) { return false; }

PermissionsKept File::TakeRights(const FileOwnership&) { return PermissionsKept::kNotKept; }

Ownership OwnerOf(Env& env, std::string_view path, bool follow_links) {
  FileOwnership ownership;
  if (!env.OwnershipOf(path, follow_links, &ownership)) return Ownership::kMissing;
  if (ownership.user == env.UserId()) return Ownership::kUser;
  return ownership.user == 0 ? Ownership::kRoot : Ownership::kOther;
}

uint32_t RandomBelow(Env& env, uint32_t bound) {
  if (bound <= 1) return 0;
  // Rejection keeps the result uniform; the bound on tries keeps a scripted
  // source that repeats a rejected value from looping for ever.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t value = env.Random();
  for (int tries = 0; value >= limit && tries < 16; ++tries) value = env.Random();
  return value % bound;
}

}  // namespace zul
