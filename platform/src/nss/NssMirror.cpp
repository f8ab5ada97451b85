// The NSS mirror, through libnss3: one NSS context per call, so nothing of NSS stays loaded in between (a key
// module that NSS holds would keep p11-kit's proxy from initialising its modules afresh).
#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secmod.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "plat/fileutil.h"
#include "plat/keymodule.h"
#include "plat/nssmirror.h"
#include "plat/registry.h"

namespace plat {
namespace {

// Trust in certutil's form, with SSL, email and object-signing fields separated by commas. "C"
// marks a trusted CA for SSL and email, and object signing gets no trust.
constexpr const char* kRootTrust = "C,C,";

// Appends NSS's symbolic name for the thread's last error, or its number when NSS has no name for
// it.
std::string nssError(const std::string& what) {
    const PRErrorCode code = PR_GetError();
    const char* name = PR_ErrorToName(code);
    return what + " failed: " + (name ? name : std::to_string(code));
}

// nullopt when the key or the value cannot be read, so callers treat a missing setting as the
// default.
std::optional<RegValue> setting(const char* name) {
    RegKey key;
    RegValue value;
    if (RegKey::open(Hive::LocalMachine, kKeyMiddlewareKey, kKeyRead, key) != kOk || key.query(name, value) != kOk) {
        return std::nullopt;
    }
    return value;
}

// Lets registerKeyModule match a library registered under another directory by its file name
// alone.
std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct ContextCloser {
    void operator()(NSSInitContext* c) const { NSS_ShutdownContext(c); }
};
using Context = std::unique_ptr<NSSInitContext, ContextCloser>;

struct CertCloser {
    void operator()(CERTCertificate* c) const { CERT_DestroyCertificate(c); }
};
using CertPtr = std::unique_ptr<CERTCertificate, CertCloser>;

struct SlotCloser {
    void operator()(PK11SlotInfo* s) const { PK11_FreeSlot(s); }
};

// Only a writable open creates the directory first. NSS_INIT_NOROOTINIT keeps NSS from loading its
// built-in roots module. The returned Context shuts the NSS context down when it is destroyed, so
// each caller's work happens inside its lifetime.
Context openDatabase(bool readOnly, std::string& error) {
    const std::string dir = nssDatabaseDir();
    if (!readOnly && !makeDirs(dir, 0700)) {
        error = "cannot create " + dir;
        return nullptr;
    }
    const std::string spec = "sql:" + dir;
    PRUint32 flags = NSS_INIT_NOROOTINIT | (readOnly ? NSS_INIT_READONLY : 0);
    Context context(NSS_InitContext(spec.c_str(), "", "", "", nullptr, flags));
    if (!context) error = nssError("opening the NSS database " + spec);
    return context;
}

// A new database has no password yet; NSS programs expect it set, to the empty one as certutil -N
// --empty-password and the browsers leave it.
void initialisePassword(std::vector<std::string>& errors) {
    // PK11_NeedUserInit holds only for a token whose password was never set, so existing databases
    // keep theirs.
    std::unique_ptr<PK11SlotInfo, SlotCloser> slot(PK11_GetInternalKeySlot());
    if (slot && PK11_NeedUserInit(slot.get()) && PK11_InitPin(slot.get(), "", "") != SECSuccess) {
        errors.push_back(nssError("setting the new database's empty password"));
    }
}

// A certificate NSS already holds permanently (isperm) is not imported again; only its trust is
// updated. A null trust, as the intermediate CAs get, adds the certificate without touching trust.
// Each failure is appended to errors and does not stop the caller's loop.
void addCertificate(const std::string& der, const char* trust, std::vector<std::string>& errors) {
    SECItem item{siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                 static_cast<unsigned int>(der.size())};
    CERTCertDBHandle* db = CERT_GetDefaultCertDB();
    CertPtr cert(CERT_NewTempCertificate(db, &item, nullptr, PR_FALSE, PR_TRUE));
    if (!cert) {
        errors.push_back(nssError("reading an authority certificate"));
        return;
    }
    if (!cert->isperm) {
        char* cn = CERT_GetCommonName(&cert->subject);
        // The nickname is the subject's common name, or the whole subject name when there is none.
        const std::string nickname = cn ? cn : cert->subjectName;
        PORT_Free(cn);
        std::unique_ptr<PK11SlotInfo, SlotCloser> slot(PK11_GetInternalKeySlot());
        if (!slot ||
            PK11_ImportCert(slot.get(), cert.get(), CK_INVALID_HANDLE, nickname.c_str(), PR_FALSE) != SECSuccess) {
            errors.push_back(nssError("adding " + nickname));
            return;
        }
    }
    if (!trust) return;
    CERTCertTrust wanted;
    if (CERT_DecodeTrustString(&wanted, trust) != SECSuccess ||
        CERT_ChangeCertTrust(db, cert.get(), &wanted) != SECSuccess) {
        errors.push_back(nssError(std::string("trusting ") + cert->subjectName));
    }
}

// An empty path means no key module is configured. The module list is scanned under its read lock,
// and the module is added only when no entry matches by full path or by file name, so repeated
// mirrors do not register it twice.
void registerKeyModule(std::vector<std::string>& errors) {
    const std::string path = keyModulePath();
    if (path.empty()) return;  // real keys are turned off
    SECMODModuleList* list = SECMOD_GetDefaultModuleList();
    SECMODListLock* lock = SECMOD_GetDefaultModuleListLock();
    bool registered = false;
    SECMOD_GetReadLock(lock);
    for (SECMODModuleList* m = list; m; m = m->next) {
        const char* dll = m->module ? m->module->dllName : nullptr;
        if (dll && (path == dll || baseName(path) == baseName(dll))) registered = true;
    }
    SECMOD_ReleaseReadLock(lock);
    if (registered) return;
    if (SECMOD_AddNewModule(kNssKeyModuleName, path.c_str(), 0, 0) != SECSuccess) {
        errors.push_back(nssError("registering the key module " + path));
    }
}

// One trust field in certutil's letters.
std::string trustLetters(unsigned int f) {
    std::string out;
    if ((f & CERTDB_TERMINAL_RECORD) && !(f & CERTDB_TRUSTED)) out += 'p';
    if (f & CERTDB_TRUSTED) out += 'P';
    if ((f & CERTDB_VALID_CA) && !(f & (CERTDB_TRUSTED_CA | CERTDB_TRUSTED_CLIENT_CA))) out += 'c';
    if (f & CERTDB_TRUSTED_CLIENT_CA) out += 'T';
    if (f & CERTDB_TRUSTED_CA) out += 'C';
    if (f & CERTDB_USER) out += 'u';
    if (f & CERTDB_SEND_WARN) out += 'w';
    if (f & CERTDB_INVISIBLE_CA) out += 'I';
    if (f & CERTDB_GOVT_APPROVED_CA) out += 'G';
    return out;
}

// A certificate without a trust record prints as ",,".
std::string trustText(const CERTCertTrust* t) {
    if (!t) return ",,";
    return trustLetters(t->sslFlags) + "," + trustLetters(t->emailFlags) + "," + trustLetters(t->objectSigningFlags);
}

}  // namespace

std::string nssDatabaseDir() {
    const char* home = std::getenv("HOME");
    // Falls back to /tmp when HOME is unset or empty.
    return std::string(home && *home ? home : "/tmp") + "/.pki/nssdb";
}

// Only a DWORD of 0 turns the mirror off; a missing value or one of another type leaves it on.
// Errors are collected and the work continues, so one bad certificate does not stop the rest.
// Empty DER strings are skipped, roots get kRootTrust, and other CAs get no trust change.
NssMirrorResult mirrorToNss(const std::vector<std::string>& rootsDer, const std::vector<std::string>& casDer) {
    NssMirrorResult result;
    auto off = setting(kNssMirrorValue);
    if (off && off->type == RegType::Dword && off->dword == 0) {
        result.skipped = true;
        return result;
    }
    std::string error;
    Context context = openDatabase(false, error);
    if (!context) {
        result.errors.push_back(error);
        return result;
    }
    initialisePassword(result.errors);
    for (const auto& der : rootsDer) {
        if (!der.empty()) addCertificate(der, kRootTrust, result.errors);
    }
    for (const auto& der : casDer) {
        if (!der.empty()) addCertificate(der, nullptr, result.errors);
    }
    registerKeyModule(result.errors);
    return result;
}

// Opens read-only and appends to certs and modules without clearing them. Certificates without a
// nickname show their subject name. The certificate list is destroyed before the context shuts
// down on return.
bool listNss(std::vector<NssCertLine>& certs, std::vector<NssModuleLine>& modules, std::string& error) {
    Context context = openDatabase(true, error);
    if (!context) return false;
    CERTCertList* list = PK11_ListCerts(PK11CertListAll, nullptr);
    if (list) {
        for (CERTCertListNode* n = CERT_LIST_HEAD(list); !CERT_LIST_END(n, list); n = CERT_LIST_NEXT(n)) {
            NssCertLine line;
            line.nickname = n->cert->nickname ? n->cert->nickname : n->cert->subjectName;
            line.trust = trustText(n->cert->trust);
            certs.push_back(line);
        }
        CERT_DestroyCertList(list);
    }
    SECMODListLock* lock = SECMOD_GetDefaultModuleListLock();
    SECMOD_GetReadLock(lock);
    for (SECMODModuleList* m = SECMOD_GetDefaultModuleList(); m; m = m->next) {
        if (!m->module) continue;
        modules.push_back(
            {m->module->commonName ? m->module->commonName : "", m->module->dllName ? m->module->dllName : ""});
    }
    SECMOD_ReleaseReadLock(lock);
    return true;
}

}  // namespace plat
