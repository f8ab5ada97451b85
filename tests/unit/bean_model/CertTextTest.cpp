// The Base64 form of a certificate, the context made from its bytes, name lookups and the trust identifier.
#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <optional>

#include "ModelCerts.h"
#include "Raised.h"
#include "TempSysRoot.h"
#include "bean/CertHelper.h"
#include "plat/text.h"
#include "tessel/XException.h"

namespace beantest {
namespace {

using zelktest::raised;

// Deterministic filler: byte i is (i * 37 + 11) & 0xFF, so n = 3 gives 11, 48, 85. The first byte,
// 11, is not the sequence tag a certificate starts with, so the first test gets a bad-tag error
// from the system.
std::string bytes(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return out;
}

// Gives 1000 filler bytes to a Cert. Context creation must fail, and the Base64 text must still be
// complete.
TEST(DerBase64, ThousandBytesOfNoCertificate) {
    Cert cert(bean::kKindSignRsa2048);
    const std::string der = bytes(1000);
    cert.der().assign(der);

    // The text is made before the context, so it is there even for bytes the system refuses.
    auto e = raised([&] { cert.createContext(); });
    // The failure is reported under module "win_csp" with the system's ASN.1 code. The message
    // names the source file and the system call that refused the bytes.
    ASSERT_TRUE(e);
    EXPECT_EQ("win_csp", e->module());
    EXPECT_EQ(static_cast<int32_t>(plat::kCryptEAsn1BadTag), e->code());
    EXPECT_NE(std::string::npos, e->message().find("[\"Cert.cpp\"]")) << e->message();
    EXPECT_NE(std::string::npos, e->message().find("==> CertCreateCertificateContext Code:")) << e->message();
    // A failed createContext leaves no context and the status at -1. Without a context,
    // updateValidity also raises and the status stays -1.
    EXPECT_FALSE(cert.context());
    EXPECT_EQ(-1, cert.status());
    EXPECT_TRUE(raised([&] { cert.updateValidity(); }));
    EXPECT_EQ(-1, cert.status());

    const std::string& text = cert.derBase64();
    // Worked size: 1000 bytes make 334 quartets, or 1336 characters. That is 17 full 76-character
    // lines (1292) plus 44. Each full line carries a 2-character break, so the text is 17 * 78 +
    // 44 = 1370 characters.
    ASSERT_EQ(17u * 78 + 44, text.size());
    // Each full line has its break at offset 76 and no break inside its 76 characters.
    for (size_t line = 0; line < 17; ++line) {
        EXPECT_EQ("\r\n", text.substr(line * 78 + 76, 2)) << line;
        EXPECT_EQ(std::string::npos, text.substr(line * 78, 76).find_first_of("\r\n")) << line;
    }
    // 1000 mod 3 is 1, so the last quartet ends in two padding characters.
    EXPECT_EQ("==", text.substr(text.size() - 2));
    // Decoding the text, line breaks included, must give back exactly the original bytes.
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(text));
    EXPECT_EQ(der, decoded.toStdString());
}

// For each size, the text is split on "\r\n". Every piece before a break must be 76 characters
// long. The joined pieces must equal Qt's unbroken Base64 of the same bytes.
TEST(DerBase64, LineBreaksFollowEveryFullLineOnly) {
    // 57 bytes fill one line of 76 characters exactly.
    for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 115}) {
        // 57 bytes make exactly 76 characters. The sizes cover an empty input, short inputs, one
        // byte under, on and over one full line, and two full lines and one byte over them.
        const std::string der = bytes(n);
        const std::string text = bean::derToBase64Lines(der);
        std::string joined;
        size_t lineStart = 0;
        // Each search starts at the previous line's start, so the pieces are consecutive. A break
        // that comes early or late fails the 76-character check.
        for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", lineStart)) {
            EXPECT_EQ(76u, pos - lineStart) << n;
            joined += text.substr(lineStart, pos - lineStart);
            lineStart = pos + 2;
        }
        // Adds what follows the last break; this is empty when the text ends with one.
        joined += text.substr(lineStart);
        EXPECT_EQ(QByteArray::fromStdString(der).toBase64().toStdString(), joined) << n;
        // A trailing break appears only when the bytes fill whole lines. Sizes 57 and 114 end with
        // one; sizes 0, 56, 58 and 115 do not.
        const bool endsWithBreak = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
        EXPECT_EQ(n > 0 && n % 57 == 0, endsWithBreak) << n;
    }
}

// With a real certificate, createContext succeeds. derBase64 then equals the free function's
// output for the stored bytes, and the context holds the same DER.
TEST(DerBase64, SetFromARealCertificateWithItsContext) {
    CertPtr cert = certValid(1700000000, 1800000000);
    cert->createContext();
    ASSERT_TRUE(cert->context());
    EXPECT_EQ(bean::derToBase64Lines(cert->der().view()), cert->derBase64());
    EXPECT_EQ(cert->der().view(), cert->context()->der());
    // A second call keeps the context it made.
    const plat::CertContext* first = cert->context().get();
    // Comparing raw pointers shows that a second createContext returns the existing context object
    // instead of building a new one.
    EXPECT_EQ(first, cert->createContext().get());
}

// Each row gives a distinguished name, a type, the expected return (0 found, -1 absent) and the
// expected value. Both "," and ";" separate pieces.
TEST(DnField, Lookups) {
    struct Row {
        const char* name;
        const char* key;
        int result;
        const char* value;
    } rows[] = {
        {"CN=Li,O=Org,C=CN", "CN", 0, "Li"},
        {"CN=Li,O=Org,C=CN", "C", 0, "CN"},
        {"CN=Li,O=Org,C=CN", "OU", -1, ""},
        {"CN=Li,O=Org,C=CN", "cn", -1, ""},             // types are case-sensitive
        {" CN =  Li Lei ; O=Org", "CN", 0, "Li Lei "},  // blanks around the type and before the value go
        {"CN=First,CN=Second", "CN", 0, "First"},       // the first wins
        {"junk,,;CN=a=b", "CN", 0, "a=b"},              // pieces without "=" and empty pieces are passed over
        {"OU=x,C=CN", "CN", -1, ""},                    // whole-type comparison
        {"", "CN", -1, ""},
    };
    for (const auto& r : rows) {
        // The value is preset to something non-empty. The rows expecting -1 with "" therefore show
        // that dnField clears the output when the type is absent.
        std::string value = "left over";
        EXPECT_EQ(r.result, bean::dnField(r.name, r.key, value)) << r.name << " / " << r.key;
        EXPECT_EQ(r.value, value) << r.name << " / " << r.key;
    }
}

TEST(DnField, GbkNamesKeepTheirCharacters) {
    // "张三" and "数字证书" in GBK; none of their bytes may be taken for a separator.
    const std::string name = plat::utf8ToGbk("CN=张三,O=数字证书;C=CN");
    // This name mixes "," and ";" separators. Each value must come back byte-for-byte as the GBK
    // form of the same text.
    std::string value;
    ASSERT_EQ(0, bean::dnField(name, "CN", value));
    EXPECT_EQ(plat::utf8ToGbk("张三"), value);
    ASSERT_EQ(0, bean::dnField(name, "O", value));
    EXPECT_EQ(plat::utf8ToGbk("数字证书"), value);
}

class TrustId : public ::testing::Test {
protected:
    // Issues an RSA-1024 certificate from the shared test issuer, carrying the given OID/text
    // extensions and a fixed validity. Only the DER is set; no context is made.
    Cert withExtensions(const std::vector<std::pair<std::string, std::string>>& extensions) {
        vkey::CertRequest request;
        request.algorithm = vkey::KeyAlgorithm::Rsa1024;
        request.textExtensions = extensions;
        request.notBefore = 1700000000;
        request.notAfter = 1800000000;
        Cert cert(bean::kKindSignRsa1024);
        cert.der().assign(vkey::issueCertificate(request, issuer()));
        return cert;
    }
    zelktest::TempSysRoot root_;
};

// readTrustId puts the value under 1.2.86.21.1.3 first and the one under 1.2.86.21.1.1 after it:
// "SF1234" + "0042".
TEST_F(TrustId, SecondPartThenFirst) {
    Cert cert = withExtensions({{"1.2.86.21.1.1", "0042"}, {"1.2.86.21.1.3", "SF1234"}});
    EXPECT_EQ("SF12340042", cert.readTrustId());
}

// If 1.2.86.21.1.1 is absent, the result is just the value under 1.2.86.21.1.3.
TEST_F(TrustId, WithoutTheFirstPartOnlyTheSecond) {
    Cert cert = withExtensions({{"1.2.86.21.1.3", "SF1234"}});
    EXPECT_EQ("SF1234", cert.readTrustId());
}

// If 1.2.86.21.1.3 is absent, readTrustId raises from module "zelk_api" instead of returning the
// other part alone.
TEST_F(TrustId, WithoutTheSecondPartItRaises) {
    Cert cert = withExtensions({{"1.2.86.21.1.1", "0042"}});
    auto e = raised([&] { cert.readTrustId(); });
    ASSERT_TRUE(e);
    EXPECT_EQ("zelk_api", e->module());
    EXPECT_NE(std::string::npos, e->message().find("ZELK_GetInfoByOID Error!"));
}

}  // namespace
}  // namespace beantest
