/*
 * Wraps the OpenSSL calls the tests need for keys, certificates, encodings and raw crypto. Each
 * helper frees the OpenSSL objects it makes and hands out keys and certificates in unique_ptr
 * wrappers, or bytes in std::string. A failed call is turned into opensslCheck's exception.
 * pemToDer chains readCertPem and toDer, and keyId gives stable 20-byte identifiers from labels.
 */
#include "TestKeys.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "OpenSslCheck.h"

namespace zelktest {

Pkey rsaKey(unsigned bits) {
    Pkey k(EVP_RSA_gen(bits));
    opensslCheck(k != nullptr, "RSA key");
    return k;
}

Pkey sm2Key() {
    EVP_PKEY* k = nullptr;
    // SM2 keys come from a context made by algorithm name; if no provider offers SM2, ctx is null,
    // ok is false and the check throws.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &k) == 1;
    EVP_PKEY_CTX_free(ctx);
    opensslCheck(ok, "SM2 key");
    return Pkey(k);
}

Pkey readPrivateKeyPem(std::string_view pem) {
    // The memory BIO reads pem in place, and only the first key in the text is read.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Pkey k(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    opensslCheck(k != nullptr, "private key PEM");
    return k;
}

std::string toDer(X509* cert) {
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself, which OPENSSL_free
    // releases.
    const int length = i2d_X509(cert, &der);
    opensslCheck(length > 0, "encode");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

X509Ptr readCertPem(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509Ptr x(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    opensslCheck(x != nullptr, "certificate PEM");
    return x;
}

std::string pemToDer(std::string_view pem) {
    return toDer(readCertPem(pem).get());
}

std::string base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes reserve 4*((5+2)/3)+1 = 9, then the string is resized to the
    // 8 characters returned.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string base64Decode(std::string_view text) {
    // Room for 3 bytes per 4 characters plus slack. For "QQ==", EVP_DecodeBlock returns 3, and the
    // two "=" signs trim that to 1 byte below.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    opensslCheck(n >= 0, "base64");
    // EVP_DecodeBlock counts the bytes that "=" stands for.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string keyId(std::string_view label) {
    unsigned char md[SHA_DIGEST_LENGTH];
    // This is the SHA-1 of the label, so the same label always gives the same 20 bytes.
    SHA1(reinterpret_cast<const unsigned char*>(label.data()), label.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string signSha1(EVP_PKEY* key, std::string_view data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    bool ok =
        EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    std::string sig(length, '\0');
    ok = ok && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                              reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    opensslCheck(ok, "sign");
    // The string is trimmed to the length the second call actually wrote.
    sig.resize(length);
    return sig;
}

std::string encryptBlocks(std::string_view key, std::string_view plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // There is no IV because ECB encrypts each 8-byte block on its own.
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // With padding off and no final call, only whole 8-byte blocks come out: 16 bytes of plain
    // give 16 bytes, and 20 give 16.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Eight spare bytes are allowed because EVP_EncryptUpdate may write up to one block more than
    // it was given.
    std::string out(plain.size() + 8, '\0');
    int length = 0;
    const bool ok =
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    opensslCheck(ok, "encrypt");
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace zelktest
