/*
 * Owns a zero-filled byte area of fixed capacity and a used length that never exceeds it. Copies
 * duplicate the whole area, and moves hand the area over, leaving the source at capacity 0 and
 * length 0.
 */
#include "tessel/ByteBuffer.h"

#include <cstring>

#include "tessel/XException.h"

namespace tessel {

ByteBuffer::ByteBuffer(size_t capacity)
    : area_(capacity ? new unsigned char[capacity]() : nullptr), capacity_(capacity) {}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : ByteBuffer(other.capacity_) {
    if (capacity_) std::memcpy(area_.get(), other.area_.get(), capacity_);
    length_ = other.length_;
}

// The copy is built first, so a failed allocation leaves this buffer unchanged.
ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        ByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : area_(std::move(other.area_)), capacity_(other.capacity_), length_(other.length_) {
    other.capacity_ = 0;
    other.length_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        area_ = std::move(other.area_);
        capacity_ = other.capacity_;
        length_ = other.length_;
        other.capacity_ = 0;
        other.length_ = 0;
    }
    return *this;
}

std::string_view ByteBuffer::view() const {
    // A buffer with length 0 gives an empty view even when it has capacity.
    return length_ ? std::string_view(reinterpret_cast<const char*>(area_.get()), length_) : std::string_view();
}

void ByteBuffer::setLength(size_t length) {
    // A length past the capacity is ignored, and the old length stays.
    if (length <= capacity_) length_ = length;
}

void ByteBuffer::assign(const void* bytes, size_t n) {
    // Null or empty input keeps the existing area and length.
    if (!bytes || n == 0) return;
    std::unique_ptr<unsigned char[]> area(new unsigned char[n]);
    std::memcpy(area.get(), bytes, n);
    area_ = std::move(area);
    capacity_ = n;
    length_ = n;
}

unsigned char* ByteBuffer::requireArea() {
    // A moved-from or zero-capacity buffer throws here.
    if (capacity_ == 0) XTHROW(module::kTesselObj, 0, "Buffer is null");
    return area_.get();
}

}  // namespace tessel
