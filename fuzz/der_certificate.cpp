// A DER certificate as a key, a store entry or a policy hands it over: the system context, the client's
// certificate model with its texts and trust identifier, the key library's readings, and what the
// certificate dialog shows. Bytes that are not a certificate must be refused, never half used.
#include <string>

#include <openssl/x509.h>

#include "CertificateInfo.h"
#include "FuzzSupport.h"
#include "bean/Cert.h"
#include "bean/CertHelper.h"
#include "keyimage/CertFacts.h"
#include "plat/cert.h"
#include "tessel/Clock.h"
#include "tessel/XException.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::useTempSysRoot();
    tessel::Clock::setFixed(1767225600);  // 2026-01-01
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    const int kind = 1 + in.byte() % 6;
    const std::string der(in.rest());

    plat::CertContextPtr context;
    const bool parsed = plat::CertContext::create(der, context) == plat::kOk;
    if (parsed) {
        FUZZ_CHECK(context && context->der() == der && context->sha1().size() == 20);
        for (const char* oid : {"2.5.29.14", "2.5.29.35", "1.2.86.21.1.1", "1.2.86.21.1.3", "2.5.29.19"}) {
            context->findExtension(oid);
        }
        plat::ui::CertificateInfo info(*context);
        for (const auto& field : info.fields()) FUZZ_CHECK(!field.name.isEmpty());
    }

    Cert cert(kind);
    cert.der().assign(der);
    try {
        cert.updateValidity();
        FUZZ_CHECK(parsed);
        FUZZ_CHECK(cert.status() >= bean::kValidityValid && cert.status() <= bean::kValidityExpired);
        FUZZ_CHECK(cert.days() >= 0);
        bean::validityPeriodText(cert);
        bean::validityStatusText(cert);
        bean::registeredNoticeText(cert);
        try {
            cert.readTrustId();
        } catch (const XException&) {
        }
    } catch (const XException&) {
        FUZZ_CHECK(!parsed && cert.status() == bean::kValidityUnknown && !cert.context());
    }

    if (vkey::X509Ptr x = vkey::parseCertificate(der)) {
        vkey::serialHex(x.get());
        vkey::publicKeyHex(x.get());
        vkey::extensionValue(x.get(), "1.2.86.21.1.1");
        vkey::extensionValue(x.get(), "1.2.86.21.1.3");
        std::string cn;
        bean::dnField(vkey::nameText(X509_get_subject_name(x.get())), "CN", cn);
        bean::dnField(vkey::nameText(X509_get_issuer_name(x.get())), "CN", cn);
    }
    return 0;
}
