/*
 * Writes a minidump of the running process using only raw system calls and static buffers.
 * minidumpPrepare runs before any crash and stores processor, kernel and CPUID facts in
 * `prepared`, and captureThread copies each stopped thread's registers into a DumpThread.
 * writeMinidump then reads /proc/self/maps into mapsText, builds the module table from it, and
 * streams thread contexts, stack memory, module names and build ids, system info and the stream
 * lists through the buffered `out` writer. Each payload is placed first and its offset (RVA) kept,
 * so that the list streams written later can point back at it. The header and directory are
 * reserved as zeros at offset 0 and overwritten once every stream is placed; all this state is
 * global, so only one dump can be in progress at a time.
 */
#include "minidump.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "minidump_format.h"

namespace plat {
namespace {

// File mappings past this many modules are skipped; moduleNameRva and moduleCv are sized by it as
// well.
constexpr int kMaxModules = 768;
// At most this size minus one byte of /proc/self/maps is kept, the last byte being reserved for
// the terminating NUL.
constexpr size_t kMapsCapacity = 2 * 1024 * 1024;
// A larger stack keeps only the part nearest the stack pointer, that is the innermost frames.
constexpr uint64_t kStackCap = 1024 * 1024;  // of a thread's stack, from its stack pointer upwards
constexpr uint64_t kRedZone = 128;           // below the stack pointer, still the function's own
// Size of the write buffer in `out`; put flushes it each time it fills.
constexpr size_t kOutCapacity = 64 * 1024;
// Threads past this count in the request are left out of the dump; threadOut is sized by it.
constexpr int kMaxThreads = 512;

// Gathered before any crash.
struct Prepared {
    // Stays 1 when sysconf gives no usable count; it is one byte because
    // SystemInfo.numberOfProcessors is one byte, hence the cap below 255 in minidumpPrepare.
    uint8_t processors = 1;
    uint32_t kernelMajor = 0, kernelMinor = 0, kernelBuild = 0;
    char description[320] = {};
    // CPUID leaf 0's EBX, EDX and ECX in that order, the order the format's vendorId field
    // expects.
    uint32_t vendor[3] = {};
    uint32_t version = 0, features = 0, amdFeatures = 0;
};
// Filled only by minidumpPrepare and only read by writeMinidump, so it must be prepared before a
// crash happens.
Prepared prepared;

// Working memory of the writer: static, so the handler needs no heap and little stack.
char mapsText[kMapsCapacity];
// Bytes held in mapsText; after readMaps, mapsText[mapsLength] is a NUL, which the line scan in
// nextMap stops at.
size_t mapsLength = 0;

// One file-backed module: the address span of consecutive mappings of one path, starting at a
// mapping with file offset 0.
struct ModuleInfo {
    uint64_t base;
    uint64_t end;
    const char* path;  // inside mapsText, NUL-terminated by the parser
    uint32_t pathLength;
    // True when any of the merged mappings is executable; collectModules drops modules where none
    // is.
    bool executable;
};
ModuleInfo modules[kMaxModules];
int moduleCount = 0;

// Where each thread's context and stack landed in the file, kept so the thread list and memory
// list written later can refer to them.
struct ThreadOut {
    md::Location context;
    md::MemoryDescriptor stack;
};
ThreadOut threadOut[kMaxThreads];
// The RVA of each module's name and the location of its code-view record, written before the
// module list so the list can point at them; indices match `modules`.
uint32_t moduleNameRva[kMaxModules];
md::Location moduleCv[kMaxModules];

// Holds a PT_NOTE segment while elfFacts looks for the build id; only the first 4096 bytes of a
// larger note segment are searched.
uint8_t buildIdScratch[4096];

// ---- output -----------------------------------------------------------------------------------------------

struct Out {
    // -1 while no dump is open.
    int fd = -1;
    // The file offset the next byte will land at, counting bytes still in the buffer; it is the
    // RVA that put returns.
    uint32_t position = 0;
    // Bytes in `buffer` not yet written to the file.
    size_t used = 0;
    uint8_t buffer[kOutCapacity];
};
Out out;

// Writes straight to the fd, retrying after EINTR and after short writes.
void rawWrite(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(out.fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // disk full or gone: the rest is lost, the file is still closed
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void flush() {
    if (out.used) rawWrite(out.buffer, out.used);
    out.used = 0;
}

// Appends through the buffer and returns the file offset where the bytes begin; e.g. with position
// 100, putting 20 bytes returns 100 and leaves position at 120, whether or not a flush happens in
// between.
uint32_t put(const void* data, size_t size) {
    const uint32_t at = out.position;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        size_t room = kOutCapacity - out.used;
        // A full buffer is flushed before more is copied, so data larger than kOutCapacity goes
        // out in buffer-sized pieces.
        if (room == 0) {
            flush();
            room = kOutCapacity;
        }
        const size_t n = size < room ? size : room;
        std::memcpy(out.buffer + out.used, p, n);
        out.used += n;
        out.position += static_cast<uint32_t>(n);
        p += n;
        size -= n;
    }
    return at;
}

// Zeros come from one static 512-byte block, so any size costs neither stack nor heap.
void putZeros(size_t size) {
    static const uint8_t zeros[512] = {};
    while (size > 0) {
        const size_t n = size < sizeof zeros ? size : sizeof zeros;
        put(zeros, n);
        size -= n;
    }
}

// Pads with zero bytes until position is a multiple of `to`; e.g. position 1234 with align(16)
// writes 14 zeros and reaches 1248.
void align(uint32_t to) {
    while (out.position % to) putZeros(1);
}

// Process memory into the file. The kernel reads it for us, so an unreadable page ends in an error, never
// in a second fault; what cannot be read is written as zeros, keeping the size the descriptor states.
uint32_t putMemory(uint64_t address, uint64_t size) {
    // These bytes bypass the buffer and go straight to the fd, so the buffer must be empty first
    // or they would land before its contents.
    flush();
    const uint32_t at = out.position;
    uint64_t done = 0;
    while (done < size) {
        // A short count stops at the first unreadable byte; the next attempt starts there and
        // usually ends the loop with an error.
        const ssize_t n = ::write(out.fd, reinterpret_cast<const void*>(address + done), size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    // Advanced by hand because these bytes did not pass through put.
    out.position += static_cast<uint32_t>(done);
    if (done < size) putZeros(size - done);
    return at;
}

// A string of the format: its length in bytes and UTF-16 units, then a terminating zero unit.
uint32_t putString(const char* text, size_t length) {
    // The length word must sit on a 4-byte boundary, so the padding comes before the RVA is taken.
    align(4);
    uint16_t units[512];
    size_t count = 0;
    // Only the lead byte chooses the sequence length; continuation bytes add their low six bits,
    // and a lead byte whose sequence would run past `length` becomes one unit of its own value.
    // Stopping below 510 leaves room for a surrogate pair, so at most 511 units reach the 512-unit
    // array.
    for (size_t i = 0; i < length && count < 510;) {
        const auto c = static_cast<uint8_t>(text[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0 && i + 3 < length) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                 (text[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < length) {
            cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < length) {
            cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            len = 2;
        }
        i += len;
        // Code points above U+FFFF become a surrogate pair; e.g. U+1F600 gives cp 0xF600 after the
        // subtraction, a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units[count++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
            units[count++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units[count++] = static_cast<uint16_t>(cp);
        }
    }
    // The length counts UTF-16 bytes and leaves out the terminating zero unit.
    const uint32_t bytes = static_cast<uint32_t>(count * 2);
    const uint32_t at = put(&bytes, 4);
    put(units, count * 2);
    const uint16_t zero = 0;
    put(&zero, 2);
    return at;
}

// ---- the process's mappings --------------------------------------------------------------------------------

void readMaps() {
    // When the open fails, mapsLength stays 0: no modules are found, and no thread gets a stack
    // range.
    mapsLength = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // One byte is held back for the NUL written after the loop.
    while (mapsLength < kMapsCapacity - 1) {
        const ssize_t n = ::read(fd, mapsText + mapsLength, kMapsCapacity - 1 - mapsLength);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        mapsLength += static_cast<size_t>(n);
    }
    ::close(fd);
    mapsText[mapsLength] = '\0';
}

// Reads hex digits at p and leaves p on the first non-digit, which the caller checks as the
// separator; with no digits the result is 0.
uint64_t parseHex(const char*& p) {
    uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + static_cast<uint64_t>(c - 'A' + 10);
        else
            return v;
    }
}

// One parsed maps line; path points into mapsText and ends at the line's newline, not at a NUL, so
// pathLength must bound every use of it.
struct MapLine {
    uint64_t start, end, offset;
    bool readable, executable;
    const char* path;
    uint32_t pathLength;
};

// Walks the lines of mapsText from `cursor`; false at the end.
bool nextMap(size_t& cursor, MapLine& line) {
    // Lines read "start-end perms offset device inode [path]"; a line that does not begin with
    // start-end and a space is skipped.
    while (cursor < mapsLength) {
        const char* p = mapsText + cursor;
        const char* eol = p;
        while (*eol && *eol != '\n') ++eol;
        // The cursor moves past the newline before parsing, so a malformed line can never stall
        // the walk.
        cursor = static_cast<size_t>(eol - mapsText) + (*eol ? 1 : 0);
        line.start = parseHex(p);
        if (*p != '-') continue;
        ++p;
        line.end = parseHex(p);
        if (*p != ' ') continue;
        ++p;
        // perms is four characters such as r-xp: index 0 is read permission and index 2 is
        // execute.
        line.readable = p[0] == 'r';
        line.executable = p[2] == 'x';
        p += 4;
        while (p < eol && *p == ' ') ++p;
        line.offset = parseHex(p);
        // device and inode
        for (int field = 0; field < 2; ++field) {
            while (p < eol && *p == ' ') ++p;
            while (p < eol && *p != ' ') ++p;
        }
        while (p < eol && *p == ' ') ++p;
        // Anonymous mappings have no path and give pathLength 0; names such as [stack] keep their
        // brackets and so never count as files.
        line.path = p;
        line.pathLength = static_cast<uint32_t>(eol - p);
        return true;
    }
    return false;
}

// A module starts at a file mapping with offset 0 and absorbs the following lines of the same
// path, ending where the last of them ends; e.g. /lib/x.so mapped at 0x1000-0x2000 (offset 0),
// then 0x2000-0x5000 (r-x), then 0x5000-0x6000 gives one executable module 0x1000-0x6000. Any
// other line in between, an anonymous gap included, closes the module.
void collectModules() {
    moduleCount = 0;
    size_t cursor = 0;
    MapLine line;
    ModuleInfo* current = nullptr;
    while (nextMap(cursor, line)) {
        const bool file = line.pathLength > 0 && line.path[0] == '/';
        if (current && file && line.pathLength == current->pathLength &&
            std::memcmp(line.path, current->path, line.pathLength) == 0) {
            current->end = line.end;
            current->executable = current->executable || line.executable;
            continue;
        }
        current = nullptr;
        // A file line with a nonzero offset that continues no module starts none; once the table
        // is full, later files are ignored.
        if (!file || line.offset != 0 || moduleCount >= kMaxModules) continue;
        current = &modules[moduleCount++];
        *current = ModuleInfo{line.start, line.end, line.path, line.pathLength, line.executable};
    }
    // Only code modules count; data files mapped by the process do not.
    int kept = 0;
    // Compacts in place and keeps the order of the maps.
    for (int i = 0; i < moduleCount; ++i) {
        if (modules[i].executable) modules[kept++] = modules[i];
    }
    moduleCount = kept;
}

// The end of the readable mapping holding `address`, 0 when none holds it.
uint64_t readableEnd(uint64_t address) {
    // Scans the maps text from its start on every call; a mapping that holds the address but is
    // not readable gives 0, the same as no mapping.
    size_t cursor = 0;
    MapLine line;
    while (nextMap(cursor, line)) {
        if (address >= line.start && address < line.end) return line.readable ? line.end : 0;
    }
    return 0;
}

// When no readable mapping holds the address, the address itself is returned, so the caller's
// lower bound is not raised.
uint64_t readableStart(uint64_t address) {
    size_t cursor = 0;
    MapLine line;
    while (nextMap(cursor, line)) {
        if (address >= line.start && address < line.end) return line.readable ? line.start : address;
    }
    return address;
}

// What the dump tells of an ELF module, read from the file itself: its GNU build id (the length, 0 when it has
// none) and its SONAME (empty when it has none).
Elf64_Phdr phdrScratch[64];
// Program headers and dynamic entries are read into static scratch; past 64 headers or 512 entries
// the rest are not read.
Elf64_Dyn dynamicScratch[512];

// Reads the module's file through its maps path with pread, so the mapped image in memory is never
// touched. Both lookups depend on the program headers, so a file that is not 64-bit ELF with the
// standard header entry size yields no id and an empty SONAME.
size_t elfFacts(const ModuleInfo& module, uint8_t* id, size_t capacity, char* soname, size_t sonameCapacity) {
    soname[0] = '\0';
    char path[4096];
    // The path must fit with its NUL; a longer one gives no id and an empty SONAME.
    if (module.pathLength >= sizeof path) return 0;
    std::memcpy(path, module.path, module.pathLength);
    path[module.pathLength] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t found = 0;
    Elf64_Ehdr header;
    int phnum = 0;
    if (::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        phnum = header.e_phnum < 64 ? header.e_phnum : 64;
        const ssize_t want = static_cast<ssize_t>(phnum * sizeof(Elf64_Phdr));
        // A short read of the headers sets phnum to 0, which turns off both searches.
        if (::pread(fd, phdrScratch, static_cast<size_t>(want), static_cast<off_t>(header.e_phoff)) != want) phnum = 0;
    }
    for (int i = 0; i < phnum && !found; ++i) {
        const Elf64_Phdr& ph = phdrScratch[i];
        if (ph.p_type != PT_NOTE) continue;
        const size_t size = ph.p_filesz < sizeof buildIdScratch ? ph.p_filesz : sizeof buildIdScratch;
        const ssize_t got = ::pread(fd, buildIdScratch, size, static_cast<off_t>(ph.p_offset));
        if (got <= 0) continue;
        size_t at = 0;
        // Each note is a 12-byte header, then a name and a descriptor, each padded to 4 bytes;
        // e.g. a GNU note with namesz 4 and a 20-byte id gives next = at + 12 + 4 + 20 = at + 36.
        while (at + sizeof(Elf64_Nhdr) <= static_cast<size_t>(got)) {
            Elf64_Nhdr note;
            std::memcpy(&note, buildIdScratch + at, sizeof note);
            const size_t nameAt = at + sizeof note;
            const size_t descAt = nameAt + ((note.n_namesz + 3) & ~3u);
            const size_t next = descAt + ((note.n_descsz + 3) & ~3u);
            // A note that runs past the bytes read ends the search in this segment.
            if (next > static_cast<size_t>(got)) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(buildIdScratch + nameAt, "GNU", 4) == 0 && note.n_descsz <= capacity) {
                std::memcpy(id, buildIdScratch + descAt, note.n_descsz);
                found = note.n_descsz;
                break;
            }
            at = next;
        }
    }
    // The SONAME: DT_SONAME is an offset into the string table, whose address DT_STRTAB gives.
    for (int i = 0; i < phnum; ++i) {
        const Elf64_Phdr& ph = phdrScratch[i];
        if (ph.p_type != PT_DYNAMIC) continue;
        const size_t size = ph.p_filesz < sizeof dynamicScratch ? ph.p_filesz : sizeof dynamicScratch;
        const ssize_t got = ::pread(fd, dynamicScratch, size, static_cast<off_t>(ph.p_offset));
        // Only the first PT_DYNAMIC segment is looked at; a failed read there ends the SONAME
        // search.
        if (got <= 0) break;
        uint64_t strtab = 0, sonameAt = 0;
        bool hasSoname = false;
        for (size_t d = 0; d < static_cast<size_t>(got) / sizeof(Elf64_Dyn) && dynamicScratch[d].d_tag != DT_NULL;
             ++d) {
            if (dynamicScratch[d].d_tag == DT_STRTAB) strtab = dynamicScratch[d].d_un.d_ptr;
            if (dynamicScratch[d].d_tag == DT_SONAME) {
                sonameAt = dynamicScratch[d].d_un.d_val;
                hasSoname = true;
            }
        }
        if (!hasSoname) break;
        // DT_STRTAB holds a virtual address, so the PT_LOAD segment containing it turns it into a
        // file offset; e.g. strtab 0x1200 in a segment with p_vaddr 0x1000 and p_offset 0x800,
        // plus sonameAt 0x40, reads at 0x200 + 0x800 + 0x40 = 0xA40.
        for (int j = 0; j < phnum; ++j) {
            const Elf64_Phdr& load = phdrScratch[j];
            if (load.p_type != PT_LOAD || strtab < load.p_vaddr || strtab >= load.p_vaddr + load.p_filesz) continue;
            const off_t at = static_cast<off_t>(strtab - load.p_vaddr + load.p_offset + sonameAt);
            // Reads up to capacity - 1 bytes from the name onwards; the name's own NUL in the
            // string table ends it, and the last byte is forced to NUL for a name that fills the
            // buffer.
            const ssize_t n = ::pread(fd, soname, sonameCapacity - 1, at);
            soname[n > 0 ? n : 0] = '\0';
            soname[sonameCapacity - 1] = '\0';
            break;
        }
        break;
    }
    ::close(fd);
    return found;
}

// ---- registers ---------------------------------------------------------------------------------------------

void toContext(const DumpThread& thread, md::ContextAmd64& c) {
    // Zeroing first leaves ds, es, ss, the debug registers and the vector fields at 0 in the dump.
    std::memset(&c, 0, sizeof c);
    c.contextFlags = md::kContextAmd64Full;
    const greg_t* g = thread.registers.gregs;
    c.rax = static_cast<uint64_t>(g[REG_RAX]);
    c.rbx = static_cast<uint64_t>(g[REG_RBX]);
    c.rcx = static_cast<uint64_t>(g[REG_RCX]);
    c.rdx = static_cast<uint64_t>(g[REG_RDX]);
    c.rsi = static_cast<uint64_t>(g[REG_RSI]);
    c.rdi = static_cast<uint64_t>(g[REG_RDI]);
    c.rbp = static_cast<uint64_t>(g[REG_RBP]);
    c.rsp = static_cast<uint64_t>(g[REG_RSP]);
    c.r8 = static_cast<uint64_t>(g[REG_R8]);
    c.r9 = static_cast<uint64_t>(g[REG_R9]);
    c.r10 = static_cast<uint64_t>(g[REG_R10]);
    c.r11 = static_cast<uint64_t>(g[REG_R11]);
    c.r12 = static_cast<uint64_t>(g[REG_R12]);
    c.r13 = static_cast<uint64_t>(g[REG_R13]);
    c.r14 = static_cast<uint64_t>(g[REG_R14]);
    c.r15 = static_cast<uint64_t>(g[REG_R15]);
    c.rip = static_cast<uint64_t>(g[REG_RIP]);
    c.eflags = static_cast<uint32_t>(g[REG_EFL]);
    // cs is in bits 0-15 of this word, gs in bits 16-31 and fs in bits 32-47.
    const auto segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    c.cs = static_cast<uint16_t>(segments & 0xffff);
    c.gs = static_cast<uint16_t>((segments >> 16) & 0xffff);
    c.fs = static_cast<uint16_t>((segments >> 32) & 0xffff);
    std::memcpy(c.fltSave, thread.fpState, sizeof c.fltSave);
    // MXCSR sits at byte 24 of the FXSAVE area; it goes into the context's own field as well as
    // being inside fltSave.
    std::memcpy(&c.mxCsr, thread.fpState + 24, sizeof c.mxCsr);
}

uint64_t stackPointer(const DumpThread& thread) {
    return static_cast<uint64_t>(thread.registers.gregs[REG_RSP]);
}

}  // namespace

// With no context only tid and hasContext are set, and the registers keep whatever the DumpThread
// already held; fpregs is null when the kernel gave no FXSAVE area, which then reads as zeros.
void captureThread(DumpThread& thread, pid_t tid, const ucontext_t* context) {
    thread.tid = tid;
    thread.hasContext = context != nullptr;
    if (!context) return;
    std::memcpy(&thread.registers, &context->uc_mcontext, sizeof thread.registers);
    if (context->uc_mcontext.fpregs) {
        std::memcpy(thread.fpState, context->uc_mcontext.fpregs, sizeof thread.fpState);
    } else {
        std::memset(thread.fpState, 0, sizeof thread.fpState);
    }
}

void minidumpPrepare() {
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf or a count of 255 or more is recorded as 1.
    prepared.processors = static_cast<uint8_t>(cpus > 0 && cpus < 255 ? cpus : 1);
    utsname name{};
    if (::uname(&name) == 0) {
        const char* p = name.release;
        // Parses the first three numbers of the release; e.g. "1.2.3-x" gives 1, 2 and 3, while
        // "1.2" leaves the build number at 0.
        uint32_t* parts[3] = {&prepared.kernelMajor, &prepared.kernelMinor, &prepared.kernelBuild};
        for (auto* part : parts) {
            uint32_t v = 0;
            while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
            *part = v;
            if (*p == '.')
                ++p;
            else
                break;
        }
        // "Linux <release> <version> <machine>", the description the readers show for the system.
        const char* pieces[] = {name.sysname, " ", name.release, " ", name.version, " ", name.machine};
        // Copies the pieces until the buffer is full, keeping one byte for the NUL.
        size_t at = 0;
        for (const char* piece : pieces) {
            for (; *piece && at + 1 < sizeof prepared.description; ++piece) prepared.description[at++] = *piece;
        }
        prepared.description[at] = '\0';
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    // If a leaf is not supported the fields stay zero; leaf 1's EAX is the family, model and
    // stepping signature and its EDX the feature bits.
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        prepared.vendor[0] = b;
        prepared.vendor[1] = d;
        prepared.vendor[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        prepared.version = a;
        prepared.features = d;
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) prepared.amdFeatures = d;
}

bool writeMinidump(const DumpRequest& request) {
    // Mode 0600 limits the dump to its owner, and O_TRUNC empties a file left by an earlier crash.
    out.fd = ::open(request.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0) return false;
    out.position = 0;
    out.used = 0;

    // The maps are read afresh at crash time, so modules and stack ranges match the process as it
    // died.
    readMaps();
    collectModules();

    // Directory slots 0 to 5 hold system info, thread list, module list, memory list, exception
    // and maps text.
    constexpr uint32_t kStreams = 6;
    md::Header header{};
    header.signature = md::kSignature;
    header.version = md::kVersion;
    header.streamCount = kStreams;
    // The directory follows the 32-byte header directly, which is why both are reserved together.
    header.streamDirectoryRva = sizeof(md::Header);
    header.timeDateStamp = static_cast<uint32_t>(::time(nullptr));
    md::Directory directory[kStreams] = {};
    // Room for header and directory, filled in last.
    putZeros(sizeof header + sizeof directory);

    // Thread contexts and stacks.
    const int threadCount = request.threadCount < kMaxThreads ? request.threadCount : kMaxThreads;
    // Stays zero-sized when no listed thread has the crashing tid.
    md::Location crashingContext{};
    for (int i = 0; i < threadCount; ++i) {
        const DumpThread& thread = request.threads[i];
        md::ContextAmd64 context;
        toContext(thread, context);
        align(16);
        threadOut[i].context = {sizeof context, put(&context, sizeof context)};
        if (thread.tid == request.crashingTid) crashingContext = threadOut[i].context;

        // The range runs from 128 bytes below the stack pointer to the end of its readable
        // mapping, at most 1 MiB above it, and no lower than that mapping's start; e.g. sp 0x11000
        // in a readable mapping 0x10000-0x19000 gives low 0x10F80, high 0x19000 and 0x8080 bytes.
        uint64_t low = stackPointer(thread) - kRedZone;
        const uint64_t spEnd = readableEnd(stackPointer(thread));
        uint64_t high = spEnd ? spEnd : 0;
        if (high && high - stackPointer(thread) > kStackCap) high = stackPointer(thread) + kStackCap;
        if (high) {
            const uint64_t mapStart = readableStart(stackPointer(thread));
            if (low < mapStart) low = mapStart;
        }
        // A thread whose stack pointer lies in no readable mapping gets an empty stack and is left
        // out of the memory list.
        threadOut[i].stack = {0, {0, 0}};
        if (high > low) {
            align(16);
            threadOut[i].stack.startOfMemoryRange = low;
            threadOut[i].stack.memory = {static_cast<uint32_t>(high - low), putMemory(low, high - low)};
        }
    }

    // Module names and build ids. A library is named by its SONAME in its folder, as the symbol tools name it.
    for (int i = 0; i < moduleCount; ++i) {
        // The code-view record is the 4-byte signature followed by up to 64 bytes of build id; a
        // module with no id gets the signature alone.
        uint8_t cv[4 + 64];
        const uint32_t signature = md::kCvElfSignature;
        std::memcpy(cv, &signature, 4);
        char soname[256];
        const size_t idLength = elfFacts(modules[i], cv + 4, 64, soname, sizeof soname);
        // The folder is everything up to the last slash; e.g. /usr/lib/libfoo.so.1.2 whose SONAME
        // is libfoo.so.1 is named /usr/lib/libfoo.so.1.
        if (soname[0]) {
            char named[4096 + 256];
            size_t folder = modules[i].pathLength;
            while (folder > 0 && modules[i].path[folder - 1] != '/') --folder;
            std::memcpy(named, modules[i].path, folder);
            const size_t sonameLength = std::strlen(soname);
            std::memcpy(named + folder, soname, sonameLength);
            moduleNameRva[i] = putString(named, folder + sonameLength);
        } else {
            moduleNameRva[i] = putString(modules[i].path, modules[i].pathLength);
        }
        align(4);
        moduleCv[i] = {static_cast<uint32_t>(4 + idLength), put(cv, 4 + idLength)};
    }

    // System information.
    const uint32_t descriptionRva = putString(prepared.description, std::strlen(prepared.description));
    md::SystemInfo system{};
    system.processorArchitecture = md::kCpuArchitectureAmd64;
    // processorLevel is the family field, bits 8-11, and processorRevision puts the model (bits
    // 4-7) in its high byte and the stepping (bits 0-3) in its low byte; e.g. version 0x306A9
    // gives level 6 and revision 0x0A09.
    system.processorLevel = static_cast<uint16_t>((prepared.version >> 8) & 0xf);
    system.processorRevision = static_cast<uint16_t>(((prepared.version >> 4) & 0xf) << 8 | (prepared.version & 0xf));
    system.numberOfProcessors = prepared.processors;
    system.majorVersion = prepared.kernelMajor;
    system.minorVersion = prepared.kernelMinor;
    system.buildNumber = prepared.kernelBuild;
    system.platformId = md::kOsLinux;
    system.csdVersionRva = descriptionRva;
    std::memcpy(system.vendorId, prepared.vendor, sizeof system.vendorId);
    system.versionInformation = prepared.version;
    system.featureInformation = prepared.features;
    system.amdExtendedCpuFeatures = prepared.amdFeatures;
    align(4);
    directory[0] = {md::kSystemInfoStream, {sizeof system, put(&system, sizeof system)}};

    // Thread list.
    align(4);
    const uint32_t count = static_cast<uint32_t>(threadCount);
    // A count, then one Thread per captured thread in request order, each pointing at the context
    // and stack written above.
    const uint32_t threadListRva = put(&count, 4);
    for (int i = 0; i < threadCount; ++i) {
        md::Thread t{};
        t.threadId = static_cast<uint32_t>(request.threads[i].tid);
        t.stack = threadOut[i].stack;
        t.threadContext = threadOut[i].context;
        put(&t, sizeof t);
    }
    directory[1] = {md::kThreadListStream, {4 + count * static_cast<uint32_t>(sizeof(md::Thread)), threadListRva}};

    // Module list.
    const uint32_t modules32 = static_cast<uint32_t>(moduleCount);
    // Needs no align: the thread list began 4-aligned and is 4 bytes plus 48-byte entries, so it
    // ends on a 4-byte boundary.
    const uint32_t moduleListRva = put(&modules32, 4);
    for (int i = 0; i < moduleCount; ++i) {
        md::Module m{};
        m.baseOfImage = modules[i].base;
        m.sizeOfImage = static_cast<uint32_t>(modules[i].end - modules[i].base);
        m.moduleNameRva = moduleNameRva[i];
        m.cvRecord = moduleCv[i];
        put(&m, sizeof m);
    }
    directory[2] = {md::kModuleListStream, {4 + modules32 * static_cast<uint32_t>(sizeof(md::Module)), moduleListRva}};

    // Memory list: the stacks.
    align(4);
    // Only threads with a stack range get a descriptor; each points at the same bytes as its
    // Thread entry rather than a second copy.
    uint32_t ranges = 0;
    for (int i = 0; i < threadCount; ++i) ranges += threadOut[i].stack.memory.dataSize ? 1 : 0;
    const uint32_t memoryListRva = put(&ranges, 4);
    for (int i = 0; i < threadCount; ++i) {
        if (threadOut[i].stack.memory.dataSize) put(&threadOut[i].stack, sizeof threadOut[i].stack);
    }
    directory[3] = {md::kMemoryListStream,
                    {4 + ranges * static_cast<uint32_t>(sizeof(md::MemoryDescriptor)), memoryListRva}};

    // The exception: the signal, its code and the faulting address, on the crashing thread.
    md::ExceptionStream exception{};
    exception.threadId = static_cast<uint32_t>(request.crashingTid);
    exception.exceptionRecord.exceptionCode = static_cast<uint32_t>(request.signal);
    exception.exceptionRecord.exceptionFlags = static_cast<uint32_t>(request.signalCode);
    exception.exceptionRecord.exceptionAddress = request.faultAddress;
    // Repeats the crashing thread's context location, so readers need not search the thread list
    // for it.
    exception.threadContext = crashingContext;
    align(4);
    directory[4] = {md::kExceptionStream, {sizeof exception, put(&exception, sizeof exception)}};

    // The process's mappings as text, for readers that show them.
    directory[5] = {md::kLinuxMaps, {static_cast<uint32_t>(mapsLength), put(mapsText, mapsLength)}};

    // Every stream byte must be written before the header and directory overwrite offset 0; pwrite
    // leaves the file offset where it is.
    flush();
    ::pwrite(out.fd, &header, sizeof header, 0);
    ::pwrite(out.fd, directory, sizeof directory, sizeof header);
    ::close(out.fd);
    // Marks that no dump is open any more.
    out.fd = -1;
    return true;
}

}  // namespace plat
