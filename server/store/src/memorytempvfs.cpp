/*
 * Clones SQLite's default VFS and swaps in its own open call, so that a file opened without a name
 * becomes a byte vector on the heap. name() fills the two VFS globals once and registers the
 * clone. From then on vfsOpen decides file by file, and the method table it leaves in the file
 * sends later calls either to the system VFS or to the mem functions here. Each memory file owns
 * its vector from vfsOpen until memClose.
 */
#include "memorytempvfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace bstore {
namespace {

// SQLite allocates this block as raw memory of szOsFile bytes and runs no constructor, so the
// vector is held by pointer and created in vfsOpen.
struct MemoryFile {
    sqlite3_file base;  // first: SQLite sees a sqlite3_file
    std::vector<unsigned char>* data;
};

std::vector<unsigned char>& bytes(sqlite3_file* f) {
    return *reinterpret_cast<MemoryFile*>(f)->data;
}

// Frees the vector only; the MemoryFile block itself belongs to SQLite.
int memClose(sqlite3_file* f) {
    delete reinterpret_cast<MemoryFile*>(f)->data;
    reinterpret_cast<MemoryFile*>(f)->data = nullptr;
    return SQLITE_OK;
}

int memRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    const std::vector<unsigned char>& d = bytes(f);
    // Clamped to 0 for an offset past the end. With 100 bytes stored, reading 20 at offset 90
    // gives available = 10: ten bytes are copied, ten zeroed, and the short read is reported.
    const sqlite3_int64 available = std::max<sqlite3_int64>(0, static_cast<sqlite3_int64>(d.size()) - offset);
    const int n = static_cast<int>(std::min<sqlite3_int64>(amount, available));
    if (n > 0) std::memcpy(out, d.data() + offset, static_cast<size_t>(n));
    if (n < amount) {
        // SQLite expects the missing tail zero-filled on a short read.
        std::memset(static_cast<unsigned char*>(out) + n, 0, static_cast<size_t>(amount - n));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int memWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
    std::vector<unsigned char>& d = bytes(f);
    try {
        const size_t end = static_cast<size_t>(offset) + static_cast<size_t>(amount);
        // A write past the end zero-fills the gap: with 100 bytes stored, 50 bytes at offset 200
        // grow the file to 250 and leave 100 to 199 zero.
        if (d.size() < end) d.resize(end);
    } catch (const std::bad_alloc&) {
        // The exception becomes a result code because it must not unwind through SQLite's C code.
        return SQLITE_IOERR_NOMEM;
    }
    std::memcpy(d.data() + offset, in, static_cast<size_t>(amount));
    return SQLITE_OK;
}

int memTruncate(sqlite3_file* f, sqlite3_int64 size) {
    std::vector<unsigned char>& d = bytes(f);
    // Only ever shrinks; a size at or above the current one changes nothing.
    if (static_cast<sqlite3_int64>(d.size()) > size)
        d.resize(static_cast<size_t>(size));  // keeps the capacity for the next statement
    return SQLITE_OK;
}

int memSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int memFileSize(sqlite3_file* f, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>(bytes(f).size());
    return SQLITE_OK;
}

// A nameless file has no path by which another connection could open it, so locking has nothing to
// guard.
int memLock(sqlite3_file*, int) {
    return SQLITE_OK;
}
int memUnlock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int memCheckReservedLock(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}

int memFileControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int memSectorSize(sqlite3_file*) {
    return 4096;
}
int memDeviceCharacteristics(sqlite3_file*) {
    return SQLITE_IOCAP_SAFE_APPEND | SQLITE_IOCAP_SEQUENTIAL;
}

// At version 1 SQLite does not call the trailing null entries.
const sqlite3_io_methods kMemoryMethods = {1,  // iVersion: no shared memory, no mmap
                                           memClose,
                                           memRead,
                                           memWrite,
                                           memTruncate,
                                           memSync,
                                           memFileSize,
                                           memLock,
                                           memUnlock,
                                           memCheckReservedLock,
                                           memFileControl,
                                           memSectorSize,
                                           memDeviceCharacteristics,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

sqlite3_vfs* g_system = nullptr;
// Static storage is required: SQLite keeps this pointer after registration.
sqlite3_vfs g_vfs;

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    // The system VFS gets its own structure, not the clone, and installs its own methods in the
    // file.
    if (name) return g_system->xOpen(g_system, name, file, flags, outFlags);
    auto* m = reinterpret_cast<MemoryFile*>(file);
    m->base.pMethods = nullptr;  // on failure SQLite must not call xClose
    m->data = new (std::nothrow) std::vector<unsigned char>();
    if (!m->data) return SQLITE_NOMEM;
    m->base.pMethods = &kMemoryMethods;
    if (outFlags) *outFlags = flags;
    return SQLITE_OK;
}

}  // namespace

const char* MemoryTempVfs::name() {
    static std::once_flag once;
    // If the setup throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        g_system = sqlite3_vfs_find(nullptr);
        if (!g_system) throw std::runtime_error("SQLite has no default VFS");
        // Everything but xOpen is the system VFS's own (its functions read only mxPathname and
        // pAppData from the structure, which the copy keeps).
        g_vfs = *g_system;
        g_vfs.zName = "bstore-memtemp";
        g_vfs.pNext = nullptr;
        // SQLite allocates this many bytes before it is known which kind of file vfsOpen will
        // make, so the block must fit the larger one.
        g_vfs.szOsFile = std::max<int>(g_system->szOsFile, static_cast<int>(sizeof(MemoryFile)));
        g_vfs.xOpen = vfsOpen;
        if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) throw std::runtime_error("cannot register the bstore VFS");
    });
    return g_vfs.zName;
}

}  // namespace bstore
