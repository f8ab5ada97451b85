/*
 * Installs the authority's built-in root and CA certificates into the machine's certificate
 * stores, then mirrors both sets into the NSS database. importAuthorityCerts reads each numbered
 * base64 resource through importSet, which decodes it to DER and hands it to addToSystemStore for
 * the root or CA store. importSet also collects the DER bytes so that both sets can be passed to
 * plat::mirrorToNss afterwards. A failure to open the store, parse the certificate or add it is
 * only traced to the console and returns, so one bad resource does not stop the loop over the
 * rest.
 */
#include "bean/AuthorityCerts.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include "plat/cert.h"
#include "plat/nssmirror.h"
#include "tessel/TraceLog.h"

namespace bean {
namespace {

// Each trace line starts with the expression that made its message, as the maker's support staff know them.
constexpr const char* kOpenStoreTrace = "QString(\"CertOpenStore rv = %1\").arg(GetLastError())";
constexpr const char* kOpenStoreMessage = "CertOpenStore rv = %1";
constexpr const char* kCreateContextTrace =
    "QString(\"CertCreateCertificateContext Error: rv = %1\").arg(GetLastError())";
constexpr const char* kCreateContextMessage = "CertCreateCertificateContext Error: rv = %1";
constexpr const char* kAddTrace = "QString(\"CertAddCertificateContextToStore Error: rv = %1\").arg(GetLastError())";
constexpr const char* kAddMessage = "CertAddCertificateContextToStore Error: rv = %1";

// Fills the %1 in message with the error code and prints it after the expression. For example,
// code 5 with kOpenStoreTrace prints the expression text, then " = CertOpenStore rv = 5".
void trace(const char* expression, const char* message, plat::ErrorCode code) {
    const QByteArray filled = QString(message).arg(code).toUtf8();
    tessel::tracePrintConsole("%s = %s\n", expression, filled.constData());
}

// A file that cannot be opened gives an empty array, and addToSystemStore returns early on that.
// The file holds base64 text, which is decoded here to DER.
QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    file.close();
    return QByteArray::fromBase64(text);
}

// Resource numbers run from 1 to count inclusive and fill %1 of pattern, so a count of 3 reads the
// names made with 1, 2 and 3.
std::vector<std::string> importSet(const char* pattern, int count, int store) {
    std::vector<std::string> added;
    for (int n = 1; n <= count; ++n) {
        const QByteArray der = readResource(QString(pattern).arg(n));
        addToSystemStore(std::string_view(der.constData(), static_cast<size_t>(der.size())), store);
        added.emplace_back(der.constData(), static_cast<size_t>(der.size()));
    }
    return added;
}

}  // namespace

void importAuthorityCerts() {
    const auto roots = importSet(kRootCertPattern, kRootCertCount, kRootStore);
    const auto cas = importSet(kCaCertPattern, kCaCertCount, kCaStore);
    // Linux programs look for certificates in the user's NSS database; the client goes on without it.
    for (const auto& error : plat::mirrorToNss(roots, cas).errors) TLOG_WARN("NSS mirror: %s\n", error.c_str());
}

void addToSystemStore(std::string_view der, int store) {
    if (der.empty()) return;
    // Any store value other than kRootStore goes to the CA store.
    const char* name = store == kRootStore ? "ROOT" : "CA";
    plat::CertStore target;
    if (plat::ErrorCode rc = plat::CertStore::open(plat::StoreLocation::LocalMachine, name, true, target);
        rc != plat::kOk) {
        trace(kOpenStoreTrace, kOpenStoreMessage, rc);
        return;
    }
    plat::CertContextPtr cert;
    // A success code that yields no context is treated as a failure too; the trace then shows the
    // code as it was returned.
    if (plat::ErrorCode rc = plat::CertContext::create(der, cert); rc != plat::kOk || !cert) {
        trace(kCreateContextTrace, kCreateContextMessage, rc);
        return;
    }
    // The same or a newer certificate already there is the normal case from the second start on.
    if (plat::ErrorCode rc = target.add(cert, plat::AddDisposition::Newer);
        rc != plat::kOk && rc != plat::kCryptEExists) {
        trace(kAddTrace, kAddMessage, rc);
    }
}

}  // namespace bean
