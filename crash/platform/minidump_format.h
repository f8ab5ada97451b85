/*
 * Declares the on-disk layout of the minidump: a header that points at a directory of typed
 * streams, each stream reached through a Location that gives its size and file offset (RVA).
 * Packing to 4 bytes puts the 64-bit fields where the format places them, and the static_asserts
 * at the end fail the build if a size changes. The list streams are a 32-bit count followed by
 * these fixed-size entries, and strings and records are reached through the RVAs held in them.
 */
#pragma once
// The minidump file format (MDMP) as the common readers expect it from a 64-bit x86 Linux process: the
// header, the stream directory and the streams this client writes. Every structure is packed and
// little-endian, with the sizes the format fixes.
#include <cstdint>

namespace plat::md {

#pragma pack(push, 4)

constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;

// Every reference in the file is a byte size plus an offset from the file's start, 32 bits each.
struct Location {
    uint32_t dataSize;
    uint32_t rva;
};

// A block of process memory: its address in the process and where its copy lies in the file.
struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    Location memory;
};

struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t streamCount;
    uint32_t streamDirectoryRva;
    uint32_t checksum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

// One entry per stream; readers find a stream by its type, not by its slot.
struct Directory {
    uint32_t streamType;
    Location location;
};

// Of the values above the standard range, writeMinidump writes only kLinuxMaps.
enum StreamType : uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kLinuxCpuInfo = 0x47670003,
    kLinuxProcStatus = 0x47670004,
    kLinuxMaps = 0x47670009,
};

// writeMinidump leaves suspendCount, priorityClass, priority and teb at zero.
struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    Location threadContext;
};

struct FixedFileInfo {
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionHi;
    uint32_t fileVersionLo;
    uint32_t productVersionHi;
    uint32_t productVersionLo;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOs;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateHi;
    uint32_t fileDateLo;
};

// versionInfo and miscRecord stay zero in these dumps; the build id reaches readers through
// cvRecord.
struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checksum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    Location cvRecord;
    Location miscRecord;
    uint32_t reserved0[2];
    uint32_t reserved1[2];
};

// The code-view record of an ELF module: its build id.
constexpr uint32_t kCvElfSignature = 0x4270454c;  // "BpEL"

// numberParameters stays 0 here, so exceptionInformation holds nothing.
struct ExceptionRecord {
    uint32_t exceptionCode;   // the signal
    uint32_t exceptionFlags;  // the signal's code
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;  // the faulting address
    uint32_t numberParameters;
    uint32_t align;
    uint64_t exceptionInformation[15];
};

struct ExceptionStream {
    uint32_t threadId;
    uint32_t align;
    ExceptionRecord exceptionRecord;
    Location threadContext;
};

constexpr uint16_t kCpuArchitectureAmd64 = 9;
constexpr uint32_t kOsLinux = 0x8201;

struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};

constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextAmd64Full = kContextAmd64 | 0x1 | 0x2 | 0x8;  // control, integer, floating point

// The fixed 1232-byte register block; contextFlags tells the reader which groups of fields hold
// values.
struct ContextAmd64 {
    uint64_t pHome[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t cs, ds, es, fs, gs, ss;
    uint32_t eflags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512];  // the FXSAVE area
    uint8_t vectorRegister[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};

#pragma pack(pop)

// Any change of field or packing that alters a size the readers depend on fails here at compile
// time.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(ContextAmd64) == 1232);

}  // namespace plat::md
