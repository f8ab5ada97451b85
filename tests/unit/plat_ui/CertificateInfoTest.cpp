// The fields the certificate dialog shows, read from RSA, SM2 and the demo authority's certificates.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <QByteArray>
#include <map>

#include "DialogCerts.h"
#include "pki/authority.h"
#include "ui/CertificateInfo.h"

using plat::ui::CertificateField;
using plat::ui::CertificateInfo;

namespace {

// Subject attributes in DER order, country first; the dialog lists them the other way round, so
// the expected subject summary starts with the common name and ends with CN.
const std::vector<dlgtest::Attribute> kChineseSubject = {
    {"C", "CN"}, {"O", "测试单位"}, {"OU", "研发部"}, {"CN", "张三"}};

// Builds the request shared by the RSA and SM2 tests: the default serial and validity from
// CertRequest, issued by the demo CA unless the caller clears issuedByDemoCa, and six extensions,
// two of them under OIDs OpenSSL has no name for, so the dialog's fallback renderings are reached.
dlgtest::CertRequest userCert(dlgtest::KeyType key = dlgtest::KeyType::Rsa2048) {
    dlgtest::CertRequest r;
    r.key = key;
    r.subject = kChineseSubject;
    // The extension count in the second test depends on there being exactly these six.
    r.extensions = {{"basicConstraints", "critical,CA:FALSE"},
                    {"keyUsage", "critical,digitalSignature,nonRepudiation"},
                    {"extendedKeyUsage", "clientAuth,emailProtection"},
                    {"subjectKeyIdentifier", "hash"},
                    {"1.2.86.21.1.1", "ASN1:FORMAT:UTF8,UTF8String:信任号123"},
                    {"1.2.3.4.5", "DER:01:02:03"}};
    return r;
}

// Linear search for the first field with this display name; null when none matches.
const CertificateField* find(const QList<CertificateField>& fields, const QString& name) {
    for (const CertificateField& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

// Same search keyed on the OID, which stays fixed even for unknown extensions whose name is their
// OID as well.
const CertificateField* findOid(const QList<CertificateField>& fields, const QString& oid) {
    for (const CertificateField& f : fields)
        if (f.oid == oid) return &f;
    return nullptr;
}

// An absent field gives the marker text <missing>, so it shows up as a plain mismatch in EXPECT_EQ
// instead of a null dereference.
QString summaryOf(const QList<CertificateField>& fields, const char* name) {
    const CertificateField* f = find(fields, QString::fromUtf8(name));
    return f ? f->summary : QStringLiteral("<missing>");
}

// Display names in the order fields() returns them, used to check the dialog's ordering.
QStringList names(const QList<CertificateField>& fields) {
    QStringList out;
    for (const CertificateField& f : fields) out.append(f.name);
    return out;
}

}  // namespace

TEST(CertificateInfo, Rsa2048CertificateShowsEveryBasicFieldInTheSystemDialogsForm) {
    // The context is built from these exact bytes, so the thumbprint can be compared with
    // sha1Hex(der).
    const std::string der = dlgtest::makeCert(userCert());
    const CertificateInfo info(*dlgtest::contextFromDer(der));
    const auto fields = info.fields();

    // Serial 0a1b2c is CertRequest's default {0x0A, 0x1B, 0x2C} in lowercase hex; the validity
    // bounds are utc(2024, 1, 1) and utc(2026, 6, 30, 15, 59, 59) from makeCert, each shown eight
    // hours later in local time, so 15:59:59 UTC reads 23:59:59.
    const std::map<std::string, QString> expected = {
        {"版本", "V3"},
        {"序列号", "0a1b2c"},
        {"签名算法", "sha256RSA"},
        {"签名哈希算法", "sha256"},
        {"颁发者", "ZELK Demo Issuing CA, ZELK Demo Authority, For demonstration and tests, CN"},
        // Local time: the tests run in UTC+8.
        {"有效期从", "2024年1月1日 08:00:00"},
        {"到", "2026年6月30日 23:59:59"},
        {"使用者", "张三, 研发部, 测试单位, CN"},
        {"公钥", "RSA (2048 Bits)"},
        {"公钥参数", "05 00"},
        {"指纹算法", "sha1"},
        {"指纹", QString::fromStdString(dlgtest::sha1Hex(der))},
    };
    // The map iterates in key order, not dialog order, so each failure is tagged with the field's
    // name.
    for (const auto& [name, value] : expected) EXPECT_EQ(summaryOf(fields, name.c_str()), value) << name;

    // The full subject value has one label = value line per attribute, reversed from the DER order
    // of kChineseSubject.
    EXPECT_EQ(find(fields, "使用者")->value, QStringLiteral("CN = 张三\nOU = 研发部\nO = 测试单位\nC = CN"));
    // The public key is the DER RSAPublicKey: a SEQUENCE of a 257-byte modulus and the exponent.
    EXPECT_TRUE(find(fields, "公钥")->value.startsWith(QStringLiteral("30 82 01 0a 02 82 01 01 00")));

    // The system dialog's order: the certificate's own fields, then the extensions, then the thumbprint.
    const QStringList order = names(fields);
    // Ten fixed fields come first; everything between them and the last two entries is an
    // extension.
    EXPECT_EQ(order.mid(0, 10), (QStringList{"版本", "序列号", "签名算法", "签名哈希算法", "颁发者", "有效期从", "到",
                                             "使用者", "公钥", "公钥参数"}));
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"指纹算法", "指纹"}));

    // issuedTo and issuedBy give the common names of subject and issuer; shortDate drops the time
    // and writes month and day without leading zeros.
    EXPECT_EQ(info.issuedTo(), QStringLiteral("张三"));
    EXPECT_EQ(info.issuedBy(), QStringLiteral("ZELK Demo Issuing CA"));
    EXPECT_EQ(CertificateInfo::shortDate(info.validFrom()), QStringLiteral("2024/1/1"));
    EXPECT_EQ(CertificateInfo::shortDate(info.validTo()), QStringLiteral("2026/6/30"));
}

TEST(CertificateInfo, ListsEveryExtensionWithItsOidAndAReadableValueOrItsBytes) {
    const CertificateInfo info(*dlgtest::makeContext(userCert()));
    const auto fields = info.fields();

    struct Case {
        const char* oid;
        const char* name;
        bool critical;
        const char* valuePart;  // in the full value
        const char* summary;    // nullptr: not checked
    };
    // valuePart is a substring check because the readable form of a standard extension can carry
    // more text; only the cases with a summary pin it whole.
    const Case cases[] = {
        {"2.5.29.19", "基本约束", true, "CA:FALSE", "CA:FALSE"},
        {"2.5.29.15", "密钥用法", true, "Digital Signature, Non Repudiation", nullptr},
        {"2.5.29.37", "增强型密钥用法", false, "TLS Web Client Authentication", nullptr},
        {"2.5.29.14", "使用者密钥标识符", false, ":", nullptr},
        // Unknown to OpenSSL but a text string: the text, then its bytes (UTF8String tag 0c).
        {"1.2.86.21.1.1", "1.2.86.21.1.1", false, "信任号123\n\n0c 0c", "信任号123"},
        // Unknown and not decodable: the bytes alone.
        {"1.2.3.4.5", "1.2.3.4.5", false, "01 02 03", "01 02 03"},
    };
    int extensionCount = 0;
    // Adding the bool counts Extension fields; equality with the six cases means no extension is
    // dropped or listed twice.
    for (const CertificateField& f : fields) extensionCount += f.group == CertificateField::Group::Extension;
    EXPECT_EQ(extensionCount, static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        const CertificateField* f = findOid(fields, QString::fromLatin1(c.oid));
        // ASSERT rather than EXPECT, since the following lines dereference f.
        ASSERT_NE(f, nullptr) << c.oid;
        EXPECT_EQ(f->name, QString::fromUtf8(c.name)) << c.oid;
        EXPECT_EQ(f->critical, c.critical) << c.oid;
        EXPECT_EQ(f->group, CertificateField::Group::Extension);
        // The whole value is streamed on failure because a contains check alone would not show
        // what was there.
        EXPECT_TRUE(f->value.contains(QString::fromUtf8(c.valuePart))) << c.oid << ": " << f->value.toStdString();
        if (c.summary) {
            EXPECT_EQ(f->summary, QString::fromUtf8(c.summary)) << c.oid;
        }
    }
    // The purposes follow extendedKeyUsage, clientAuth then emailProtection, in the order the
    // extension lists them.
    EXPECT_EQ(info.purposes(), (QStringList{"向远程计算机证明你的身份", "保护电子邮件消息"}));
}

TEST(CertificateInfo, Sm2CertificateShowsItsKeyCurveAndSignature) {
    dlgtest::CertRequest request = userCert(dlgtest::KeyType::Sm2);
    // With no demo issuer, makeCert signs with the subject's own SM2 key and picks SM3, so the
    // signature algorithm reads sm3SM2 and the issuer name equals the subject's.
    request.issuedByDemoCa = false;  // self-signed with SM2/SM3
    const CertificateInfo info(*dlgtest::makeContext(request));
    const auto fields = info.fields();

    EXPECT_EQ(summaryOf(fields, "公钥"), QStringLiteral("SM2 (256 Bits)"));
    EXPECT_EQ(summaryOf(fields, "公钥参数"), QStringLiteral("SM2 (1.2.156.10197.1.301)"));
    EXPECT_TRUE(find(fields, "公钥参数")->value.endsWith(QStringLiteral("06 08 2a 81 1c cf 55 01 82 2d")));
    EXPECT_EQ(summaryOf(fields, "签名算法"), QStringLiteral("sm3SM2"));
    EXPECT_EQ(summaryOf(fields, "签名哈希算法"), QStringLiteral("sm3"));
    // An uncompressed point: 04, then 32 bytes of x and 32 of y, 16 bytes a line.
    const QString key = find(fields, "公钥")->value;
    EXPECT_TRUE(key.startsWith(QStringLiteral("04 ")));
    // simplified() turns the line breaks into single spaces, so splitting counts bytes: 1 + 32 +
    // 32 = 65.
    EXPECT_EQ(key.simplified().split(QLatin1Char(' ')).size(), 65);
    // 65 bytes at 16 a line fill four full lines and put the last byte on a fifth, hence four line
    // breaks.
    EXPECT_EQ(key.count(QLatin1Char('\n')), 4);
    EXPECT_EQ(info.issuedTo(), QStringLiteral("张三"));
    EXPECT_EQ(info.issuedBy(), QStringLiteral("张三"));
}

TEST(CertificateInfo, NamesOfEveryStringTypeAndShape) {
    struct Case {
        const char* what;
        std::vector<dlgtest::Attribute> subject;
        QString issuedTo;
        QString lines;
    };
    const QByteArray bmp = QByteArray::fromHex("5f204e09");  // 张三 as UCS-2 big-endian
    // issuedTo falls back from the common name to the unit, then to the organisation, and an empty
    // subject gives empty text; the lines run in reverse of the DER order given here.
    const Case cases[] = {
        {"BMPString common name", {{"CN", bmp.toStdString(), V_ASN1_BMPSTRING}}, "张三", "CN = 张三"},
        {"no common name: the unit", {{"O", "单位"}, {"OU", "部门"}}, "部门", "OU = 部门\nO = 单位"},
        {"no common name or unit: the organisation", {{"C", "CN"}, {"O", "单位"}}, "单位", "O = 单位\nC = CN"},
        {"state and e-mail use the system's labels",
         {{"ST", "北京"}, {"emailAddress", "a@b.cn", V_ASN1_IA5STRING}, {"CN", "x"}},
         "x",
         "CN = x\nE = a@b.cn\nS = 北京"},
        {"empty name", {}, "", ""},
    };
    for (const Case& c : cases) {
        dlgtest::CertRequest request;
        request.subject = c.subject;
        // Self-signed, so the issuer is this same subject and no demo CA key is loaded.
        request.issuedByDemoCa = false;
        const CertificateInfo info(*dlgtest::makeContext(request));
        EXPECT_EQ(info.issuedTo(), c.issuedTo) << c.what;
        // The subject field is expected even for an empty name, with an empty value.
        EXPECT_EQ(find(info.fields(), "使用者")->value, c.lines) << c.what;
    }
}

TEST(CertificateInfo, SerialNumbersAsEncoded) {
    // Each serial is raw big-endian bytes; the summary is the hex of the encoded integer,
    // lowercase with no separators.
    const std::pair<std::vector<unsigned char>, QString> cases[] = {
        {{0x01}, "01"},
        // A high first bit gets a leading zero byte in the encoding, and the dialog shows it.
        {{0x80, 0x00, 0x01}, "00800001"},
        {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
         "123456789abcdef01122334455667788"},
    };
    for (const auto& [serial, text] : cases) {
        dlgtest::CertRequest request;
        request.subject = {{"CN", "s"}};
        request.serial = serial;
        request.issuedByDemoCa = false;
        EXPECT_EQ(summaryOf(CertificateInfo(*dlgtest::makeContext(request)).fields(), "序列号"), text);
    }
}

TEST(CertificateInfo, PurposesWithoutExtendedKeyUsageAreAllPurposes) {
    dlgtest::CertRequest request;
    request.subject = {{"CN", "p"}};
    request.issuedByDemoCa = false;
    // Without extendedKeyUsage the purposes are two catch-all policy entries rather than an empty
    // list.
    EXPECT_EQ(CertificateInfo(*dlgtest::makeContext(request)).purposes(),
              (QStringList{"所有颁发策略", "所有应用程序策略"}));
}

// Both bounds are inclusive: one second before notBefore and one second after notAfter are
// rejected, while each bound itself is accepted.
TEST(CertificateInfo, TimeValidityFollowsTheGivenMoment) {
    const CertificateInfo info(*dlgtest::makeContext(userCert()));
    const auto at = [](std::time_t t) { return QDateTime::fromSecsSinceEpoch(t); };
    EXPECT_FALSE(info.isTimeValid(at(dlgtest::utc(2023, 12, 31, 23, 59, 59))));
    EXPECT_TRUE(info.isTimeValid(at(dlgtest::utc(2024, 1, 1))));
    EXPECT_TRUE(info.isTimeValid(at(dlgtest::utc(2026, 6, 30, 15, 59, 59))));
    EXPECT_FALSE(info.isTimeValid(at(dlgtest::utc(2026, 6, 30, 16, 0, 0))));
}

TEST(CertificateInfo, EveryDemoAuthorityCertificateShowsItsNamesKeyAndExtensions) {
    std::vector<std::string> ders;
    for (int n = 1; n <= zelkpki::kRootCertCount; ++n) ders.push_back(std::string(zelkpki::rootCertBase64(n)));
    for (int n = 1; n <= zelkpki::kCaCertCount; ++n) ders.push_back(std::string(zelkpki::caCertBase64(n)));
    // The authority gives base64 text; each entry is decoded in place to DER, so the thumbprint
    // check hashes the bytes the context was built from.
    for (std::string& b64 : ders) b64 = QByteArray::fromBase64(QByteArray::fromStdString(b64)).toStdString();

    for (const std::string& der : ders) {
        const CertificateInfo info(*dlgtest::contextFromDer(der));
        const auto fields = info.fields();
        EXPECT_TRUE(info.issuedTo().startsWith(QStringLiteral("ZELK Demo"))) << info.issuedTo().toStdString();
        // Roots included, every certificate names a demo root CA as its issuer.
        EXPECT_TRUE(info.issuedBy().startsWith(QStringLiteral("ZELK Demo Root CA"))) << info.issuedBy().toStdString();
        EXPECT_TRUE(summaryOf(fields, "公钥").endsWith(QStringLiteral(" Bits)")));
        EXPECT_EQ(summaryOf(fields, "指纹"), QString::fromStdString(dlgtest::sha1Hex(der)));
        const CertificateField* constraints = findOid(fields, QStringLiteral("2.5.29.19"));
        ASSERT_NE(constraints, nullptr);
        EXPECT_TRUE(constraints->value.contains(QStringLiteral("CA:TRUE")));
        // No field may render empty, extensions included.
        for (const CertificateField& f : fields) EXPECT_FALSE(f.value.isEmpty()) << f.name.toStdString();
    }
}
