#pragma once
// The bytes of one posted window message on an endpoint's socket. A poster connects, writes one frame and
// closes; the receiver reads exactly one frame per connection.
#include <array>
#include <cstddef>

#include "plat/window.h"

namespace plat::win {

constexpr size_t kFrameSize = 24;
using Frame = std::array<unsigned char, kFrameSize>;

// Magic (4 bytes) then message (u32), wParam (u64), lParam (i64), all little-endian. The magic keeps a stray
// writer (for example a program that mistakes the socket for something else) from producing a message.
Frame encodeFrame(const WinMessage& message);
bool decodeFrame(const unsigned char* bytes, size_t size, WinMessage& out);

}  // namespace plat::win
