/*
 * Keeps the issuer entries in insertion order and, beside them, a set of each entry's last 20
 * bytes for the lookups in passes. add keeps the two in step by removing the entry again when the
 * set insert runs out of memory.
 */
#include "IssuerList.h"

#include <new>

#include "SweepConstants.h"

namespace certsweep {

int IssuerList::add(std::string_view extensionValue) {
    if (extensionValue.size() < kMinValueBytes) return kAddValueTooShort;
    if (extensionValue.size() > kMaxValueBytes) return kAddValueTooLong;
    if (entries_.size() >= kMaxEntries) return kAddListFull;
    try {
        entries_.emplace_back(extensionValue);
    } catch (const std::bad_alloc&) {
        return kAddOutOfMemory;
    }
    // Entries of 2 to 20 bytes are listed but add nothing to keyIds_, so no certificate can match
    // them. They still make the list non-empty, which ends the pass-everything case.
    if (extensionValue.size() > kKeyIdBytes) {
        try {
            keyIds_.emplace(extensionValue.substr(extensionValue.size() - kKeyIdBytes));
        } catch (const std::bad_alloc&) {
            entries_.pop_back();
            return kAddOutOfMemory;
        }
    }
    return 0;
}

void IssuerList::clear() {
    entries_.clear();
    keyIds_.clear();
}

bool IssuerList::passes(const std::optional<std::string>& authorityKeyId) const {
    if (entries_.empty()) return true;
    // A certificate with no authority key identifier, or with one of 20 bytes or fewer, never
    // passes a non-empty list.
    if (!authorityKeyId || authorityKeyId->size() <= kKeyIdBytes) return false;
    return keyIds_.count(authorityKeyId->substr(authorityKeyId->size() - kKeyIdBytes)) != 0;
}

}  // namespace certsweep
