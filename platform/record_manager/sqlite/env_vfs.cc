/*
 * Registers, for one Env, an SQLite VFS that sends the bytes of a database, its journals and its
 * write-ahead log through the Env's files, while the default VFS keeps their locks, their shared
 * memory and every other kind of file. Open fills a VfsFile whose tail is the default VFS's own
 * file structure, opened on the same name for locking only. The io methods then send reads,
 * writes, truncation, size and sync to the Env file, and each lock, shared-memory and file-control
 * call to that tail. Deletion and folder flushes go through steps_, full path names through the
 * held-folder VFS, and the rest of a VFS's work to the default.
 */
#include "platform/record_manager/sqlite/env_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace zul::rm {
namespace {

// The files whose bytes are kept on disk; every other kind is left to the
// default VFS.
constexpr int kDurableKinds =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;

// One open file of ours: the Env's file for its bytes and, right after this
// structure in the same allocation, the default VFS's file for its locks.
struct VfsFile {
  // First member, so the sqlite3_file pointer SQLite hands back can be cast to the whole structure
  // (Of).
  sqlite3_file base;
  EnvVfs* owner;
  // Owned from a successful Open until Close moves it into the owner's parked_ list.
  File* data;
  // The name SQLite opened, kept for the folder flush in Sync; deleted at Close.
  std::string* host;
  // Set for a log or journal just created: its folder is flushed at its
  // first flush, so that the file's name is as durable as its bytes.
  bool sync_folder;
  // Valid only because szOsFile, set in the constructor, reserves the default VFS's szOsFile bytes
  // past this structure.
  sqlite3_file* locks() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

VfsFile* Of(sqlite3_file* file) { return reinterpret_cast<VfsFile*>(file); }

}  // namespace

struct EnvVfs::Methods {
  static EnvVfs* Owner(sqlite3_vfs* vfs) { return static_cast<EnvVfs*>(vfs->pAppData); }
  static sqlite3_vfs* Default(sqlite3_vfs* vfs) { return Owner(vfs)->default_vfs_; }

  static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    EnvVfs* owner = Owner(vfs);
    sqlite3_vfs* fallback = owner->default_vfs_;
    // The bits of flags that name the file's kind; an unnamed file or a kind outside kDurableKinds
    // goes to the default VFS whole, so these io methods never see it.
    const int kind = flags & 0x0FFF00;
    if (name == nullptr || (kind & kDurableKinds) == 0) {
      return fallback->xOpen(fallback, name, file, flags, out_flags);
    }
    VfsFile* f = Of(file);
    // Zeroing leaves pMethods null, so SQLite does not call xClose after any of the early failures
    // below.
    std::memset(f, 0, sizeof *f);
    std::string suite;
    if (!sqlite::FileSteps::SuitePath(name, &suite)) return SQLITE_CANTOPEN;
    const bool existed = owner->env_.Exists(suite);
    // Without SQLITE_OPEN_CREATE, a missing file fails rather than being made.
    if (!existed && (flags & SQLITE_OPEN_CREATE) == 0) return SQLITE_CANTOPEN;
    const OpenMode mode = (flags & SQLITE_OPEN_READONLY) != 0    ? OpenMode::kRead
                          : (flags & SQLITE_OPEN_EXCLUSIVE) != 0 ? OpenMode::kCreateNew
                                                                 : OpenMode::kReadWrite;
    std::unique_ptr<File> data = owner->env_.Open(suite, mode);
    if (data == nullptr) return SQLITE_CANTOPEN;
    // The file exists now: the default VFS opens it for the locks only.
    const int lock_flags = flags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
    // If this fails, `data` is destroyed on return and open_files_ has not been counted.
    const int rc = fallback->xOpen(fallback, name, f->locks(), lock_flags, nullptr);
    if (rc != SQLITE_OK) return rc;
    f->owner = owner;
    f->data = data.release();
    f->host = new std::string(name);
    // Only a journal or log created here gets its folder flushed; a main database that did not
    // exist does not.
    f->sync_folder = !existed && kind != SQLITE_OPEN_MAIN_DB;
    f->base.pMethods = &kIo;
    // Close empties parked_ only when this count falls back to zero.
    ++owner->open_files_;
    if (out_flags != nullptr) *out_flags = flags;
    return SQLITE_OK;
  }

  static int Delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    EnvVfs* owner = Owner(vfs);
    // A missing file answers SQLITE_IOERR_DELETE_NOENT rather than SQLITE_IOERR_DELETE; the folder
    // is flushed only when SQLite asks (sync_dir), and only once the file is gone.
    if (!owner->steps_.Exists(name)) return SQLITE_IOERR_DELETE_NOENT;
    if (!owner->steps_.Delete(name)) return SQLITE_IOERR_DELETE;
    if (sync_dir != 0 && !owner->steps_.SyncFolderOf(name)) return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
  }
  static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return Default(vfs)->xAccess(Default(vfs), name, flags, out);
  }
  static int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    // A name that reaches a held folder stays as it is (sqlite_files.h).
    sqlite3_vfs* held = sqlite3_vfs_find(sqlite::HeldFolderVfsName());
    return held->xFullPathname(held, name, n, out);
  }
  static void* DlOpen(sqlite3_vfs* vfs, const char* name) {
    return Default(vfs)->xDlOpen(Default(vfs), name);
  }
  static void DlError(sqlite3_vfs* vfs, int n, char* out) {
    Default(vfs)->xDlError(Default(vfs), n, out);
  }
  static void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return Default(vfs)->xDlSym(Default(vfs), handle, symbol);
  }
  static void DlClose(sqlite3_vfs* vfs, void* handle) {
    Default(vfs)->xDlClose(Default(vfs), handle);
  }
  static int Randomness(sqlite3_vfs* vfs, int n, char* out) {
    return Default(vfs)->xRandomness(Default(vfs), n, out);
  }
  static int Sleep(sqlite3_vfs* vfs, int microseconds) {
    return Default(vfs)->xSleep(Default(vfs), microseconds);
  }
  static int CurrentTime(sqlite3_vfs* vfs, double* now) {
    return Default(vfs)->xCurrentTime(Default(vfs), now);
  }
  static int GetLastError(sqlite3_vfs* vfs, int n, char* out) {
    return Default(vfs)->xGetLastError(Default(vfs), n, out);
  }
  static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return Default(vfs)->xCurrentTimeInt64(Default(vfs), now);
  }

  static int Close(sqlite3_file* file) {
    VfsFile* f = Of(file);
    sqlite3_file* locks = f->locks();
    // The lock file may never have been opened; its close result is what Close answers.
    const int rc = locks->pMethods != nullptr ? locks->pMethods->xClose(locks) : SQLITE_OK;
    EnvVfs* owner = f->owner;
    // The Env file is not destroyed here. It waits in parked_ until the last open file of this VFS
    // closes, and then every parked file goes at once.
    owner->parked_.emplace_back(f->data);
    delete f->host;
    if (--owner->open_files_ == 0) owner->parked_.clear();
    return rc;
  }
  static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const int64_t got =
        Of(file)->data->ReadAt(offset, static_cast<char*>(buffer), static_cast<size_t>(amount));
    if (got < 0) return SQLITE_IOERR_READ;
    // A short read must leave the rest of the buffer zeroed: with 100 bytes asked for and 60 read,
    // bytes 60 to 99 are set to 0 and SQLITE_IOERR_SHORT_READ is answered.
    if (got < amount) {
      std::memset(static_cast<char*>(buffer) + got, 0, static_cast<size_t>(amount - got));
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
  }
  static int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    const std::string_view bytes(static_cast<const char*>(buffer), static_cast<size_t>(amount));
    return Of(file)->data->WriteAt(offset, bytes) ? SQLITE_OK : SQLITE_IOERR_WRITE;
  }
  static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Of(file)->data->Truncate(size) ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
  }
  static int Sync(sqlite3_file* file, int) {
    VfsFile* f = Of(file);
    if (!f->data->Sync()) return SQLITE_IOERR_FSYNC;
    // The folder is flushed after the bytes, and once only. The flag is cleared only on success,
    // so a failed folder flush is tried again at the next Sync.
    if (f->sync_folder) {
      if (!f->owner->steps_.SyncFolderOf(*f->host)) return SQLITE_IOERR_DIR_FSYNC;
      f->sync_folder = false;
    }
    return SQLITE_OK;
  }
  static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    const int64_t bytes = Of(file)->data->Size();
    if (bytes < 0) return SQLITE_IOERR_FSTAT;
    *size = bytes;
    return SQLITE_OK;
  }
  static int Lock(sqlite3_file* file, int level) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xLock(locks, level);
  }
  static int Unlock(sqlite3_file* file, int level) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xUnlock(locks, level);
  }
  static int CheckReservedLock(sqlite3_file* file, int* out) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xCheckReservedLock(locks, out);
  }
  static int FileControl(sqlite3_file* file, int op, void* arg) {
    // These would write to the file, or read it, past the Env.
    if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE ||
        op == SQLITE_FCNTL_MMAP_SIZE) {
      // SQLITE_NOTFOUND tells SQLite the control is not handled, and it goes on without it.
      return SQLITE_NOTFOUND;
    }
    sqlite3_file* locks = Of(file)->locks();
    // Every other control goes to the default VFS's lock file.
    return locks->pMethods->xFileControl(locks, op, arg);
  }
  static int SectorSize(sqlite3_file* file) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xSectorSize(locks);
  }
  static int DeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xDeviceCharacteristics(locks);
  }
  static int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xShmMap(locks, region, size, extend, out);
  }
  static int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xShmLock(locks, offset, n, flags);
  }
  static void ShmBarrier(sqlite3_file* file) {
    sqlite3_file* locks = Of(file)->locks();
    locks->pMethods->xShmBarrier(locks);
  }
  static int ShmUnmap(sqlite3_file* file, int delete_flag) {
    sqlite3_file* locks = Of(file)->locks();
    return locks->pMethods->xShmUnmap(locks, delete_flag);
  }

  // Version 2 covers the shared-memory methods; the two null entries (xFetch, xUnfetch) belong to
  // version 3 and are not called.
  static constexpr sqlite3_io_methods kIo = {2,
                                             Close,
                                             Read,
                                             Write,
                                             Truncate,
                                             Sync,
                                             FileSize,
                                             Lock,
                                             Unlock,
                                             CheckReservedLock,
                                             FileControl,
                                             SectorSize,
                                             DeviceCharacteristics,
                                             ShmMap,
                                             ShmLock,
                                             ShmBarrier,
                                             ShmUnmap,
                                             nullptr,
                                             nullptr};
};

EnvVfs::EnvVfs(Env& env) : env_(env), steps_(env), vfs_(std::make_unique<sqlite3_vfs>()) {
  // A per-process serial gives each EnvVfs its own registered name (zulenv1, then zulenv2), so
  // several Envs can each have one at the same time.
  static std::atomic<int> serial{0};
  name_ = "zulenv" + std::to_string(++serial);
  default_vfs_ = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = *vfs_;
  std::memset(&v, 0, sizeof v);
  // Version 2, so SQLite may use xCurrentTimeInt64; any later members stay zero from the memset.
  v.iVersion = 2;
  // Room for the VfsFile and, right behind it, the default VFS's own file structure
  // (VfsFile::locks).
  v.szOsFile = static_cast<int>(sizeof(VfsFile)) + default_vfs_->szOsFile;
  v.mxPathname = default_vfs_->mxPathname;
  v.zName = name_.c_str();
  v.pAppData = this;
  v.xOpen = Methods::Open;
  v.xDelete = Methods::Delete;
  v.xAccess = Methods::Access;
  v.xFullPathname = Methods::FullPathname;
  v.xDlOpen = Methods::DlOpen;
  v.xDlError = Methods::DlError;
  v.xDlSym = Methods::DlSym;
  v.xDlClose = Methods::DlClose;
  v.xRandomness = Methods::Randomness;
  v.xSleep = Methods::Sleep;
  v.xCurrentTime = Methods::CurrentTime;
  v.xGetLastError = Methods::GetLastError;
  v.xCurrentTimeInt64 = Methods::CurrentTimeInt64;
  // Registered with makeDflt 0: only a database opened by name_ uses this VFS; every other open
  // keeps the default.
  sqlite3_vfs_register(vfs_.get(), 0);
}

// Once unregistered, the name is no longer found by later opens.
EnvVfs::~EnvVfs() { sqlite3_vfs_unregister(vfs_.get()); }

}  // namespace zul::rm
