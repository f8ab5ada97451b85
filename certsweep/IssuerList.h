#pragma once
// The issuers whose certificates the sweep removes, as key-identifier extension values: a CA's subject key
// identifier (the OCTET STRING around its 20-byte identifier) or a user certificate's authority key
// identifier (the whole SEQUENCE). A certificate's issuer is listed when the last 20 bytes of its authority
// key identifier equal those of an entry, which is the 20-byte key identifier in both forms.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace certsweep {

class IssuerList {
public:
    static constexpr size_t kMaxEntries = 2039;
    static constexpr size_t kMinValueBytes = 2;
    static constexpr size_t kMaxValueBytes = 59;
    // Key identifiers are SHA-1 hashes; only values longer than this carry a whole one after their header.
    static constexpr size_t kKeyIdBytes = 20;

    // 0, or kAddValueTooShort / kAddValueTooLong / kAddListFull with the list unchanged.
    int add(std::string_view extensionValue);
    void clear();

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const std::vector<std::string>& entries() const { return entries_; }

    // The issuer test: an empty list lets every certificate pass; otherwise the certificate's authority key
    // identifier value (nullopt when it has none) must match an entry.
    bool passes(const std::optional<std::string>& authorityKeyId) const;

private:
    std::vector<std::string> entries_;
    // The last kKeyIdBytes of every entry longer than kKeyIdBytes, so that a store of thousands of
    // certificates is matched against thousands of issuers without comparing every pair.
    std::unordered_set<std::string> keyIds_;
};

}  // namespace certsweep
