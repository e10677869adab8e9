#include "store/codec/PageCodecVfs.h"

#include "base/UniqueFd.h"
#include "store/codec/PageCipher.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace velkin {
namespace {

constexpr char kVfsName[] = "velkin-codec";
constexpr int kFcntlSetKey = 0x564B0001; // private file-control opcode ('VK')
// The sector size this VFS reports. Journal headers are written at multiples of it, while
// page images in a journal sit 4 bytes after a record start, never on such a boundary:
// that is how a page image is told from a header chunk of the same size.
constexpr int kSectorSize = 512;

std::atomic<RekeyStepHook> g_rekeyHook{nullptr};

enum class Kind { MainDb, Journal, Memory, Plain };

struct MainState;

// What a file of this VFS knows beyond the real file it wraps.
struct FileState {
    Kind kind = Kind::Plain;
    sqlite3_file* real = nullptr; // null for memory files
    // Main database: the cipher (null until keyed) and the page size once known.
    std::shared_ptr<const PageCipher> cipher;
    uint32_t pageSize = 0;
    bool wrongKey = false;
    // Journal: the main database it belongs to.
    FileState* mainDb = nullptr;
    // Journal: the last 4-byte value written or read, which is the page number that
    // precedes the next page image.
    sqlite3_int64 lastWordOffset = -1;
    uint32_t lastWord = 0;
    // Memory files.
    std::vector<uint8_t> memory;
};

struct CodecFile {
    sqlite3_file base;
    FileState* state;
};

sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
FileState* StateOf(sqlite3_file* f) { return reinterpret_cast<CodecFile*>(f)->state; }

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool ValidPageSize(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The page size written in the plain header of page 1 (bytes 16-17; 1 means 65536).
uint32_t HeaderPageSize(const uint8_t* header) {
    const uint32_t v = (uint32_t{header[16]} << 8) | header[17];
    return v == 1 ? 65536 : v;
}

// ---- memory files -------------------------------------------------------------------------

int MemRead(FileState* s, void* buf, int amt, sqlite3_int64 off) {
    auto* out = static_cast<uint8_t*>(buf);
    const auto size = static_cast<sqlite3_int64>(s->memory.size());
    if (off >= size) {
        std::memset(out, 0, amt);
        return SQLITE_IOERR_SHORT_READ;
    }
    const auto n = static_cast<int>(std::min<sqlite3_int64>(amt, size - off));
    std::memcpy(out, s->memory.data() + off, n);
    if (n < amt) {
        std::memset(out + n, 0, amt - n);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int MemWrite(FileState* s, const void* buf, int amt, sqlite3_int64 off) {
    try {
        if (static_cast<size_t>(off + amt) > s->memory.size())
            s->memory.resize(off + amt);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    std::memcpy(s->memory.data() + off, buf, amt);
    return SQLITE_OK;
}

// ---- main database pages ------------------------------------------------------------------

// Reads and deciphers the first 32 bytes of page 1: enough to check the key and learn the
// page size before anything else is known.
int CheckKeyAndLearnPageSize(FileState* s) {
    sqlite3_int64 size = 0;
    int rc = s->real->pMethods->xFileSize(s->real, &size);
    if (rc != SQLITE_OK)
        return rc;
    if (size == 0) {
        s->pageSize = 0;
        return SQLITE_OK;
    }
    uint8_t head[32];
    rc = s->real->pMethods->xRead(s->real, head, sizeof head, 0);
    if (rc != SQLITE_OK)
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_NOTADB : rc;
    uint8_t plain[32];
    if (!s->cipher->Decipher(1, head, plain, sizeof plain) || std::memcmp(plain, "SQLite format 3\0", 16) != 0 ||
        !ValidPageSize(HeaderPageSize(plain)))
        return SQLITE_NOTADB;
    s->pageSize = HeaderPageSize(plain);
    return SQLITE_OK;
}

int MainRead(FileState* s, void* buf, int amt, sqlite3_int64 off) {
    if (s->wrongKey)
        return SQLITE_NOTADB;
    if (!s->cipher)
        return s->real->pMethods->xRead(s->real, buf, amt, off);
    if (s->pageSize == 0) { // another connection may have written the first pages since
        const int rc = CheckKeyAndLearnPageSize(s);
        if (rc != SQLITE_OK)
            return rc;
        if (s->pageSize == 0) {
            std::memset(buf, 0, amt);
            return SQLITE_IOERR_SHORT_READ;
        }
    }
    const sqlite3_int64 ps = s->pageSize;
    auto* out = static_cast<uint8_t*>(buf);
    if (off % ps == 0 && amt == ps) { // the usual case: one whole page, deciphered in place
        const int rc = s->real->pMethods->xRead(s->real, out, amt, off);
        if (rc != SQLITE_OK)
            return rc;
        return s->cipher->Decipher(static_cast<uint32_t>(off / ps + 1), out, out, amt) ? SQLITE_OK
                                                                                       : SQLITE_IOERR_READ;
    }
    // Part of a page (the header read, the change counter): decipher whole pages and copy.
    std::vector<uint8_t> page(ps);
    int result = SQLITE_OK;
    for (sqlite3_int64 pos = off; pos < off + amt;) {
        const sqlite3_int64 pageStart = pos / ps * ps;
        const sqlite3_int64 take = std::min<sqlite3_int64>(pageStart + ps, off + amt) - pos;
        const int rc = s->real->pMethods->xRead(s->real, page.data(), static_cast<int>(ps), pageStart);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            // Past the end of the file, or a cut page: what is missing reads as zeros.
            std::memset(out + (pos - off), 0, take);
            result = SQLITE_IOERR_SHORT_READ;
        } else if (rc != SQLITE_OK) {
            return rc;
        } else {
            if (!s->cipher->Decipher(static_cast<uint32_t>(pageStart / ps + 1), page.data(), page.data(), ps))
                return SQLITE_IOERR_READ;
            std::memcpy(out + (pos - off), page.data() + (pos - pageStart), take);
        }
        pos += take;
    }
    return result;
}

int MainWrite(FileState* s, const void* buf, int amt, sqlite3_int64 off) {
    if (s->wrongKey)
        return SQLITE_NOTADB;
    if (!s->cipher)
        return s->real->pMethods->xWrite(s->real, buf, amt, off);
    const auto* in = static_cast<const uint8_t*>(buf);
    // Page 1 carries the page size; it changes only through a rewrite that starts there.
    if (off == 0 && amt >= 32 && ValidPageSize(HeaderPageSize(in)))
        s->pageSize = HeaderPageSize(in);
    if (s->pageSize == 0) {
        if (!ValidPageSize(static_cast<uint32_t>(amt)) || off % amt != 0)
            return SQLITE_IOERR_WRITE;
        s->pageSize = static_cast<uint32_t>(amt);
    }
    const sqlite3_int64 ps = s->pageSize;
    std::vector<uint8_t> page(ps);
    for (sqlite3_int64 pos = off; pos < off + amt;) {
        const sqlite3_int64 pageStart = pos / ps * ps;
        const sqlite3_int64 take = std::min<sqlite3_int64>(pageStart + ps, off + amt) - pos;
        const auto pageNumber = static_cast<uint32_t>(pageStart / ps + 1);
        if (take != ps) { // a part of a page: read, patch, write the whole page again
            const int rc = MainRead(s, page.data(), static_cast<int>(ps), pageStart);
            if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
                return rc;
        }
        std::memcpy(page.data() + (pos - pageStart), in + (pos - off), take);
        if (!s->cipher->Encipher(pageNumber, page.data(), page.data(), ps))
            return SQLITE_IOERR_WRITE;
        const int rc = s->real->pMethods->xWrite(s->real, page.data(), static_cast<int>(ps), pageStart);
        if (rc != SQLITE_OK)
            return rc;
        pos += take;
    }
    return SQLITE_OK;
}

// ---- journal page images --------------------------------------------------------------

// A page image is a write or read of one page size, 4 bytes after its page number.
bool IsPageImage(const FileState* s, int amt, sqlite3_int64 off) {
    const FileState* db = s->mainDb;
    return db && db->cipher && db->pageSize != 0 && static_cast<uint32_t>(amt) == db->pageSize &&
           off % kSectorSize != 0 && off >= 4;
}

int ImagePageNumber(FileState* s, sqlite3_int64 off, uint32_t& pageNumber) {
    if (s->lastWordOffset == off - 4) {
        pageNumber = s->lastWord;
        return SQLITE_OK;
    }
    uint8_t word[4];
    const int rc = s->real->pMethods->xRead(s->real, word, 4, off - 4);
    pageNumber = BigEndian32(word);
    return rc;
}

void NoteWord(FileState* s, const void* buf, int amt, sqlite3_int64 off) {
    if (amt == 4) {
        s->lastWordOffset = off;
        s->lastWord = BigEndian32(static_cast<const uint8_t*>(buf));
    }
}

// A refused key must not read or write a journal either.
bool RefusedKey(const FileState* s) {
    return s->mainDb && s->mainDb->wrongKey;
}

int JournalRead(FileState* s, void* buf, int amt, sqlite3_int64 off) {
    if (RefusedKey(s))
        return SQLITE_NOTADB;
    const int rc = s->real->pMethods->xRead(s->real, buf, amt, off);
    if (rc != SQLITE_OK)
        return rc;
    NoteWord(s, buf, amt, off);
    if (!IsPageImage(s, amt, off))
        return SQLITE_OK;
    uint32_t pageNumber = 0;
    const int prc = ImagePageNumber(s, off, pageNumber);
    if (prc != SQLITE_OK)
        return prc;
    auto* p = static_cast<uint8_t*>(buf);
    return s->mainDb->cipher->Decipher(pageNumber, p, p, amt) ? SQLITE_OK : SQLITE_IOERR_READ;
}

int JournalWrite(FileState* s, const void* buf, int amt, sqlite3_int64 off) {
    if (RefusedKey(s))
        return SQLITE_NOTADB;
    NoteWord(s, buf, amt, off);
    if (!IsPageImage(s, amt, off))
        return s->real->pMethods->xWrite(s->real, buf, amt, off);
    uint32_t pageNumber = 0;
    const int rc = ImagePageNumber(s, off, pageNumber);
    if (rc != SQLITE_OK)
        return rc;
    std::vector<uint8_t> image(amt);
    if (!s->mainDb->cipher->Encipher(pageNumber, static_cast<const uint8_t*>(buf), image.data(), amt))
        return SQLITE_IOERR_WRITE;
    return s->real->pMethods->xWrite(s->real, image.data(), amt, off);
}

// ---- io methods ---------------------------------------------------------------------------

int XClose(sqlite3_file* f) {
    FileState* s = StateOf(f);
    int rc = SQLITE_OK;
    if (s->real && s->real->pMethods)
        rc = s->real->pMethods->xClose(s->real);
    PageCipher::Release(s->cipher);
    delete s;
    reinterpret_cast<CodecFile*>(f)->state = nullptr;
    return rc;
}

int XRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
    FileState* s = StateOf(f);
    switch (s->kind) {
    case Kind::Memory: return MemRead(s, buf, amt, off);
    case Kind::MainDb: return MainRead(s, buf, amt, off);
    case Kind::Journal: return JournalRead(s, buf, amt, off);
    case Kind::Plain: break;
    }
    return s->real->pMethods->xRead(s->real, buf, amt, off);
}

int XWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
    FileState* s = StateOf(f);
    switch (s->kind) {
    case Kind::Memory: return MemWrite(s, buf, amt, off);
    case Kind::MainDb: return MainWrite(s, buf, amt, off);
    case Kind::Journal: return JournalWrite(s, buf, amt, off);
    case Kind::Plain: break;
    }
    return s->real->pMethods->xWrite(s->real, buf, amt, off);
}

int XTruncate(sqlite3_file* f, sqlite3_int64 size) {
    FileState* s = StateOf(f);
    if (s->kind == Kind::Memory) {
        if (static_cast<size_t>(size) < s->memory.size())
            s->memory.resize(size);
        return SQLITE_OK;
    }
    return s->real->pMethods->xTruncate(s->real, size);
}

int XSync(sqlite3_file* f, int flags) {
    FileState* s = StateOf(f);
    return s->kind == Kind::Memory ? SQLITE_OK : s->real->pMethods->xSync(s->real, flags);
}

int XFileSize(sqlite3_file* f, sqlite3_int64* size) {
    FileState* s = StateOf(f);
    if (s->kind == Kind::Memory) {
        *size = static_cast<sqlite3_int64>(s->memory.size());
        return SQLITE_OK;
    }
    return s->real->pMethods->xFileSize(s->real, size);
}

int XLock(sqlite3_file* f, int level) {
    FileState* s = StateOf(f);
    return s->kind == Kind::Memory ? SQLITE_OK : s->real->pMethods->xLock(s->real, level);
}

int XUnlock(sqlite3_file* f, int level) {
    FileState* s = StateOf(f);
    return s->kind == Kind::Memory ? SQLITE_OK : s->real->pMethods->xUnlock(s->real, level);
}

int XCheckReservedLock(sqlite3_file* f, int* out) {
    FileState* s = StateOf(f);
    if (s->kind == Kind::Memory) {
        *out = 0;
        return SQLITE_OK;
    }
    return s->real->pMethods->xCheckReservedLock(s->real, out);
}

int XFileControl(sqlite3_file* f, int op, void* arg) {
    FileState* s = StateOf(f);
    if (op == kFcntlSetKey) {
        if (s->kind != Kind::MainDb)
            return SQLITE_MISUSE;
        const auto* key = static_cast<const std::string_view*>(arg);
        PageCipher::Release(s->cipher);
        s->cipher = PageCipher::ForKey(*key);
        // An empty key would mean plain pages: refused, like a wrong one. A wrong key must not
        // read, write, or roll back a journal with garbage, and is not kept.
        const int rc = s->cipher ? CheckKeyAndLearnPageSize(s) : SQLITE_MISUSE;
        s->wrongKey = rc != SQLITE_OK;
        if (s->wrongKey)
            PageCipher::Release(s->cipher);
        else
            PageCipher::KeepOpened(s->cipher);
        return rc;
    }
    if (s->kind == Kind::Memory)
        return SQLITE_NOTFOUND;
    if (op == SQLITE_FCNTL_MMAP_SIZE && s->kind == Kind::MainDb && s->cipher) {
        // Mapped pages would bypass the cipher.
        *static_cast<sqlite3_int64*>(arg) = 0;
        return SQLITE_OK;
    }
    return s->real->pMethods->xFileControl(s->real, op, arg);
}

int XSectorSize(sqlite3_file*) { return kSectorSize; }

int XDeviceCharacteristics(sqlite3_file* f) {
    FileState* s = StateOf(f);
    if (s->kind == Kind::Memory)
        return 0;
    // Atomic-write and safe-append shortcuts would change how the journal is laid out.
    return s->real->pMethods->xDeviceCharacteristics(s->real) & SQLITE_IOCAP_POWERSAFE_OVERWRITE;
}

// Version 1: no shared memory (so no WAL) and no memory-mapped pages.
const sqlite3_io_methods kIoMethods = {
    .iVersion = 1,
    .xClose = XClose,
    .xRead = XRead,
    .xWrite = XWrite,
    .xTruncate = XTruncate,
    .xSync = XSync,
    .xFileSize = XFileSize,
    .xLock = XLock,
    .xUnlock = XUnlock,
    .xCheckReservedLock = XCheckReservedLock,
    .xFileControl = XFileControl,
    .xSectorSize = XSectorSize,
    .xDeviceCharacteristics = XDeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// ---- the VFS ------------------------------------------------------------------------------

int XOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* cf = reinterpret_cast<CodecFile*>(file);
    cf->base.pMethods = nullptr;
    if (flags & (SQLITE_OPEN_WAL))
        return SQLITE_CANTOPEN; // WAL frames would be written in plain form
    auto state = std::make_unique<FileState>();
    if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB)) {
        state->kind = Kind::Memory;
        if (outFlags)
            *outFlags = flags;
        cf->state = state.release();
        cf->base.pMethods = &kIoMethods;
        return SQLITE_OK;
    }
    if (flags & SQLITE_OPEN_MAIN_DB) {
        state->kind = Kind::MainDb;
    } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
        state->kind = Kind::Journal;
        sqlite3_file* db = name ? sqlite3_database_file_object(name) : nullptr;
        if (db && db->pMethods == &kIoMethods)
            state->mainDb = StateOf(db);
    }
    state->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(CodecFile));
    sqlite3_vfs* real = RealVfs(vfs);
    const int rc = real->xOpen(real, name, state->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (state->real->pMethods)
            state->real->pMethods->xClose(state->real);
        return rc;
    }
    cf->state = state.release();
    cf->base.pMethods = &kIoMethods;
    return SQLITE_OK;
}

int XDelete(sqlite3_vfs* v, const char* n, int s) { return RealVfs(v)->xDelete(RealVfs(v), n, s); }
int XAccess(sqlite3_vfs* v, const char* n, int f, int* o) { return RealVfs(v)->xAccess(RealVfs(v), n, f, o); }
int XFullPathname(sqlite3_vfs* v, const char* n, int c, char* o) {
    return RealVfs(v)->xFullPathname(RealVfs(v), n, c, o);
}
void* XDlOpen(sqlite3_vfs* v, const char* n) { return RealVfs(v)->xDlOpen(RealVfs(v), n); }
void XDlError(sqlite3_vfs* v, int n, char* m) { RealVfs(v)->xDlError(RealVfs(v), n, m); }
void (*XDlSym(sqlite3_vfs* v, void* h, const char* s))(void) { return RealVfs(v)->xDlSym(RealVfs(v), h, s); }
void XDlClose(sqlite3_vfs* v, void* h) { RealVfs(v)->xDlClose(RealVfs(v), h); }
int XRandomness(sqlite3_vfs* v, int n, char* o) { return RealVfs(v)->xRandomness(RealVfs(v), n, o); }
int XSleep(sqlite3_vfs* v, int us) { return RealVfs(v)->xSleep(RealVfs(v), us); }
int XCurrentTime(sqlite3_vfs* v, double* t) { return RealVfs(v)->xCurrentTime(RealVfs(v), t); }
int XGetLastError(sqlite3_vfs* v, int n, char* m) { return RealVfs(v)->xGetLastError(RealVfs(v), n, m); }
int XCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* t) {
    return RealVfs(v)->xCurrentTimeInt64(RealVfs(v), t);
}

sqlite3_vfs* RegisterVfs() {
    // Velkin reads no memory statistics of SQLite; keeping them takes a process-wide lock on
    // every allocation, which the bulk operations' threads felt. Only possible before SQLite
    // starts (the lookup below starts it); later the call is refused and changes nothing.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(CodecFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = XOpen;
    vfs.xDelete = XDelete;
    vfs.xAccess = XAccess;
    vfs.xFullPathname = XFullPathname;
    vfs.xDlOpen = XDlOpen;
    vfs.xDlError = XDlError;
    vfs.xDlSym = XDlSym;
    vfs.xDlClose = XDlClose;
    vfs.xRandomness = XRandomness;
    vfs.xSleep = XSleep;
    vfs.xCurrentTime = XCurrentTime;
    vfs.xGetLastError = XGetLastError;
    vfs.xCurrentTimeInt64 = XCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}

// ---- re-key -------------------------------------------------------------------------------

bool Step(int step) {
    const RekeyStepHook hook = g_rekeyHook.load();
    return !hook || hook(step);
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    int Open(const std::string& path, std::string_view key) {
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, PageCodecVfsName());
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, 60000);
            rc = KeyConnection(db, key);
        }
        return rc;
    }
};

bool SyncPath(const std::string& path, int flags) {
    const UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

const char* PageCodecVfsName() {
    static sqlite3_vfs* vfs = RegisterVfs();
    return vfs->zName;
}

int KeyConnection(sqlite3* db, std::string_view keyText) {
    // Deleted and overwritten texts are overwritten on the page too, so that no free page or
    // free space keeps them, whatever default the system's SQLite was built with.
    const int rc = sqlite3_exec(db, "PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_file_control(db, "main", kFcntlSetKey, &keyText);
}

void SetRekeyStepHook(RekeyStepHook hook) { g_rekeyHook.store(hook); }

int RekeyDatabaseFile(const std::string& path, std::string_view oldKey, std::string_view newKey) {
    const std::string temp = path + ".rekey";
    // The guard holds off other writers from before the copy until the new file is in place;
    // the copy itself reads through a connection of its own, as a backup must not read from
    // a connection that is in a write transaction.
    Connection guard;
    int rc = guard.Open(path, oldKey);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(guard.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    auto release = [&guard] { sqlite3_exec(guard.db, "ROLLBACK;", nullptr, nullptr, nullptr); };

    // A copy left by an earlier, interrupted re-key is of no use.
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
    {
        Connection source;
        Connection target;
        rc = source.Open(path, oldKey);
        if (rc == SQLITE_OK)
            rc = target.Open(temp, newKey);
        sqlite3_backup* backup = rc == SQLITE_OK ? sqlite3_backup_init(target.db, "main", source.db, "main") : nullptr;
        if (!backup) {
            rc = rc != SQLITE_OK ? rc : sqlite3_errcode(target.db);
        } else {
            rc = sqlite3_backup_step(backup, -1);
            const int finish = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finish : rc;
        }
    }
    struct stat st{};
    if (rc == SQLITE_OK && ::stat(path.c_str(), &st) == 0)
        ::chmod(temp.c_str(), st.st_mode & 07777);
    if (rc == SQLITE_OK && !SyncPath(temp, O_RDONLY))
        rc = SQLITE_IOERR_FSYNC;
    if (rc == SQLITE_OK) {
        if (!Step(1) || ::rename(temp.c_str(), path.c_str()) != 0)
            rc = SQLITE_IOERR;
    }
    if (rc != SQLITE_OK) {
        ::unlink(temp.c_str());
        release();
        return rc;
    }
    Step(2);
    SyncPath(FolderOf(path), O_RDONLY | O_DIRECTORY);
    release();
    return SQLITE_OK;
}

} // namespace velkin
