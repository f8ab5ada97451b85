/*
 * Reads and writes the enciphered product-version file. runCipher does raw triple-DES ECB over
 * whole blocks, and decryptVersionFile and encryptVersionFile strip or add the file's own padding
 * around it. The key comes from the registry through versionFileKey, and the two-argument decrypt
 * wipes its copy after use. readProductVersion chains file read, decrypt and XML lookup into
 * "V<version>.<type>", and versionDocument builds the matching XML.
 */
#include "VersionFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include <cstring>
#include <memory>

#include "plat/fileutil.h"
#include "plat/registry.h"
#include "tessel/SystemHelpers.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace version {
namespace {

// The key the version files of the installed base are enciphered with.
constexpr const char* kDefaultKey = "w8k2p5r7c4x9e3n6b1q7h5t2";
// Three 8-byte DES keys make 24 bytes, and 8 bytes is the cipher's block size.
constexpr size_t kKeyBytes = 24;
constexpr size_t kBlockBytes = 8;

// Frees the cipher context on every return path of runCipher.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Whole blocks in, the same number of bytes out; nullopt on any failure.
std::optional<std::string> runCipher(std::string_view in, const std::string& key, bool encrypting) {
    // Padding is the callers' job, so input that is not whole blocks is refused rather than
    // padded.
    if (key.size() != kKeyBytes || in.empty() || in.size() % kBlockBytes != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, keyBytes, nullptr, encrypting ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // The padding rule is the file's own (only the last byte counts), not OpenSSL's.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // With padding off, the output is exactly as long as the input, so the buffer is sized up
    // front and the length check below confirms it.
    std::string out(in.size(), '\0');
    int len = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1 ||
        static_cast<size_t>(len + tail) != in.size()) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

// Covers the characters that would break a double-quoted attribute; apostrophes pass through
// because versionDocument quotes with double quotes.
std::string escapeAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string versionFileKey() {
    plat::RegKey key;
    if (plat::RegKey::open(plat::Hive::LocalMachine, kKeyRegistryPath, plat::kKeyRead, key) != plat::kOk) {
        return kDefaultKey;
    }
    plat::RegValue value;
    if (key.query(kKeyValueName, value) != plat::kOk || value.type != plat::RegType::Sz) return kDefaultKey;
    return value.text;
}

int decryptVersionFile(std::string_view encrypted, tessel::ByteBuffer& out, const std::string& key) {
    out.setLength(0);
    // The capacity test comes first, so an undersized buffer fails even for valid input;
    // setLength(0) above leaves out empty on every failure path.
    if (out.capacity() < encrypted.size() + kOutputSlack) return kDecryptFailed;
    std::optional<std::string> plain = runCipher(encrypted, key, false);
    if (!plain) return kDecryptFailed;
    // runCipher returned at least one whole block, so back() exists and a padding of 1 to 8 never
    // exceeds the size. For example, 24 deciphered bytes ending in 4 give a length of 20.
    const auto padding = static_cast<unsigned char>(plain->back());
    if (padding < 1 || padding > kBlockBytes) {
        OPENSSL_cleanse(plain->data(), plain->size());
        return kDecryptFailed;
    }
    const size_t length = plain->size() - padding;
    // This fits because length is below the input size, which the capacity exceeds by
    // kOutputSlack.
    std::memcpy(out.data(), plain->data(), length);
    out.setLength(length);
    return 0;
}

int decryptVersionFile(std::string_view encrypted, tessel::ByteBuffer& out) {
    std::string key = versionFileKey();
    const int result = decryptVersionFile(encrypted, out, key);
    // The key copy is wiped whether or not decryption succeeded.
    OPENSSL_cleanse(key.data(), key.size());
    return result;
}

std::optional<std::string> encryptVersionFile(std::string_view plaintext, const std::string& key) {
    // n runs from 1 to 8 and is never 0. A 20-byte text gets 4 bytes of value 4, making 24; a
    // 16-byte text gets a whole extra block of eights, so the last byte always gives the padding.
    const size_t n = kBlockBytes - plaintext.size() % kBlockBytes;
    std::string padded(plaintext);
    padded.append(n, static_cast<char>(n));
    return runCipher(padded, key, true);
}

void readProductVersion(const std::string& path, std::string& out) {
    try {
        if (!plat::fileExists(path)) {
            TLOG_ERROR("File %s not exist\n", path.c_str());
            return;
        }
        const std::string encrypted = tessel::readBinaryFile(path);
        // Sized to meet decryptVersionFile's capacity requirement exactly.
        tessel::ByteBuffer plain(encrypted.size() + kOutputSlack);
        // A file that does not decipher leaves nothing to parse, which the parser reports.
        decryptVersionFile(encrypted, plain);
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        const std::string_view text = plain.view();
        const tinyxml2::XMLError parsed = document.Parse(text.data(), text.size());
        if (parsed != tinyxml2::XML_SUCCESS) {
            TLOG_ERROR("Parse OFile.xml error,errcode:%d\n", static_cast<int>(parsed));
            return;
        }
        const tinyxml2::XMLElement* script = document.FirstChildElement("script");
        if (!script) {
            TLOG_ERROR("GetProductVersion: Node script not exist!\n");
            return;
        }
        const tinyxml2::XMLElement* type = script->FirstChildElement("versiontype");
        if (!type) {
            TLOG_ERROR("GetProductVersion: Node script->versiontype not exist!\n");
            return;
        }
        const char* versionText = type->Attribute("version");
        const char* typeText = type->Attribute("type");
        // Missing attributes become empty parts, so a versiontype with neither yields "V.".
        out = std::string("V") + (versionText ? versionText : "") + "." + (typeText ? typeText : "");
    } catch (const XException& e) {
        // An XException thrown inside is logged raw, and out is left unchanged.
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}

std::string versionDocument(const std::string& versionText, const std::string& type) {
    // CRLF line ends and the two-space indent are written literally; the result is the plaintext
    // for encryptVersionFile.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<script>\r\n  <versiontype version=\"" +
           escapeAttribute(versionText) + "\" type=\"" + escapeAttribute(type) + "\"/>\r\n</script>\r\n";
}

}  // namespace version
