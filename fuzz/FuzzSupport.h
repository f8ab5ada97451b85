#pragma once
// Shared by the fuzz targets: a private system root for the run, and a check that ends the run loudly, so
// that a broken promise counts as a finding just like a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Makes a fresh system root under $TMPDIR (or /tmp), points $ZELK_SYSROOT at it and returns its path.
// Called once, from LLVMFuzzerInitialize, before any code reads the environment.
std::string useTempSysRoot();

// Hands out the input piece by piece: a byte, or a piece whose length the next byte gives.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    std::string_view piece() {
        const size_t want = byte();
        return take(want);
    }
    // A piece whose length the next two bytes give (little-endian), for pieces such as certificates.
    std::string_view longPiece() {
        const size_t low = byte();
        return take(low | static_cast<size_t>(byte()) << 8);
    }
    std::string_view take(size_t want) {
        const size_t n = want < size_ - pos_ ? want : size_ - pos_;
        std::string_view out(reinterpret_cast<const char*>(data_) + pos_, n);
        pos_ += n;
        return out;
    }
    std::string_view rest() { return take(size_ - pos_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzzsupport

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
