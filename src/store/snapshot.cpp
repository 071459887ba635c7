/*
 * Puts a layer over SQLite's default VFS so that one reading connection goes on seeing a database
 * file as it was while other connections of this process write to it. A Hold marks the reader's
 * open file and lists its state; a writer on the same file first makes the reader's lock go, then
 * copies each old page into that state before overwriting or cutting it off. Reads by the held
 * file lay those copies over what the disk now has. install() must run before the connections are
 * opened, and a hold that can no longer give the old view is marked broken, which its owner has to
 * ask about. The list mutex and a state's own mutex are never held together.
 */
#include "snapshot.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sqlite_util.h"

namespace qf::snapshot {

namespace {

// Found once in install(), before our layer is registered; every forwarded call goes to it.
sqlite3_vfs* g_real = nullptr;  // the layer underneath: SQLite's default
sqlite3_vfs g_vfs;
// Applies to each hold separately. 64 MiB is 16384 pages of 4096 bytes; the next page breaks the
// hold.
std::atomic<long long> g_keepLimit{64LL << 20};

// One open file: ours, with SQLite's own file right behind it.
struct File {
    // Must stay the first member: SQLite hands us a sqlite3_file pointer, and self() casts it
    // straight to File.
    sqlite3_file base;
    sqlite3_file* real;
    bool mainDb;
    dev_t dev;
    ino_t ino;
    Hold::State* held;  // set while a hold stands on this file (touched by its own thread)
};
// Rounded up to a multiple of 8 so that SQLite's own file behind it is aligned: a struct of 50
// bytes would give 56.
constexpr int kHead = int((sizeof(File) + 7) / 8 * 8);

}  // namespace

// Shared between the reader's thread and the writers' threads. The identity, page size and size
// are set before the hold is listed and stay fixed; the kept pages, the counter and the flags
// change under m.
struct Hold::State {
    std::mutex m;
    dev_t dev = 0;
    ino_t ino = 0;
    File* reader = nullptr;
    sqlite3_int64 pageSize = 0, size = 0;  // the file as held
    std::unordered_map<sqlite3_int64, std::vector<char>> kept;  // page index -> the page as held
    long long keptBytes = 0;
    std::uint32_t counter = 0;  // the change counter as this program last left it
    bool lockHeld = true, letGo = false, broken = false, ended = false;
};

namespace {

std::mutex g_holdsMutex;
std::vector<std::shared_ptr<Hold::State>> g_holds;
std::atomic<int> g_holdCount{0};

// The holds on the file another of our connections has open.
std::vector<std::shared_ptr<Hold::State>> holdsOn(const File* f)
{
    std::vector<std::shared_ptr<Hold::State>> found;
    // Journals and temporary files leave here, and so does every write while no hold exists,
    // without taking the mutex.
    if (!f->mainDb || g_holdCount.load(std::memory_order_acquire) == 0) return found;
    std::lock_guard lock(g_holdsMutex);
    // Device and inode are compared rather than names, so a file opened by two different paths
    // still matches. The copied shared pointers keep a state alive for the writer even if its Hold
    // is destroyed meanwhile.
    for (const auto& s : g_holds)
        if (s->dev == f->dev && s->ino == f->ino && s->reader != f) found.push_back(s);
    return found;
}

std::uint32_t bigEndian32(const unsigned char* b) { return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3]; }

// Lets the reader's lock go so that one of ours may write (under s.m).
void letGo(Hold::State& s)
{
    // Unlocks the real file directly. Going through fileUnlock would end the hold, while here the
    // reader must go on believing it has its lock.
    if (s.ended || !s.lockHeld) return;
    s.reader->real->pMethods->xUnlock(s.reader->real, SQLITE_LOCK_NONE);
    s.lockHeld = false;
    s.letGo = true;
}

// Whether another program committed to the file since this program last
// did, the lock being let go (under s.m).
bool changedByOthers(Hold::State& s)
{
    // While the reader's lock stands, nobody else can commit, so nothing needs reading. Afterwards
    // the four bytes at offset 24 of the header, SQLite's change counter, tell; a failed read
    // counts as a change.
    if (s.lockHeld || s.ended) return false;
    unsigned char now[4];
    sqlite3_file* r = s.reader->real;
    return r->pMethods->xRead(r, now, 4, 24) != SQLITE_OK || bigEndian32(now) != s.counter;
}

void breakHold(Hold::State& s)
{
    // The copies are dropped as well, so from here on the reader gets the file's present bytes,
    // possibly a mix of old and new.
    s.broken = true;
    s.kept.clear();
    s.keptBytes = 0;
}

// Before one of ours writes [at, at + n): the pages it covers, as held, are
// kept unless they are already (under s.m).
void keepBefore(Hold::State& s, File* writer, const void* data, int n, sqlite3_int64 at)
{
    if (s.ended || s.broken) return;
    letGo(s);
    sqlite3_file* real = writer->real;
    // The counter occupies bytes 24 to 27, so only a write from offset 0 of at least 28 bytes
    // carries a new one. Truncation passes null data and skips this.
    if (at == 0 && n >= 28 && data) {
        // A commit writes page 1 first: the counter there now must be the one
        // this program left, or another program wrote the file meanwhile.
        unsigned char now[4];
        if (real->pMethods->xRead(real, now, 4, 24) != SQLITE_OK || bigEndian32(now) != s.counter) return breakHold(s);
        s.counter = bigEndian32(static_cast<const unsigned char*>(data) + 24);
    }
    // With 4096-byte pages, 8192 bytes written at 4096 cover pages 1 to 2, as 12287 / 4096 is 2.
    // Pages starting beyond the held size are left out, since the held view does not contain them.
    const sqlite3_int64 first = at / s.pageSize, last = (at + n - 1) / s.pageSize;
    for (sqlite3_int64 p = first; p <= last && p * s.pageSize < s.size; ++p) {
        // The first copy is the held one. A later write to the same page would find newer bytes,
        // which must not replace it.
        if (s.kept.count(p)) continue;
        std::vector<char> page(size_t(s.pageSize));
        const int rc = real->pMethods->xRead(real, page.data(), int(s.pageSize), p * s.pageSize);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return breakHold(s);
        s.keptBytes += s.pageSize;
        if (s.keptBytes > g_keepLimit.load()) return breakHold(s);
        s.kept.emplace(p, std::move(page));
    }
}

File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* realOf(sqlite3_file* f) { return self(f)->real; }

// A file whose open failed may have no methods, and then there is nothing to close.
int fileClose(sqlite3_file* f)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}

int fileRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at)
{
    File* me = self(f);
    sqlite3_file* r = me->real;
    // The disk is read before the kept pages are looked up. A writer keeps a page before changing
    // it, so if this read caught new or half-written bytes, the copy is already there to cover
    // them. Looking first would leave a gap.
    int rc = r->pMethods->xRead(r, out, n, at);
    Hold::State* s = me->held;
    if (!s || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)) return rc;
    // The held reader: each page changed since is served as it was.
    std::lock_guard lock(s->m);
    if (s->kept.empty()) return rc;
    sqlite3_int64 realSize = 0;
    if (rc == SQLITE_IOERR_SHORT_READ && r->pMethods->xFileSize(r, &realSize) != SQLITE_OK) return rc;
    bool whole = true;
    const sqlite3_int64 first = at / s->pageSize, last = (at + n - 1) / s->pageSize;
    for (sqlite3_int64 p = first; p <= last; ++p) {
        const sqlite3_int64 pageAt = p * s->pageSize;
        auto it = s->kept.find(p);
        if (it == s->kept.end()) {
            // A page without a copy must still lie wholly in the file, or the short read stands.
            // realSize stays 0 after a full read, but then the flag is not used.
            if (pageAt + s->pageSize > realSize) whole = false;
            continue;
        }
        // Copies just the overlap: 16 bytes asked for at offset 24 give from 24 and to 40, all out
        // of page 0.
        const sqlite3_int64 from = std::max(at, pageAt), to = std::min(at + n, pageAt + s->pageSize);
        std::memcpy(static_cast<char*>(out) + (from - at), it->second.data() + (from - pageAt), size_t(to - from));
    }
    // Pages cut off the end since are all served as they were.
    if (rc == SQLITE_IOERR_SHORT_READ && whole && at + n <= s->size) rc = SQLITE_OK;
    return rc;
}

int fileWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at)
{
    File* me = self(f);
    // The old pages have to be copied before the real write below, which destroys them.
    for (const auto& s : holdsOn(me)) {
        std::lock_guard lock(s->m);
        keepBefore(*s, me, data, n, at);
    }
    return me->real->pMethods->xWrite(me->real, data, n, at);
}

int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    // The start is rounded down to a page boundary: a cut to 10000 bytes with 4096-byte pages
    // keeps from 8192 on, so the partly cut page is saved whole.
    File* me = self(f);
    for (const auto& s : holdsOn(me)) {
        std::lock_guard lock(s->m);
        // Every page from the new end on is kept as it was (page 1 is never
        // among them); too many break the hold, which ends the loop.
        for (sqlite3_int64 at = size / s->pageSize * s->pageSize; at < s->size && !s->broken && !s->ended; at += s->pageSize)
            keepBefore(*s, me, nullptr, int(s->pageSize), at);
    }
    return me->real->pMethods->xTruncate(me->real, size);
}

int fileSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    File* me = self(f);
    // The reader must not learn that the file grew or shrank, or its size would disagree with the
    // pages it is served.
    if (Hold::State* s = me->held) {
        *size = s->size;  // set once, as the hold began
        return SQLITE_OK;
    }
    return me->real->pMethods->xFileSize(me->real, size);
}

int fileLock(sqlite3_file* f, int level)
{
    File* me = self(f);
    if (Hold::State* s = me->held) {
        // Held across the real call too, so that a writer's thread cannot release the lock while
        // the reader is changing its level.
        std::lock_guard lock(s->m);
        if (!s->lockHeld) return SQLITE_OK;  // let go for ours: the reader reads as held
        return me->real->pMethods->xLock(me->real, level);
    }
    // The reader's shared lock would keep a writer from ever getting the exclusive lock it needs
    // to commit, so it goes as soon as one of ours announces a write.
    if (level >= SQLITE_LOCK_RESERVED)
        for (const auto& s : holdsOn(me)) {
            std::lock_guard lock(s->m);
            letGo(*s);
        }
    return me->real->pMethods->xLock(me->real, level);
}

int fileUnlock(sqlite3_file* f, int level)
{
    File* me = self(f);
    if (Hold::State* s = me->held) {
        std::lock_guard lock(s->m);
        if (level == SQLITE_LOCK_NONE) {
            // The reader's transaction is over, and with it the hold: its next
            // read sees the file as it is.
            s->broken = s->broken || changedByOthers(*s);
            // Set after the check above, because changedByOthers answers false once a hold has
            // ended.
            s->ended = true;
            s->kept.clear();
            me->held = nullptr;
        }
        if (!s->lockHeld) return SQLITE_OK;
        return me->real->pMethods->xUnlock(me->real, level);
    }
    return me->real->pMethods->xUnlock(me->real, level);
}

int fileCheckReserved(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int fileSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int fileCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

// Our method table claims version 3 for every file, whatever the real one offers, so this and the
// later optional calls test the real version first.
int fileShmMap(sqlite3_file* f, int pg, int sz, int extend, void volatile** out)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmMap ? r->pMethods->xShmMap(r, pg, sz, extend, out) : SQLITE_IOERR_SHMMAP;
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmLock ? r->pMethods->xShmLock(r, offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void fileShmBarrier(sqlite3_file* f)
{
    sqlite3_file* r = realOf(f);
    if (r->pMethods->iVersion >= 2 && r->pMethods->xShmBarrier) r->pMethods->xShmBarrier(r);
}
int fileShmUnmap(sqlite3_file* f, int del)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 2 && r->pMethods->xShmUnmap ? r->pMethods->xShmUnmap(r, del) : SQLITE_OK;
}
int fileFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out)
{
    sqlite3_file* r = realOf(f);
    // A memory-mapped page would show the file's present bytes and bypass the kept copies, so a
    // held file gets none.
    if (self(f)->held || r->pMethods->iVersion < 3 || !r->pMethods->xFetch) {
        *out = nullptr;  // read through xRead instead
        return SQLITE_OK;
    }
    return r->pMethods->xFetch(r, at, n, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    sqlite3_file* r = realOf(f);
    return r->pMethods->iVersion >= 3 && r->pMethods->xUnfetch ? r->pMethods->xUnfetch(r, at, p) : SQLITE_OK;
}

// The address of this table also identifies our files: Hold compares against it before casting.
const sqlite3_io_methods kMethods = {
    3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock, fileCheckReserved,
    fileControl, fileSectorSize, fileCharacteristics, fileShmMap, fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch,
};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* me = self(f);
    // SQLite calls close after a failed open if methods are set, so they stay null until the real
    // file has its own.
    me->base.pMethods = nullptr;
    me->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(me) + kHead);
    me->mainDb = false;
    me->dev = 0;
    me->ino = 0;
    me->held = nullptr;
    // Zeroed so that the test of the real methods below is reliable even if the real open fails
    // early.
    std::memset(me->real, 0, size_t(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, me->real, flags, outFlags);
    if (me->real->pMethods) me->base.pMethods = &kMethods;
    // If stat fails, the file still works but counts as no main database, and a Hold on it does
    // nothing.
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && name) {
        struct stat st;
        if (::stat(name, &st) == 0) {
            me->mainDb = true;
            me->dev = st.st_dev;
            me->ino = st.st_ino;
        }
    }
    return rc;
}

// These forward with g_real as the first argument, not our own struct, since a method underneath
// may use its own pAppData.
int vfsDelete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void vfsDlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int vfsSleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int vfsLastError(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0; }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) { return g_real->xSetSystemCall(g_real, name, p); }
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name) { return g_real->xGetSystemCall(g_real, name); }
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name) { return g_real->xNextSystemCall(g_real, name); }

}  // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real || g_real->iVersion < 3) return;  // the layer needs SQLite's full interface; without it, holds are inert
        // Starts from a copy, so the limits such as the longest path name carry over; the members
        // that differ are then replaced.
        g_vfs = *g_real;
        // SQLite allocates this many bytes for each open file: our head, then room for the real
        // one.
        g_vfs.szOsFile = kHead + g_real->szOsFile;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "quillfen";
        g_vfs.pAppData = nullptr;
        g_vfs.xOpen = vfsOpen;
        g_vfs.xDelete = vfsDelete;
        g_vfs.xAccess = vfsAccess;
        g_vfs.xFullPathname = vfsFullPathname;
        g_vfs.xDlOpen = vfsDlOpen;
        g_vfs.xDlError = vfsDlError;
        g_vfs.xDlSym = vfsDlSym;
        g_vfs.xDlClose = vfsDlClose;
        g_vfs.xRandomness = vfsRandomness;
        g_vfs.xSleep = vfsSleep;
        g_vfs.xCurrentTime = vfsCurrentTime;
        g_vfs.xGetLastError = vfsLastError;
        g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        g_vfs.xSetSystemCall = vfsSetSystemCall;
        g_vfs.xGetSystemCall = vfsGetSystemCall;
        g_vfs.xNextSystemCall = vfsNextSystemCall;
        // The 1 makes this the default, so later connections use it without naming it. Those
        // already open keep the old layer, and a Hold on them is inert.
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

// The reader must already be in a read transaction, as the state starts out with its lock taken to
// be held. Each early return leaves the state without a reader, which makes the hold inert.
Hold::Hold(sql::Connection& reader) : s_(std::make_shared<State>())
{
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(reader.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || f->pMethods != &kMethods)
        return;
    File* me = self(f);
    unsigned char header[100];
    sqlite3_int64 size = 0;
    if (!me->mainDb || me->real->pMethods->xRead(me->real, header, 100, 0) != SQLITE_OK
        || me->real->pMethods->xFileSize(me->real, &size) != SQLITE_OK)
        return;
    // The header stores the size in two bytes, high one first: 0x10 0x00 is 4096. As 65536 does
    // not fit, the format writes it as 1.
    const int pageSize = (header[16] << 8) | header[17];
    s_->pageSize = pageSize == 1 ? 65536 : pageSize;
    // Below SQLite's smallest page size the header is not usable, and a zero would later be
    // divided by.
    if (s_->pageSize < 512) return;
    s_->size = size;
    s_->counter = bigEndian32(header + 24);
    s_->dev = me->dev;
    s_->ino = me->ino;
    s_->reader = me;
    me->held = s_.get();
    // Listed last: from here a writer on another thread may use every field set above.
    std::lock_guard lock(g_holdsMutex);
    g_holds.push_back(s_);
    g_holdCount.fetch_add(1, std::memory_order_release);
}

Hold::~Hold()
{
    // Unlisted first so that no new writer finds it; one that already has the state waits for its
    // mutex and then sees it ended. The reader's file must still be open, since its pointer is
    // cleared here.
    if (!s_->reader) return;
    {
        std::lock_guard lock(g_holdsMutex);
        g_holds.erase(std::find(g_holds.begin(), g_holds.end(), s_));
        g_holdCount.fetch_sub(1, std::memory_order_release);
    }
    std::lock_guard lock(s_->m);
    s_->ended = true;
    s_->reader->held = nullptr;
}

bool Hold::broken() const
{
    if (!s_->reader) return false;
    std::lock_guard lock(s_->m);
    // Also looks at the counter now, so a commit by another program shows even if none of ours has
    // written since.
    return s_->broken || changedByOthers(*s_);
}

bool Hold::letGo() const
{
    std::lock_guard lock(s_->m);
    return s_->letGo;
}

// Takes effect for running holds too, at the next page they keep.
void Hold::setKeepLimit(long long bytes) { g_keepLimit = bytes; }

}  // namespace qf::snapshot
