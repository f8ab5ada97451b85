/*
 * Builds the key-state record from a device and its signing certificate, encodes it into the fixed
 * byte layout and publishes it in a named shared-memory segment. publish keeps its segment
 * attached through segment_ between calls, while readPublished attaches its own read-only view;
 * encode and decode mirror each other field by field.
 */
#include "KeyStateRecord.h"

#include <QtEndian>
#include <cstring>

namespace {

// Example: a 70-byte text in a 64-byte field copies 63 bytes, and byte 63 keeps the zero of the
// zeroed buffer that encode supplies.
void putText(QByteArray& bytes, int offset, int size, const std::string& text) {
    // Cut where the terminating NUL still fits; the rest of the field is already zero.
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(bytes.data() + offset, text.data(), length);
}

// strnlen stops at the field's end, so a field with no NUL still yields at most size bytes and
// never runs into the next field.
std::string getText(const QByteArray& bytes, int offset, int size) {
    const char* start = bytes.constData() + offset;
    return std::string(start, strnlen(start, static_cast<size_t>(size)));
}

// Little-endian whatever the host's byte order, so every reader decodes the integers alike.
void putInt(QByteArray& bytes, int offset, int32_t value) {
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

int32_t getInt(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

}  // namespace

// marker keeps its default of 1; without a signing certificate the three certificate texts encode
// as all-zero fields.
KeyStateRecord::Fields KeyStateRecord::fieldsOf(const Device& device, const CertPtr& signing) {
    Fields fields;
    fields.devType = device.devType();
    fields.mediumId = device.mediumId();
    if (signing) {
        fields.trustId = signing->trustId();
        fields.certInfo3 = signing->certInfo3();
        fields.derBase64 = signing->derBase64();
    }
    return fields;
}

QByteArray KeyStateRecord::encode(const Fields& fields) {
    QByteArray bytes(kSize, '\0');
    putInt(bytes, kMarkerOffset, fields.marker);
    putInt(bytes, kDevTypeOffset, fields.devType);
    putText(bytes, kMediumIdOffset, kMediumIdSize, fields.mediumId);
    putText(bytes, kTrustIdOffset, kTrustIdSize, fields.trustId);
    putText(bytes, kCertInfo3Offset, kCertInfo3Size, fields.certInfo3);
    putText(bytes, kDerBase64Offset, kDerBase64Size, fields.derBase64);
    return bytes;
}

bool KeyStateRecord::decode(const QByteArray& bytes, Fields& out) {
    if (bytes.size() < kSize) return false;
    out.marker = getInt(bytes, kMarkerOffset);
    out.devType = getInt(bytes, kDevTypeOffset);
    out.mediumId = getText(bytes, kMediumIdOffset, kMediumIdSize);
    out.trustId = getText(bytes, kTrustIdOffset, kTrustIdSize);
    out.certInfo3 = getText(bytes, kCertInfo3Offset, kCertInfo3Size);
    out.derBase64 = getText(bytes, kDerBase64Offset, kDerBase64Size);
    return true;
}

KeyStateRecord::KeyStateRecord() : segment_(QString::fromLatin1(kSegmentName)) {}

KeyStateRecord::~KeyStateRecord() = default;

bool KeyStateRecord::publish(const Fields& fields) {
    // Our own hold goes first: when no other process holds the old record, this removes it.
    if (segment_.isAttached()) segment_.detach();
    const QByteArray bytes = encode(fields);
    if (!segment_.create(kSize)) {
        // A record that a process left when it was killed is removed by trying to attach to it; one that a
        // live process still holds keeps this publication out.
        if (segment_.attach()) {
            segment_.detach();
            return false;
        }
        if (!segment_.create(kSize)) return false;
    }
    QSharedMemory& memory = segment_.memory();
    if (!memory.lock()) return false;
    const int size = memory.size();
    // The whole segment is zeroed before the copy, and the copy is bounded by the smaller of the
    // segment size and the encoded length.
    std::memset(memory.data(), 0, static_cast<size_t>(size));
    std::memcpy(memory.data(), bytes.constData(), static_cast<size_t>(std::min(size, bytes.size())));
    memory.unlock();
    return true;
}

bool KeyStateRecord::readPublished(Fields& out) {
    tessel::SharedSegment segment(QString::fromLatin1(kSegmentName));
    if (!segment.attach(QSharedMemory::ReadOnly)) return false;
    QSharedMemory& memory = segment.memory();
    if (!memory.lock()) return false;
    // The bytes are copied out under the lock and the lock released before decoding, so other
    // processes wait only for the copy.
    const QByteArray bytes(static_cast<const char*>(memory.constData()), memory.size());
    memory.unlock();
    return decode(bytes, out);
}
