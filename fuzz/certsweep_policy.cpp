// The cleanup tool's policy files as anyone with access to the shared folder may have placed them. Two
// shapes of input: with the first bit set, the rest is the policy document itself, which the target
// encrypts and signs as the authority does, so that the XML and the entries are reached; otherwise the
// input is a signature and an encrypted file of its own, which must never pass the signature check.
// Either way the list the tool builds must be the one the document calls for.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "BuiltinCerts.h"
#include "FuzzSupport.h"
#include "IssuerList.h"
#include "IssuerListBuilder.h"
#include "PolicyCipher.h"
#include "PolicyDocument.h"
#include "PolicyKey.h"
#include "SweepConstants.h"
#include "pki/authority.h"
#include "plat/fileutil.h"
#include "plat/system.h"

namespace {

EVP_PKEY* gSigner = nullptr;
std::string gFolder;

std::string sign(const std::string& data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    FUZZ_CHECK(ctx && EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, gSigner) == 1);
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t len = 0;
    FUZZ_CHECK(EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) == 1);
    std::string sig(len, '\0');
    FUZZ_CHECK(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, data.size()) == 1);
    sig.resize(len);
    return sig;
}

certsweep::IssuerListBuilder::Source build(const std::string& policy, const std::string& signature,
                                           certsweep::IssuerList& list) {
    const std::string dir = gFolder + "/" + certsweep::kPolicyFolder + "/";
    FUZZ_CHECK(plat::writeFileAtomic(dir + certsweep::kPolicyFileName, policy));
    FUZZ_CHECK(plat::writeFileAtomic(dir + certsweep::kSignatureFileName, signature));
    certsweep::BuilderConfig config{gFolder, certsweep::policyKey(), certsweep::kPolicySignerCertBase64,
                                    certsweep::kDefaultCaCertBase64};
    return certsweep::IssuerListBuilder(config).build(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::useTempSysRoot();
    gFolder = plat::commonAppDataFolder();
    const std::string_view pem = zelkpki::policySignerKeyPem();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    gSigner = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    FUZZ_CHECK(gSigner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Source = certsweep::IssuerListBuilder::Source;
    fuzzsupport::Input in(data, size);
    const bool signedPolicy = in.byte() & 1;
    certsweep::IssuerList list;

    if (signedPolicy) {
        const std::string xml(in.rest());
        const auto ciphertext = certsweep::PolicyCipher(certsweep::policyKey()).encrypt(xml);
        FUZZ_CHECK(ciphertext);
        const Source source = build(*ciphertext, sign(*ciphertext), list);
        switch (certsweep::PolicyDocument::parse(xml).status()) {
            case certsweep::PolicyDocument::Status::NoFilter:
                FUZZ_CHECK(source == Source::NoFilter && list.empty());
                break;
            case certsweep::PolicyDocument::Status::Entries:
                FUZZ_CHECK(source == Source::Policy);
                break;
            default:
                FUZZ_CHECK(source == Source::Fallback && list.size() == 1);
        }
        return 0;
    }

    const std::string signature(in.piece());
    const std::string ciphertext(in.rest());
    FUZZ_CHECK(build(ciphertext, signature, list) == Source::Fallback && list.size() == 1);
    // The steps after the signature, on the same bytes, as a policy that did pass would meet them.
    if (const auto plaintext = certsweep::PolicyCipher(certsweep::policyKey()).decrypt(ciphertext)) {
        const certsweep::PolicyDocument doc = certsweep::PolicyDocument::parse(*plaintext);
        certsweep::IssuerList entries;
        for (const auto& entry : doc.entries())
            certsweep::IssuerListBuilder::addEntry(entries, entry.certBase64, entry.user);
    }
    return 0;
}
