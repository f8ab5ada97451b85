#pragma once
// A heap area with a capacity and a current length, for all byte data that the key libraries fill.
#include <cstddef>
#include <memory>
#include <string_view>

namespace tessel {

class ByteBuffer {
public:
    ByteBuffer() = default;
    // A zeroed area of that capacity, length 0.
    explicit ByteBuffer(size_t capacity);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    size_t capacity() const { return capacity_; }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    unsigned char* data() { return area_.get(); }
    const unsigned char* data() const { return area_.get(); }
    // The bytes of the current length.
    std::string_view view() const;

    // A length above the capacity is ignored.
    void setLength(size_t length);
    // Replaces the area by one of exactly these bytes (capacity and length both n). No bytes, or no source,
    // leave the buffer as it is.
    void assign(const void* bytes, size_t n);
    void assign(std::string_view bytes) { assign(bytes.data(), bytes.size()); }

    // The area to be filled; an XException (module "tessel_obj", "Buffer is null") when it has no capacity.
    unsigned char* requireArea();

private:
    std::unique_ptr<unsigned char[]> area_;
    size_t capacity_ = 0;
    size_t length_ = 0;
};

}  // namespace tessel
