// The key-state record: its byte layout and its publication in shared memory.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>

#include "KeyStateRecord.h"
#include "TempSysRoot.h"
#include "TestCerts.h"
#include "TestKeys.h"
#include "bean/CertKinds.h"

namespace {

// Reads four bytes little-endian as a signed number; the top byte goes through uint32_t so that
// shifting it by 24 cannot overflow int.
int32_t intAt(const QByteArray& bytes, int offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The field's bytes: the text, its NUL and nothing but zeros after it.
void expectField(const QByteArray& bytes, int offset, int size, const std::string& text) {
    // The text must leave room for its NUL.
    ASSERT_LT(text.size(), static_cast<size_t>(size));
    EXPECT_EQ(text, std::string(bytes.constData() + offset, text.size()));
    for (int i = offset + static_cast<int>(text.size()); i < offset + size; ++i) {
        ASSERT_EQ('\0', bytes[i]) << "byte " << i;
    }
}

TEST(KeyStateRecordLayout, FieldsAtTheirOffsetsCutToFitTheirNul) {
    KeyStateRecord::Fields fields;
    fields.devType = -2;  // little-endian, signed
    fields.mediumId = std::string(63, 'M');
    fields.trustId = std::string(64, 'T');  // one too many: the last character goes
    // Far too long, so it is cut to 63 characters like the trust identifier.
    fields.certInfo3 = std::string(200, 'S');
    // Cut to 16383 so that the last byte stays NUL.
    fields.derBase64 = std::string(16384, 'B');
    const QByteArray bytes = KeyStateRecord::encode(fields);
    // Marker and device type take 4 bytes each, the three texts 64 each and the DER text 16384: 8
    // + 3×64 + 16384 = 16584.
    ASSERT_EQ(16584, bytes.size());
    // The marker is 1 without being set in the fields.
    EXPECT_EQ(1, intAt(bytes, 0));
    EXPECT_EQ(-2, intAt(bytes, 4));
    expectField(bytes, 8, 64, std::string(63, 'M'));
    expectField(bytes, 72, 64, std::string(63, 'T'));
    expectField(bytes, 136, 64, std::string(63, 'S'));
    expectField(bytes, 200, 16384, std::string(16383, 'B'));

    KeyStateRecord::Fields back;
    ASSERT_TRUE(KeyStateRecord::decode(bytes, back));
    EXPECT_EQ(1, back.marker);
    EXPECT_EQ(-2, back.devType);
    EXPECT_EQ(std::string(63, 'T'), back.trustId);
    // One byte short of the full size fails to decode.
    EXPECT_FALSE(KeyStateRecord::decode(bytes.left(16583), back));
}

TEST(KeyStateRecordLayout, ShortTextsLeaveZerosBehindAndAKeyWithoutSigningCertificateHasEmptyTexts) {
    Device device(3, "KID");
    device.setNames("Key [ZK9]", "ZK9");
    // A null certificate empties the three certificate texts; device type 3 and medium ZK9 come
    // from the device.
    const QByteArray bytes = KeyStateRecord::encode(KeyStateRecord::fieldsOf(device, nullptr));
    EXPECT_EQ(3, intAt(bytes, 4));
    expectField(bytes, 8, 64, "ZK9");
    expectField(bytes, 72, 64, "");
    expectField(bytes, 136, 64, "");
    expectField(bytes, 200, 16384, "");
}

TEST(KeyStateRecordLayout, Rsa1024SigningCertificateAsBase64WithItsLineBreaks) {
    const zelktest::Pkey key = zelktest::rsaKey(1024);
    zelktest::CertSpec spec;
    spec.cn = "Li";
    spec.key = key.get();
    const std::string der = zelktest::makeCert(spec);
    auto cert = std::make_shared<Cert>(bean::kKindSignRsa1024);
    cert->der().assign(der);
    cert->createContext();
    cert->setTrustId("SF0042");
    cert->setCertInfo3("0A1B");
    Device device(1, "KID");
    device.setNames("Key", "NO_SN");
    device.addCert(cert);

    KeyStateRecord::Fields back;
    ASSERT_TRUE(KeyStateRecord::decode(KeyStateRecord::encode(KeyStateRecord::fieldsOf(device, cert)), back));
    EXPECT_EQ("NO_SN", back.mediumId);
    EXPECT_EQ("SF0042", back.trustId);
    EXPECT_EQ("0A1B", back.certInfo3);
    // Lines of 76 characters, each full one ended by CR LF, the whole decoding to the certificate.
    const std::string& text = back.derBase64;
    ASSERT_GT(text.size(), 76u);
    EXPECT_EQ("\r\n", text.substr(76, 2));
    std::string joined;
    // Steps of 78 take each 76-character line and skip its CR LF; the last piece may be shorter.
    for (size_t at = 0; at < text.size(); at += 78) joined += text.substr(at, 76);
    EXPECT_EQ(std::string::npos, joined.find('\r'));
    EXPECT_EQ(der, zelktest::base64Decode(joined));
}

TEST(KeyStateRecordPublication, OtherProgramsReadTheLatestRecordWhileThePublisherHoldsIt) {
    zelktest::TempSysRoot root;
    KeyStateRecord::Fields none;
    // Nothing has been published yet in this root.
    EXPECT_FALSE(KeyStateRecord::readPublished(none));
    {
        KeyStateRecord record;
        KeyStateRecord::Fields first;
        first.mediumId = "FIRST";
        // Publishing succeeds while no reader is attached.
        ASSERT_TRUE(record.publish(first));
        KeyStateRecord::Fields second;
        second.devType = 7;
        second.trustId = "SF7";
        ASSERT_TRUE(record.publish(second));
        KeyStateRecord::Fields read;
        ASSERT_TRUE(KeyStateRecord::readPublished(read));
        EXPECT_EQ(7, read.devType);
        // The second publish replaces the whole record, so the first medium name is gone.
        EXPECT_EQ("", read.mediumId);
        EXPECT_EQ("SF7", read.trustId);

        // A reader that still holds the old record keeps the next one out.
        tessel::SharedSegment reader(QString::fromLatin1(KeyStateRecord::kSegmentName));
        ASSERT_TRUE(reader.attach(QSharedMemory::ReadOnly));
        EXPECT_FALSE(record.publish(first));
        reader.detach();
        // Once the reader detaches, publishing works again.
        EXPECT_TRUE(record.publish(first));
    }
    // Gone with its publisher.
    EXPECT_FALSE(KeyStateRecord::readPublished(none));
}

}  // namespace
