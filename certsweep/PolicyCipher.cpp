/*
 * Encrypts and decrypts with OpenSSL's DES-EDE3 in ECB mode. run() does the raw block transform
 * with OpenSSL's padding switched off. decrypt() and encrypt() strip and add the length-byte
 * padding themselves. The key is held for the object's lifetime and overwritten in the destructor.
 */
#include "PolicyCipher.h"

#include <openssl/evp.h>

#include <memory>

namespace certsweep {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

PolicyCipher::PolicyCipher(std::string key) : key_(std::move(key)) {}

PolicyCipher::~PolicyCipher() {
    // The key bytes are wiped before the string releases its memory.
    OPENSSL_cleanse(key_.data(), key_.size());
}

std::optional<std::string> PolicyCipher::run(std::string_view in, bool encrypting) const {
    // Empty input passes this check, and run() then returns an empty string.
    if (key_.size() != kKeyBytes || in.size() % kBlockBytes != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // DES-EDE3 with K1|K2|K3 decrypts a block as D(K1, E(K2, D(K3, c))); parity bits are ignored.
    const auto* key = reinterpret_cast<const unsigned char*>(key_.data());
    // ECB takes no IV, so the IV argument is null.
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr, encrypting ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // The padding is ours to check: OpenSSL's would also demand that every padding byte equals n.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(in.size(), '\0');
    int len = 0;
    // An empty input skips the update step. With padding off, the final call then adds nothing.
    if (!in.empty() &&
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1) {
        return std::nullopt;
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1) {
        return std::nullopt;
    }
    // With padding off, len + tail always equals the input size. decrypt() checks this.
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

std::optional<std::string> PolicyCipher::decrypt(std::string_view ciphertext) const {
    // At least one block is needed because the pad byte is always present.
    if (ciphertext.size() < kBlockBytes || ciphertext.size() % kBlockBytes != 0) return std::nullopt;
    auto plain = run(ciphertext, false);
    if (!plain || plain->size() != ciphertext.size()) return std::nullopt;
    const auto n = static_cast<unsigned char>(plain->back());
    // Only the last byte is checked. A 16-byte plaintext ending in 0x03 loses 3 bytes and returns
    // 13, whatever the other two pad bytes hold.
    if (n < 1 || n > kBlockBytes) return std::nullopt;
    plain->resize(plain->size() - n);
    return plain;
}

std::optional<std::string> PolicyCipher::encrypt(std::string_view plaintext) const {
    // A 5-byte text gets n = 3 and becomes 8 bytes. An 8-byte text gets n = 8 and becomes 16
    // bytes.
    const size_t n = kBlockBytes - plaintext.size() % kBlockBytes;
    std::string padded(plaintext);
    padded.append(n, static_cast<char>(n));
    return run(padded, true);
}

}  // namespace certsweep
