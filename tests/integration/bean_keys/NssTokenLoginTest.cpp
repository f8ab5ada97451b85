// A token's certificate and key reach NSS programs through the database the mirror set up: NSS's tstclnt logs in
// with them to an OpenSSL server on the loopback that trusts the demo authority, as a browser's client
// authentication does.
#include <fstream>
#include <regex>

#include "AuthorityTestSupport.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "bean/AuthorityCerts.h"
#include "keyimage/KeyFactory.h"
#include "pki/authority.h"

namespace beankeys {
namespace {

using zelktest::runProgram;

std::string pemOf(const std::string& der) {
    const QByteArray b64 = QByteArray::fromStdString(der).toBase64();
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (int i = 0; i < b64.size(); i += 64) pem += b64.mid(i, 64).toStdString() + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

TEST(NssTokenLogin, TstclntAuthenticatesWithTheTokensCertificate) {
    zelktest::TempSysRoot root;
    auto made = runProgram("zelk-sys", {"token", "create", "alice", "--pin", "24681357", "--cn", "Alice Token"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    bean::importAuthorityCerts();

    // The token's certificate is listed with its key ("u"), next to the authority's.
    auto listed = runProgram("zelk-sys", {"nss", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("alice:Alice Token\tu,u,u\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("ZELK Demo Root CA 1\tC,C,\n"), std::string::npos) << listed.out;

    // The server's certificate comes from the demo authority too; the server trusts the authority only.
    std::string error;
    auto issuer = vkey::Issuer::fromBytes(zelkpki::issuingCaCertPem(), zelkpki::issuingCaKeyPem(), error);
    ASSERT_TRUE(issuer) << error;
    vkey::CertRequest request;
    request.commonName = "127.0.0.1";
    request.subjectAltName = "IP:127.0.0.1";
    request.keyUsage = "critical,digitalSignature,keyEncipherment";
    request.notBefore = std::time(nullptr) - 3600;
    request.notAfter = std::time(nullptr) + 86400;
    std::string serverKey;
    request.privateKeyPem = &serverKey;
    const std::string serverCert = vkey::issueCertificate(request, *issuer);
    ASSERT_FALSE(serverCert.empty());
    std::ofstream(root.file("server.pem")) << pemOf(serverCert);
    std::ofstream(root.file("server.key")) << serverKey;
    std::string authority = std::string(zelkpki::issuingCaCertPem()) + "\n";
    for (int n = 1; n <= zelkpki::kRootCertCount; ++n) {
        authority += pemOf(QByteArray::fromBase64(QByteArray(zelkpki::rootCertBase64(n).data(),
                                                             static_cast<int>(zelkpki::rootCertBase64(n).size())))
                               .toStdString());
    }
    std::ofstream(root.file("authority.pem")) << authority;

    zelktest::Background server(
        "/usr/bin/openssl",
        {"s_server", "-accept", "127.0.0.1:0", "-cert", root.file("server.pem"), "-key", root.file("server.key"),
         "-CAfile", root.file("authority.pem"), "-Verify", "3", "-verify_return_error", "-naccept", "1", "-www"});
    std::smatch port;
    const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
    std::string out;
    ASSERT_TRUE(zelktest::waitFor(
        [&] {
            out = server.output();
            return std::regex_search(out, port, accept) || !server.running();
        },
        30000));
    ASSERT_FALSE(port.empty()) << out;

    // The server answers a page that shows the client certificate it verified.
    const std::string client = "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | /usr/bin/tstclnt -h 127.0.0.1 -p " +
                               port[1].str() + " -d sql:" + root.home() +
                               "/.pki/nssdb -n 'alice:Alice Token' -w 24681357";
    zelktest::Background tstclnt("/bin/sh", {"-c", client});
    std::string page;
    const bool answered = zelktest::waitFor(
        [&] {
            page = tstclnt.output();
            return page.find("Verify return code") != std::string::npos &&
                   page.find("CN=Alice Token") != std::string::npos;
        },
        60000);
    EXPECT_TRUE(answered) << page;
    EXPECT_NE(page.find("Client certificate"), std::string::npos) << page;
    EXPECT_NE(page.find("Verify return code: 0 (ok)"), std::string::npos) << page;
    server.kill();
}

}  // namespace
}  // namespace beankeys
