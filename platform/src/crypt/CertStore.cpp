#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "CertContextAccess.h"
#include "DerReader.h"
#include "StoreEntry.h"
#include "plat/cert.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat {
namespace {

using detail::CertContextAccess;
using detail::EntryName;
using detail::EntryProps;

constexpr size_t kMaxStoreNameLength = 64;
// The last sequence number given out in a store (see nextSequence).
constexpr const char* kSequenceFile = "/.sequence";

// Store names become folder names: letters, digits, blank, '_', '-', '.', not starting with '.'.
bool validStoreName(std::string_view name) {
    if (name.empty() || name.size() > kMaxStoreNameLength || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.'; });
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Increasing across processes; callers hold the store's lock. The counter file is a floor and so is the clock
// in microseconds, so a counter lost in a crash still leaves later additions after earlier ones.
uint64_t nextSequence(const std::string& folder) {
    const std::string path = folder + kSequenceFile;
    uint64_t last = 0;
    std::string text;
    if (detail::readFile(path, text)) last = std::strtoull(text.c_str(), nullptr, 10);
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const uint64_t next = std::max<uint64_t>(last + 1, static_cast<uint64_t>(now));
    // Replaced atomically but not synced: the clock covers a lost counter, and a sync here would double the
    // cost of every addition.
    const std::string tmp = path + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(next));
        if (std::fclose(f) == 0) std::rename(tmp.c_str(), path.c_str());
    }
    return next;
}

struct LoadedEntry {
    EntryProps props;
    std::string bytes;  // the whole file; der points into it
    std::string_view der;
};

bool loadEntry(const std::string& path, const detail::EntryDecoder& decoder, LoadedEntry& out) {
    if (!detail::readFile(path, out.bytes)) return false;
    return decoder.decode(out.bytes, out.props, out.der);
}

ErrorCode writeEntry(const std::string& path, std::string_view der, const EntryProps& props) {
    return writeFileAtomic(path, detail::encodeEntry(der, props)) ? kOk : kErrAccessDenied;
}

ErrorCode unlinkEntry(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return kOk;
    return errno == ENOENT ? kCryptENotFound : kErrAccessDenied;
}

std::vector<EntryName> entriesOf(const std::string& folder, const std::string& thumbprintHex) {
    std::vector<EntryName> all = detail::listEntries(folder);
    all.erase(
        std::remove_if(all.begin(), all.end(), [&](const EntryName& e) { return e.thumbprintHex != thumbprintHex; }),
        all.end());
    return all;
}

// The entries a property change or a removal applies to: the very entry a context was enumerated from when
// it is in this store, else every entry of the same certificate.
std::vector<std::string> targetPaths(const std::string& folder, const CertContext& cert) {
    const std::string& own = CertContextAccess::entryPath(cert);
    if (!own.empty() && own.compare(0, folder.size() + 1, folder + "/") == 0 && fileExists(own)) return {own};
    std::vector<std::string> paths;
    for (const auto& e : entriesOf(folder, detail::toHex(cert.sha1()))) paths.push_back(folder + "/" + e.file);
    return paths;
}

}  // namespace

ErrorCode CertStore::open(StoreLocation location, std::string_view name, bool openExisting, CertStore& out) {
    if (!validStoreName(name)) return kErrInvalidParameter;
    const std::string stores = sysPath("stores");
    const std::string storeName = upper(name);
    const bool user = location == StoreLocation::CurrentUser;
    const std::string folder = stores + (user ? "/user/" : "/machine/") + storeName;
    // MY of the user and ROOT and CA of the machine exist on every machine: their folders are made on the
    // first addition.
    const bool systemStore = user ? storeName == "MY" : (storeName == "ROOT" || storeName == "CA");
    if (openExisting) {
        if (!isDirectory(systemStore ? stores : folder)) return kErrFileNotFound;
    } else if (!makeDirs(folder)) {
        return kErrAccessDenied;
    }
    out.folder_ = folder;
    return kOk;
}

std::vector<StoredCert> CertStore::enumerate() const {
    std::vector<StoredCert> result;
    if (folder_.empty() || !isDirectory(folder_)) return result;
    FileLock lock(folder_);
    const detail::EntryDecoder decoder;
    LoadedEntry entry;
    for (const auto& name : detail::listEntries(folder_)) {
        const std::string path = folder_ + "/" + name.file;
        // A damaged entry (cut short, edited, not a certificate) is passed over; the rest of the store is read.
        if (!loadEntry(path, decoder, entry)) continue;
        CertContextPtr cert = CertContextAccess::fromEntry(entry.der, name.thumbprintHex, path);
        if (!cert) continue;
        result.push_back(
            StoredCert{std::move(cert), std::move(entry.props.keyProv), std::move(entry.props.friendlyName)});
    }
    return result;
}

ErrorCode CertStore::add(const CertContextPtr& cert, AddDisposition disposition, const KeyProvInfo* keyProv,
                         const std::string* friendlyName) {
    if (!cert || folder_.empty()) return kErrInvalidParameter;
    switch (disposition) {
        case AddDisposition::New:
        case AddDisposition::UseExisting:
        case AddDisposition::ReplaceExisting:
        case AddDisposition::Always:
        case AddDisposition::Newer:
            break;
        default:
            return kErrInvalidParameter;
    }
    FileLock lock(folder_);
    if (!makeDirs(folder_)) return kErrAccessDenied;
    const std::string thumbprint = cert->sha1();
    const std::string thumbprintHex = detail::toHex(thumbprint);

    EntryProps props;
    if (keyProv) props.keyProv = *keyProv;
    if (friendlyName) props.friendlyName = *friendlyName;

    std::vector<std::string> replaced;
    if (disposition != AddDisposition::Always) {
        const std::vector<EntryName> same = entriesOf(folder_, thumbprintHex);
        if (!same.empty()) {
            if (disposition == AddDisposition::New || disposition == AddDisposition::Newer) return kCryptEExists;
            if (disposition == AddDisposition::UseExisting) {
                // The certificate already there is kept; the properties given are added to it.
                const detail::EntryDecoder decoder;
                for (const auto& e : same) {
                    const std::string path = folder_ + "/" + e.file;
                    LoadedEntry existing;
                    if (!loadEntry(path, decoder, existing)) continue;
                    if (keyProv) existing.props.keyProv = *keyProv;
                    if (friendlyName) existing.props.friendlyName = *friendlyName;
                    if (keyProv || friendlyName) return writeEntry(path, existing.der, existing.props);
                    return kOk;
                }
            }
            for (const auto& e : same) replaced.push_back(folder_ + "/" + e.file);
        }
    }
    if (disposition == AddDisposition::Newer) {
        // Another certificate for the same subject and key is kept unless this one starts later.
        const auto mine = detail::splitCertificate(cert->der());
        if (mine) {
            const detail::EntryDecoder decoder;
            for (const auto& e : detail::listEntries(folder_)) {
                const std::string path = folder_ + "/" + e.file;
                LoadedEntry existing;
                if (!loadEntry(path, decoder, existing)) continue;
                const auto theirs = detail::splitCertificate(existing.der);
                if (!theirs || theirs->subject != mine->subject || theirs->publicKey != mine->publicKey) continue;
                CertContextPtr other = CertContextAccess::fromEntry(existing.der, e.thumbprintHex, path);
                if (!other) continue;
                if (other->notBefore() >= cert->notBefore()) return kCryptEExists;
                replaced.push_back(path);
            }
        }
    }

    const std::string path = folder_ + "/" + detail::entryFileName(nextSequence(folder_), thumbprint);
    if (ErrorCode rc = writeEntry(path, cert->der(), props); rc != kOk) return rc;
    for (const auto& old : replaced) ::unlink(old.c_str());
    return kOk;
}

namespace {

template <typename Change>
ErrorCode changeProperties(const std::string& folder, const CertContext& cert, Change change) {
    if (folder.empty()) return kErrInvalidParameter;
    FileLock lock(folder);
    const detail::EntryDecoder decoder;
    bool found = false;
    for (const auto& path : targetPaths(folder, cert)) {
        LoadedEntry entry;
        if (!loadEntry(path, decoder, entry)) continue;
        change(entry.props);
        if (ErrorCode rc = writeEntry(path, entry.der, entry.props); rc != kOk) return rc;
        found = true;
    }
    return found ? kOk : kCryptENotFound;
}

}  // namespace

ErrorCode CertStore::setKeyProvInfo(const CertContext& cert, const KeyProvInfo& info) {
    return changeProperties(folder_, cert, [&](EntryProps& p) { p.keyProv = info; });
}

ErrorCode CertStore::setFriendlyName(const CertContext& cert, std::string_view name) {
    return changeProperties(folder_, cert, [&](EntryProps& p) { p.friendlyName = std::string(name); });
}

ErrorCode CertStore::remove(const CertContext& cert) {
    if (folder_.empty()) return kErrInvalidParameter;
    FileLock lock(folder_);
    // One entry only: with duplicates (AddDisposition::Always) each removal takes one, as on Windows.
    for (const auto& path : targetPaths(folder_, cert)) {
        ErrorCode rc = unlinkEntry(path);
        if (rc != kCryptENotFound) return rc;
    }
    return kCryptENotFound;
}

}  // namespace plat
