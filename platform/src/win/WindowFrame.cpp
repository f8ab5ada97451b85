/*
 * Turns a WinMessage into a fixed frame and back, writing each field byte by byte in little-endian
 * order so the layout does not depend on the host.
 */
#include "win/WindowFrame.h"

#include <cstring>

namespace plat::win {
namespace {

constexpr unsigned char kMagic[4] = {'Z', 'W', 'M', '1'};

void putLe(unsigned char* at, uint64_t value, size_t bytes) {
    // Example: 0x0102 in 2 bytes gives 0x02 then 0x01.
    for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLe(const unsigned char* at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

Frame encodeFrame(const WinMessage& message) {
    Frame frame{};
    std::memcpy(frame.data(), kMagic, sizeof kMagic);
    putLe(frame.data() + 4, message.message, 4);
    putLe(frame.data() + 8, message.wParam, 8);
    // The signed lParam travels as its raw bits; decodeFrame casts them back.
    putLe(frame.data() + 16, static_cast<uint64_t>(message.lParam), 8);
    return frame;
}

bool decodeFrame(const unsigned char* bytes, size_t size, WinMessage& out) {
    // Any other length or magic is rejected and out is left as it was.
    if (size != kFrameSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    out.message = static_cast<uint32_t>(getLe(bytes + 4, 4));
    out.wParam = getLe(bytes + 8, 8);
    out.lParam = static_cast<int64_t>(getLe(bytes + 16, 8));
    return true;
}

}  // namespace plat::win
