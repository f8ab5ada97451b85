#pragma once
// What the authority import leaves in the machine's stores and prints on standard output.
#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <string>
#include <vector>

#include "plat/cert.h"
#include "plat/fileutil.h"

namespace beankeys {

inline std::vector<std::string> machineStore(const char* name) {
    std::vector<std::string> der;
    plat::CertStore store;
    if (plat::CertStore::open(plat::StoreLocation::LocalMachine, name, true, store) != plat::kOk) return der;
    for (const auto& e : store.enumerate()) der.push_back(e.cert->der());
    return der;
}

// The DER bytes of one of the authority's files ("root/cert_1").
inline std::string authorityCert(const std::string& rel) {
    const auto text = plat::readWholeFile(std::string(ZELK_AUTHORITY_DIR) + "/" + rel);
    EXPECT_TRUE(text) << rel;
    return QByteArray::fromBase64(QByteArray::fromStdString(text.value_or(""))).toStdString();
}

inline std::string printedBy(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace beankeys
