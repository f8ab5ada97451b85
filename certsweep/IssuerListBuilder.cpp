/*
 * Fills an IssuerList from the application's policy file, or from the built-in default CA when the
 * policy cannot be used. build() makes both file paths under the configured folder and verifies
 * the policy against its signature. It then decrypts the bytes that were verified and parses them,
 * and the document's status picks one of three outcomes: add each entry, clear the list, or call
 * fallback(). addEntry() is static and turns one base64 certificate into a key identifier for the
 * list. Both the policy entries and fallback() use it.
 */
#include "IssuerListBuilder.h"

#include <new>
#include <optional>

#include "Base64.h"
#include "PolicyCipher.h"
#include "PolicyDocument.h"
#include "SignatureCheck.h"
#include "SweepConstants.h"
#include "plat/cert.h"

namespace certsweep {
namespace {

// Length of a UTF-8 path in UTF-16 code units, the unit of the original wide-character buffers.
size_t wideLength(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Continuation bytes are skipped, so each sequence counts once. For example, "é" (C3 A9)
        // counts 1 and a four-byte emoji (F0 9F 98 80) counts 2, because lead bytes from 0xF0 up
        // count as a surrogate pair.
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

// folder + "/" + kPolicyFolder + "/" + file, or nullopt when it would not have fit its buffer.
std::optional<std::string> policyPath(const std::string& folder, const char* file) {
    // An empty folder means it could not be found. The comparison is >= because the buffer also
    // held a terminator: 2047 units fit a 2048-unit buffer, 2048 do not.
    if (folder.empty() || wideLength(folder) >= kPathBufferChars) return std::nullopt;
    std::string path = folder + "/" + kPolicyFolder + "/" + file;
    // The folder alone may fit while the joined path does not, so the full path is checked again.
    if (wideLength(path) >= kPathBufferChars) return std::nullopt;
    return path;
}

}  // namespace

IssuerListBuilder::IssuerListBuilder(BuilderConfig config) : config_(std::move(config)) {}

int IssuerListBuilder::addEntry(IssuerList& list, std::string_view certBase64, bool user) {
    try {
        std::string der;
        // A decoding failure passes base64Decode's own code through unchanged.
        if (int rc = base64Decode(certBase64, der); rc != 0) return rc;
        plat::CertContextPtr cert;
        if (plat::CertContext::create(der, cert) != plat::kOk) return kAddBadCertificate;
        // For a user certificate, the authority key identifier names its issuer's key. For a CA
        // certificate, its own subject key identifier is the issuer's key.
        const auto value = cert->findExtension(user ? kOidAuthorityKeyId : kOidSubjectKeyId);
        if (!value) return kAddMissingExtension;
        // The list's own result code (0 or kAdd*) is returned as it is.
        return list.add(*value);
    } catch (const std::bad_alloc&) {
        return kAddOutOfMemory;
    }
}

IssuerListBuilder::Source IssuerListBuilder::fallback(IssuerList& list) const {
    // The result of addEntry is ignored here. Fallback is reported whether or not the default CA
    // was added.
    addEntry(list, config_.defaultCaBase64, false);
    return Source::Fallback;
}

IssuerListBuilder::Source IssuerListBuilder::build(IssuerList& list) const {
    const auto policyFile = policyPath(config_.appDataFolder, kPolicyFileName);
    const auto signatureFile = policyPath(config_.appDataFolder, kSignatureFileName);
    // If either path is too long or the folder is unknown, the policy is not read at all.
    if (!policyFile || !signatureFile) return fallback(list);

    std::string ciphertext;
    // On success, ciphertext holds the exact bytes that were verified. The file is not read a
    // second time.
    if (SignatureCheck(config_.signerCertBase64).verify(*policyFile, *signatureFile, ciphertext) != 0) {
        return fallback(list);
    }
    // Decryption yields nullopt for a key that is not 24 bytes, a length that is not whole blocks,
    // or a final byte outside 1 to 8.
    const auto plaintext = PolicyCipher(config_.policyKey).decrypt(ciphertext);
    if (!plaintext) return fallback(list);

    const PolicyDocument doc = PolicyDocument::parse(*plaintext);
    switch (doc.status()) {
        case PolicyDocument::Status::NoFilter:
            // An empty list turns the filter off: StoreSweeper applies the issuer test only when
            // the list is not empty.
            list.clear();
            return Source::NoFilter;
        case PolicyDocument::Status::Entries:
            // The first entry that cannot be added ends the reading; the entries before it are kept.
            for (const PolicyEntry& entry : doc.entries()) {
                // The result is still Policy when an entry fails, even if that failure leaves
                // nothing added.
                if (addEntry(list, entry.certBase64, entry.user) != 0) break;
            }
            return Source::Policy;
        case PolicyDocument::Status::Unreadable:
        case PolicyDocument::Status::NoScript:
        case PolicyDocument::Status::NoEntries:
            // A document that decrypted but has no usable content is treated like a missing
            // policy.
            break;
    }
    return fallback(list);
}

}  // namespace certsweep
