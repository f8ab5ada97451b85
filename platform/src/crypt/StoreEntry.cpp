/*
 * Names, lists, encodes and decodes the files that each hold one stored certificate. A name is a
 * 20-digit zero-padded sequence, a dash, the lowercase hex of the thumbprint and ".entry". The
 * content is one JSON line of properties followed by the DER bytes. entryFileName builds names
 * that parseName accepts back through listEntries, and a 20-byte thumbprint gives the 40 hex
 * digits it demands. encodeEntry writes what EntryDecoder::decode reads. removedPath and
 * listRemoved deal with the ".removed" names beside the entries, and readFile loads a whole file
 * for decoding.
 */
#include "StoreEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace plat::detail {
namespace {

// Any uint64_t fits in 20 decimal digits, so padding every sequence to this width makes name order
// equal numeric order.
constexpr size_t kSequenceDigits = 20;
// 40 hex digits encode exactly 20 thumbprint bytes.
constexpr size_t kThumbprintHexLength = 40;
constexpr std::string_view kEntrySuffix = ".entry";
constexpr std::string_view kRemovedSuffix = ".removed";

bool isDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only an exact match parses; every other name gives nullopt. The length must be 20 + 1 + 40 + 6 =
// 67, which already rejects "." and "..". Uppercase hex is rejected, so only names built by
// entryFileName pass. For example, "00000000000000000007-" followed by 40 hex digits and ".entry"
// gives sequence 7.
std::optional<EntryName> parseName(std::string_view name) {
    if (name.size() != kSequenceDigits + 1 + kThumbprintHexLength + kEntrySuffix.size()) return std::nullopt;
    std::string_view seq = name.substr(0, kSequenceDigits);
    std::string_view hex = name.substr(kSequenceDigits + 1, kThumbprintHexLength);
    if (name[kSequenceDigits] != '-' || name.substr(name.size() - kEntrySuffix.size()) != kEntrySuffix ||
        !isDigits(seq) || !isLowerHex(hex)) {
        return std::nullopt;
    }
    EntryName e;
    e.file = std::string(name);
    e.sequence = std::stoull(std::string(seq));
    e.thumbprintHex = std::string(hex);
    return e;
}

// A null member, which is what an absent one reads as, leaves out at its default. A member that is
// present but not an unsigned integer makes the whole decode fail.
bool readUint(const Json::Value& v, const char* member, uint32_t& out) {
    const Json::Value& m = v[member];
    if (m.isNull()) return true;  // keeps the default
    if (!m.isUInt()) return false;
    out = m.asUInt();
    return true;
}

}  // namespace

// Each byte becomes two lowercase digits, high nibble first; for example, byte 0xA5 gives "a5".
// Empty input gives an empty string.
std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0xF]);
    }
    return hex;
}

// For example, sequence 42 gives "00000000000000000042-<hex>.entry". The buffer holds the 20
// digits plus the terminator.
std::string entryFileName(uint64_t sequence, std::string_view thumbprint) {
    char seq[kSequenceDigits + 1];
    std::snprintf(seq, sizeof seq, "%020llu", static_cast<unsigned long long>(sequence));
    return std::string(seq) + "-" + toHex(thumbprint) + std::string(kEntrySuffix);
}

// A folder that cannot be opened yields an empty list, the same as an empty folder.
std::vector<EntryName> listEntries(const std::string& folder) {
    std::vector<EntryName> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (dirent* d = ::readdir(dir)) {
        if (auto e = parseName(d->d_name)) entries.push_back(std::move(*e));
    }
    ::closedir(dir);
    // The sequence field has a fixed width, so sorting whole names sorts by sequence; equal
    // sequences then order by thumbprint hex.
    std::sort(entries.begin(), entries.end(), [](const EntryName& a, const EntryName& b) { return a.file < b.file; });
    return entries;
}

// Expects a path ending in ".entry". It drops that many characters and appends ".removed", so
// "…-ab.entry" becomes "…-ab.removed".
std::string removedPath(const std::string& entryPath) {
    return entryPath.substr(0, entryPath.size() - kEntrySuffix.size()) + std::string(kRemovedSuffix);
}

// Returns bare names in readdir order, unsorted. The size check keeps a file named just ".removed"
// out of the list.
std::vector<std::string> listRemoved(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* d = ::readdir(dir)) {
        std::string_view name(d->d_name);
        if (name.size() > kRemovedSuffix.size() && name.substr(name.size() - kRemovedSuffix.size()) == kRemovedSuffix) {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Absent optional properties are left out of the object, and decode reads them back as nullopt.
// Empty indentation keeps the object on one line, and the writer escapes newlines inside strings,
// so the header holds no raw '\n'.
std::string encodeEntry(std::string_view der, const EntryProps& props) {
    Json::Value root(Json::objectValue);
    if (props.friendlyName) root["friendlyName"] = *props.friendlyName;
    if (props.keyProv) {
        Json::Value kp(Json::objectValue);
        kp["container"] = props.keyProv->container;
        kp["provider"] = props.keyProv->providerName;
        kp["provType"] = props.keyProv->provType;
        kp["flags"] = props.keyProv->flags;
        kp["keySpec"] = props.keyProv->keySpec;
        root["keyProv"] = kp;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Names come from the key's GBK texts and need not be valid UTF-8: written as they are, they read back
    // byte for byte, where escaping would replace them.
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, root);
    // decode splits at the first newline, so this one ends the header while the DER bytes after it
    // may contain newlines of their own.
    text.push_back('\n');
    text.append(der);
    return text;
}

EntryDecoder::EntryDecoder() {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // failIfExtra makes any text after the object inside the header line a parse failure.
    builder["failIfExtra"] = true;
    reader_.reset(builder.newCharReader());
}

EntryDecoder::~EntryDecoder() = default;

// On success, der points into file and is valid only as long as the caller's buffer is. der is
// assigned only on success.
bool EntryDecoder::decode(std::string_view file, EntryProps& props, std::string_view& der) const {
    const size_t newline = file.find('\n');
    // This rejects a file without a newline and one whose newline is its last byte, which would
    // leave the DER empty.
    if (newline == std::string_view::npos || newline + 1 >= file.size()) return false;
    Json::Value root;
    std::string errors;
    // The reader throws rather than fails on a document nested deeper than its limit.
    try {
        if (!reader_->parse(file.data(), file.data() + newline, &root, &errors) || !root.isObject()) return false;
    } catch (const Json::Exception&) {
        return false;
    }

    // The reset keeps values from an earlier decode into the same props from surviving when this
    // file omits a member.
    props = EntryProps{};
    const Json::Value& name = root["friendlyName"];
    if (!name.isNull()) {
        if (!name.isString()) return false;
        props.friendlyName = name.asString();
    }
    const Json::Value& kp = root["keyProv"];
    if (!kp.isNull()) {
        // When keyProv is present, container and provider are required strings. The three numbers
        // are optional and keep KeyProvInfo's defaults when absent.
        if (!kp.isObject() || !kp["container"].isString() || !kp["provider"].isString()) return false;
        KeyProvInfo info;
        info.container = kp["container"].asString();
        info.providerName = kp["provider"].asString();
        if (!readUint(kp, "provType", info.provType) || !readUint(kp, "flags", info.flags) ||
            !readUint(kp, "keySpec", info.keySpec)) {
            return false;
        }
        props.keyProv = std::move(info);
    }
    der = file.substr(newline + 1);
    return true;
}

// The size comes from fstat. Reads restart on EINTR and stop at end of file or on error, and out
// is cut to the bytes actually read. A file that grows after fstat is read only up to its earlier
// size.
bool readFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return true;
}

}  // namespace plat::detail
