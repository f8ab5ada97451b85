#pragma once
// The policy file's encryption: triple DES (EDE, three independent keys) in ECB mode over the whole file.
// The last plaintext byte n (1 to 8) says how many bytes at the end are padding.
#include <optional>
#include <string>
#include <string_view>

namespace certsweep {

class PolicyCipher {
public:
    static constexpr size_t kKeyBytes = 24;
    static constexpr size_t kBlockBytes = 8;

    // Bytes 1-8 of the key are K1, 9-16 K2, 17-24 K3. A key of another length decrypts nothing.
    explicit PolicyCipher(std::string key);
    ~PolicyCipher();
    PolicyCipher(const PolicyCipher&) = delete;
    PolicyCipher& operator=(const PolicyCipher&) = delete;

    // The plaintext without its padding; nullopt when the ciphertext is shorter than a block or not a
    // whole number of blocks, or when the last plaintext byte is not 1 to 8.
    std::optional<std::string> decrypt(std::string_view ciphertext) const;

    // Pads with n bytes of value n (a whole block when the text fills its last block) and encrypts.
    // nullopt only when the key is unusable.
    std::optional<std::string> encrypt(std::string_view plaintext) const;

private:
    std::optional<std::string> run(std::string_view in, bool encrypting) const;

    std::string key_;
};

}  // namespace certsweep
