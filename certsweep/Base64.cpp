/*
 * Decodes base64 strictly, one quartet at a time, through a 256-entry table built at compile time.
 * In that table every byte outside the standard alphabet maps to kNotInAlphabet, and such a byte
 * is refused unless it is allowed padding.
 */
#include "Base64.h"

#include <array>
#include <cstdint>

#include "SweepConstants.h"

namespace certsweep {
namespace {

constexpr int kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> makeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = kNotInAlphabet;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr std::array<int8_t, 256> kTable = makeTable();

int value(char c) {
    return kTable[static_cast<unsigned char>(c)];
}

}  // namespace

int base64Decode(std::string_view text, std::string& out) {
    // Empty input is rejected as well, so lengths 0 and 6 both fail.
    if (text.size() < 4 || text.size() % 4 != 0) return kBase64Error;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            v[k] = value(c);
            if (v[k] != kNotInAlphabet) continue;
            // Only the last quartet may end in "=" or "==".
            const bool padAllowed = last && c == '=' && (k == 3 || (k == 2 && text[i + 3] == '='));
            if (!padAllowed) return kBase64Error;
            v[k] = 0;
            ++padding;
        }
        // Padding counts as zero bits, so "TQ==" has padding 2 and yields the single byte "M".
        const uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(static_cast<char>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
    }
    return 0;
}

}  // namespace certsweep
