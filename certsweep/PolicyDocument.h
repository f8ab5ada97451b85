#pragma once
// The decrypted policy: a `script` element whose `check` attribute may switch the issuer filter off, and
// `standard` children that each name one issuer by a certificate.
#include <string>
#include <string_view>
#include <vector>

namespace certsweep {

struct PolicyEntry {
    // `type` exactly "user": the certificate is a user certificate and its issuer's key is meant. Any other
    // value, or none, makes it a CA certificate.
    bool user = false;
    // `cert`: base64 of the DER certificate; empty when the attribute is missing, which the decoder rejects.
    std::string certBase64;
};

class PolicyDocument {
public:
    enum class Status {
        Unreadable,  // not XML, or empty
        NoScript,    // no `script` element
        NoFilter,    // `check` begins with "0": every issuer passes
        NoEntries,   // `script` has no `standard` child
        Entries,     // entries() holds the `standard` children in document order
    };

    // CR LF and lone CR become LF before parsing; the encoding is detected from the document.
    static PolicyDocument parse(std::string_view text);
    static std::string normalizeLineEnds(std::string_view text);

    Status status() const { return status_; }
    const std::vector<PolicyEntry>& entries() const { return entries_; }

private:
    Status status_ = Status::Unreadable;
    std::vector<PolicyEntry> entries_;
};

}  // namespace certsweep
