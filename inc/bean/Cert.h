#pragma once
// One certificate read from a key: its DER bytes, its kind, the system context made from them, its validity
// in days and the names taken from it. Filled by the device manager on the load thread; read by the GUI
// thread through CertPtr once the load has reported its end.
#include <QMetaType>
#include <memory>
#include <string>

#include "bean/CertKinds.h"
#include "plat/cert.h"
#include "tessel/ByteBuffer.h"

class Cert {
public:
    // The capacity of der: the largest label the key library hands over.
    static constexpr size_t kDerCapacity = 8192;

    explicit Cert(int kind);

    int kind() const { return kind_; }
    void setKind(int kind) { kind_ = kind; }

    tessel::ByteBuffer& der() { return der_; }
    const tessel::ByteBuffer& der() const { return der_; }

    // Makes the context on first use (derBase64 is set from the bytes first). Raises an XException (module
    // "win_csp", "CertCreateCertificateContext") when the bytes are not a certificate.
    const plat::CertContextPtr& createContext();
    // Null until createContext succeeded.
    const plat::CertContextPtr& context() const { return context_; }

    // Status and days from the clock of tessel::Clock; makes the context first when there is none.
    void updateValidity();
    int status() const { return status_; }
    float days() const { return days_; }
    // The day count every text shows: the ceiling of days.
    int dayCount() const;

    // The trust identifier carried in the certificate's two extensions; raises when the second cannot be read.
    std::string readTrustId() const;

    const std::string& certInfo3() const { return certInfo3_; }
    void setCertInfo3(const std::string& text) { certInfo3_ = text; }
    const std::string& subjectCN() const { return subjectCN_; }
    void setSubjectCN(const std::string& text) { subjectCN_ = text; }
    const std::string& trustId() const { return trustId_; }
    void setTrustId(const std::string& text) { trustId_ = text; }
    const std::string& issuerCN() const { return issuerCN_; }
    void setIssuerCN(const std::string& text) { issuerCN_ = text; }
    const std::string& derBase64() const { return derBase64_; }

private:
    int kind_;
    tessel::ByteBuffer der_;
    int status_ = bean::kValidityUnknown;
    float days_ = 0.0f;
    std::string certInfo3_;
    std::string subjectCN_;  // GBK, as the key library gives names
    std::string trustId_;
    std::string issuerCN_;  // GBK
    std::string derBase64_;
    plat::CertContextPtr context_;
};

// Counts change atomically, so a window may keep a certificate after its key is gone.
using CertPtr = std::shared_ptr<Cert>;
Q_DECLARE_METATYPE(CertPtr)
