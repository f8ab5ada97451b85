/*
 * Holds one certificate's DER bytes and derives from them a parsed context, a validity status with
 * the days left or past, and a trust identifier. createContext parses once and caches the context,
 * keeping a base64 text of the DER alongside it. updateValidity builds the context on demand, and
 * dayCount rounds the stored fractional days up.
 */
#include "bean/Cert.h"

#include <cmath>
#include <cstring>

#include "bean/CertHelper.h"
#include "bean/zelk_api_cpp.h"
#include "tessel/Clock.h"
#include "tessel/XException.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
// The two extensions that carry the trust identifier: it is the second's text followed by the first's.
constexpr const char* kOidTrustIdFirst = "1.2.86.21.1.1";
constexpr const char* kOidTrustIdSecond = "1.2.86.21.1.3";

}  // namespace

Cert::Cert(int kind) : kind_(kind), der_(kDerCapacity) {}

const plat::CertContextPtr& Cert::createContext() {
    if (context_) return context_;
    if (!der_.empty()) derBase64_ = bean::derToBase64Lines(der_.view());
    plat::CertContextPtr made;
    const plat::ErrorCode rc = plat::CertContext::create(der_.view(), made);
    // Failure throws and leaves context_ empty, so a later call tries the parse again.
    if (rc != plat::kOk || !made) {
        XTHROW(tessel::module::kWinCsp, static_cast<int32_t>(rc), "CertCreateCertificateContext");
    }
    context_ = std::move(made);
    return context_;
}

void Cert::updateValidity() {
    if (!context_) createContext();
    const std::time_t now = tessel::Clock::now();
    const std::time_t notBefore = context_->notBefore();
    const std::time_t notAfter = context_->notAfter();
    std::time_t span = 0;
    if (now < notBefore) {
        status_ = bean::kValidityNotYet;
        span = notBefore - now;
    } else if (now > notBefore && now < notAfter) {
        status_ = bean::kValidityValid;
        span = notAfter - now;
    } else if (now >= notAfter) {
        status_ = bean::kValidityExpired;
        span = now - notAfter;
    } else {
        // now is the first moment of validity
        status_ = bean::kValidityValid;
        span = notAfter - now;
    }
    // Days are kept as a fraction: a span of 129600 seconds gives 1.5, which dayCount reports as
    // 2.
    days_ = static_cast<float>(static_cast<double>(span) / kSecondsPerDay);
}

int Cert::dayCount() const {
    return static_cast<int>(std::ceil(days_));
}

std::string Cert::readTrustId() const {
    std::string first;
    // A certificate without the first part still has an identifier: the second part alone.
    zelk_api_cpp::infoByOidQuiet(der_, kOidTrustIdFirst, first);
    const std::string joined = zelk_api_cpp::infoByOid(der_, kOidTrustIdSecond) + first;
    // Keeps only the text before the first NUL byte, if there is one.
    return joined.substr(0, std::strlen(joined.c_str()));
}
