#pragma once
// The key-state record: what other programs of the maker learn about the loaded key, published by the
// client in the named shared-memory segment "ZELK_RegristryCert" (scoped to the user and the system root).
//
// Layout, 16584 bytes, little-endian; texts are single-byte (GBK) and NUL-terminated, cut to their field's
// size minus one, every byte after the NUL zero:
//     0     4  int32, always 1
//     4     4  int32, the key's device type
//     8    64  the key's medium identifier
//    72    64  trust identifier of the signing certificate
//   136    64  serial text (item 3) of the signing certificate
//   200 16384  Base64 of the signing certificate, with its CR LF line breaks
#include <QByteArray>
#include <cstdint>
#include <string>

#include "bean/Cert.h"
#include "bean/Device.h"
#include "tessel/SharedSegment.h"

class KeyStateRecord {
public:
    static constexpr int kSize = 16584;
    static constexpr const char* kSegmentName = "ZELK_RegristryCert";

    static constexpr int kMarkerOffset = 0;
    static constexpr int kDevTypeOffset = 4;
    static constexpr int kMediumIdOffset = 8;
    static constexpr int kMediumIdSize = 64;
    static constexpr int kTrustIdOffset = 72;
    static constexpr int kTrustIdSize = 64;
    static constexpr int kCertInfo3Offset = 136;
    static constexpr int kCertInfo3Size = 64;
    static constexpr int kDerBase64Offset = 200;
    static constexpr int kDerBase64Size = 16384;

    struct Fields {
        int32_t marker = 1;
        int32_t devType = 0;
        std::string mediumId;  // GBK, as all four texts
        std::string trustId;
        std::string certInfo3;
        std::string derBase64;
    };

    // The record of a key: the signing certificate's texts stay empty without one.
    static Fields fieldsOf(const Device& device, const CertPtr& signing);
    static QByteArray encode(const Fields& fields);
    // False for fewer than kSize bytes.
    static bool decode(const QByteArray& bytes, Fields& out);

    KeyStateRecord();
    ~KeyStateRecord();
    KeyStateRecord(const KeyStateRecord&) = delete;
    KeyStateRecord& operator=(const KeyStateRecord&) = delete;

    // Gives up this process's hold on the old record and creates the segment afresh with these fields. False
    // when it cannot be created (another process still holds the old one): nothing is published then. The
    // segment stays held until the next publication or the end of the process.
    bool publish(const Fields& fields);

    // The record as it is published now, read the way other programs read it; false when none is.
    static bool readPublished(Fields& out);

private:
    tessel::SharedSegment segment_;
};
