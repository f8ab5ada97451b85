/*
 * zelk_util: the key vendor's utility library. Finds the plugged key, reads names from certificates and links
 * key certificates into the user's certificate store. Every function answers 0 on success.
 *
 * Certificate context: ZELK_CERT_CONTEXT is a pointer to an immutable certificate object of the platform
 * layer (plat::CertContext in C++). C code only passes it through; it cannot make or look into one.
 *
 * Keys: the plugged virtual keys first, then the PKCS#11 tokens present, in slot order, that hold a certificate
 * with its key. The module is HKLM\SOFTWARE\Zelk\keyMiddleware\Pkcs11Module (REG_SZ): p11-kit's proxy
 * "p11-kit-proxy.so" when the value is missing, no tokens at all when it is empty. AU_AcquireDevice initialises
 * the module afresh, so tokens that came or went since are seen. A token's block holds the device type setting,
 * its serial as key identifier and its label as key name; its certificates are registered with the container
 * named by the upper-case hex of their CKA_ID.
 */
#ifndef ZELK_UTIL_H
#define ZELK_UTIL_H

#include <stdint.h>

#ifdef __cplusplus
namespace plat {
class CertContext;
}
typedef const plat::CertContext* ZELK_CERT_CONTEXT;
extern "C" {
#else
typedef const struct ZelkCertContextOpaque* ZELK_CERT_CONTEXT;
#endif

#if defined(ZELK_UTIL_BUILDING)
#define ZELK_UTIL_EXPORT __attribute__((visibility("default")))
#else
#define ZELK_UTIL_EXPORT
#endif

/* Failure codes. */
#define AU_OK 0
#define AU_ERR_NO_DEVICE (-2)          /* AU_AcquireDevice: no key is plugged */
#define AU_ERR_PARAMETER (-101)        /* a null pointer, a bad kind or store name */
#define AU_ERR_BAD_CERT (-104)         /* the context holds no readable certificate */
#define AU_ERR_DAMAGED (-107)          /* the key's storage cannot be read */
#define AU_ERR_BUFFER_TOO_SMALL (-109) /* the name text and its NUL do not fit */
#define AU_ERR_STORE (-110)            /* the certificate store cannot be opened or written */
#define AU_ERR_NOT_IN_STORE (-111)     /* AU_UnRegisterCert: the certificate is not in that store */
#define AU_ERR_TOKEN (-112)            /* a PKCS#11 token answered a failure the library does not expect */
#define AU_ERR_DEVICE_REMOVED (-113)   /* the key was pulled out */

/* Offsets of the key information block. */
#define AU_DEVICE_ID_SIZE 256
#define AU_DEVICE_NAME_SIZE 256

/* Key information block, filled by AU_AcquireDevice and owned by the library until AU_ReleaseDevice. */
typedef struct AU_DEVICE_INFO {
    int32_t devType;                   /* offset 0; 15: a key without a medium identifier file */
    char keyId[AU_DEVICE_ID_SIZE];     /* offset 4, NUL-terminated */
    char keyName[AU_DEVICE_NAME_SIZE]; /* offset 260, NUL-terminated */
} AU_DEVICE_INFO;

/* UTF-16 text, NUL-terminated. */
typedef uint16_t AU_WCHAR;

/* Stores the address of a new block for the first plugged key. */
ZELK_UTIL_EXPORT int AU_AcquireDevice(AU_DEVICE_INFO** device);
/* Frees a block of AU_AcquireDevice; null is accepted. */
ZELK_UTIL_EXPORT int AU_ReleaseDevice(AU_DEVICE_INFO* device);

/* "CN=..., O=..., C=..." in GBK, most specific part first; a value holding , ; = + < > # or a quote is
   quoted with double quotes. */
ZELK_UTIL_EXPORT int AU_GetCertSubject(ZELK_CERT_CONTEXT cert, char* out, int outSize);
ZELK_UTIL_EXPORT int AU_GetCertIssuer(ZELK_CERT_CONTEXT cert, char* out, int outSize);

/* Adds the certificate to the current user's "MY" store with the friendly name and key-provider information
   naming the provider and the key's container for that kind (1-6): signing kinds (2, 4, 6) the key's first
   container with AT_SIGNATURE, encryption kinds (1, 3, 5) its second with AT_KEYEXCHANGE. */
ZELK_UTIL_EXPORT int AU_RegisterCert(ZELK_CERT_CONTEXT cert, int kind, const AU_WCHAR* friendlyName,
                                     const AU_WCHAR* providerName);
/* Removes the certificate from the current user's store of that name. */
ZELK_UTIL_EXPORT int AU_UnRegisterCert(ZELK_CERT_CONTEXT cert, const char* storeName);

#ifdef __cplusplus
}
#endif

#endif /* ZELK_UTIL_H */
