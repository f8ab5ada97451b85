// A sweep of a personal store of 10,000 key certificates against a list of 2,039 issuers: once with no
// certificate issued by a listed issuer (the whole store is looked at, nothing is deleted) and once with
// every certificate issued by one (each is deleted). The store is refilled outside the timing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "IssuerList.h"
#include "StoreSweeper.h"
#include "TempSysRoot.h"
#include "TestCerts.h"
#include "plat/cert.h"

namespace {

constexpr int kStoreSize = 10000;
constexpr int kIssuers = 2039;

std::string issuerId(int i) {
    return zelktest::keyId("issuer " + std::to_string(i));
}

// Certificates made once: listed[i] is issued by a listed issuer, unlisted[i] by one that is not.
struct Certificates {
    std::vector<plat::CertContextPtr> listed;
    std::vector<plat::CertContextPtr> unlisted;
};

const Certificates& certificates() {
    static const Certificates certs = [] {
        Certificates c;
        const auto key = zelktest::rsaKey();
        for (int i = 0; i < kStoreSize; ++i) {
            zelktest::IdCertSpec spec;
            spec.commonName = "Holder " + std::to_string(i);
            spec.serial = i + 1;
            spec.authorityKeyId = issuerId(i % kIssuers);
            plat::CertContextPtr listed;
            plat::CertContext::create(zelktest::makeIdCert(spec, key.get(), key.get()), listed);
            c.listed.push_back(listed);
            spec.serial += kStoreSize;
            spec.authorityKeyId = zelktest::keyId("unlisted " + std::to_string(i));
            plat::CertContextPtr unlisted;
            plat::CertContext::create(zelktest::makeIdCert(spec, key.get(), key.get()), unlisted);
            c.unlisted.push_back(unlisted);
        }
        return c;
    }();
    return certs;
}

certsweep::IssuerList issuerList() {
    certsweep::IssuerList list;
    for (int i = 0; i < kIssuers; ++i) list.add(std::string("\x04\x14", 2) + issuerId(i));
    return list;
}

void fill(const std::vector<plat::CertContextPtr>& certs) {
    plat::CertStore store;
    plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store);
    plat::KeyProvInfo info;
    info.providerName = plat::kVendorProviderName;
    for (const auto& cert : certs) {
        info.container = "c";
        store.add(cert, plat::AddDisposition::Always, &info);
    }
}

size_t storeSize() {
    plat::CertStore store;
    plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store);
    return store.enumerate().size();
}

void SweepKeepingAll(benchmark::State& state) {
    zelktest::TempSysRoot root;
    fill(certificates().unlisted);
    const auto list = issuerList();
    for (auto _ : state) certsweep::StoreSweeper(list).sweep();
    if (storeSize() != kStoreSize) state.SkipWithError("the sweep deleted certificates it should have kept");
}

void SweepDeletingAll(benchmark::State& state) {
    zelktest::TempSysRoot root;
    const auto list = issuerList();
    for (auto _ : state) {
        state.PauseTiming();
        fill(certificates().listed);
        state.ResumeTiming();
        certsweep::StoreSweeper(list).sweep();
    }
    if (storeSize() != 0) state.SkipWithError("the sweep left certificates it should have deleted");
}

BENCHMARK(SweepKeepingAll)->Unit(benchmark::kMillisecond);
BENCHMARK(SweepDeletingAll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
