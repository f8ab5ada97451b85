/*
 * ZELK_API: the key device library. Every function answers 0 on success and a failure code otherwise.
 * Texts are narrow strings in the ANSI code page (GBK); lengths are in bytes.
 *
 * Usage: ZELK_SetDeviceType + ZELK_Initialize open the first plugged key of that device type for the calling
 * thread; the key calls below address that key until ZELK_Finalize. Each thread has its own open state, so a
 * loading thread and a PIN change on another thread do not disturb each other.
 *
 * Output lengths (ZELK_ReadLabel, ZELK_GetCertificateInfo, ZELK_GetInfoByOID): on entry *outLen is the size
 * of the output area. When the content fits it is written and *outLen is set to its length. When it does not
 * fit (an area size of 0 included) nothing is written, *outLen is set to the length that is needed and the
 * call still answers 0, so the caller can compare the reported length with its area.
 *
 * Real keys: besides virtual keys, a PKCS#11 token that holds a certificate with its key is a key (see
 * zelk_util.h). Its device type is HKLM\SOFTWARE\Zelk\keyMiddleware\Pkcs11DeviceType (1 when missing); it has
 * the labels "LAB_USERCERT_SIG" type 7 (its signing certificate) and "LAB_USERCERT_ENC" type 8 (its encryption
 * certificate) and the user data file 0xFFEA, which holds the token's serial; its PIN is changed through
 * C_Login and C_SetPIN.
 */
#ifndef ZELK_API_H
#define ZELK_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELK_API_BUILDING)
#define ZELK_API_EXPORT __attribute__((visibility("default")))
#else
#define ZELK_API_EXPORT
#endif

/* Failure codes. */
#define ZELK_OK 0
#define ZELK_ERR_PIN_LOCKED (-1)        /* the PIN is locked: too many wrong PINs */
#define ZELK_ERR_NOT_OPEN (-100)        /* no ZELK_Initialize on this thread */
#define ZELK_ERR_PARAMETER (-101)       /* a null pointer, a negative length, an unknown mode */
#define ZELK_ERR_LABEL_NOT_FOUND (-102) /* no label of that name and type on the key */
#define ZELK_ERR_FILE_NOT_FOUND (-103)  /* no user data file of that type on the key */
#define ZELK_ERR_BAD_CERT (-104)        /* the bytes are not one DER X.509 certificate */
#define ZELK_ERR_BAD_ITEM (-105)        /* certificate-information item not supported */
#define ZELK_ERR_NO_EXTENSION (-106)    /* the certificate has no extension with that OID */
#define ZELK_ERR_DAMAGED (-107)         /* the key's storage cannot be read */
#define ZELK_ERR_OUT_OF_RANGE (-108)    /* reading past the end of a user data file */
#define ZELK_ERR_TOKEN (-112)           /* a PKCS#11 token answered a failure the library does not expect */
#define ZELK_ERR_DEVICE_REMOVED (-113)  /* no key of the set type is plugged, or the open key was pulled out */
#define ZELK_ERR_PIN_RULE (-303)        /* new PIN not 6 to 16 characters of 0-9, A-Z, a-z, or refused by a token */
#define ZELK_ERR_PIN_INCORRECT (-304)   /* wrong old PIN on a key that does not tell how many tries are left */

/* PIN types of ZELK_ChangePin. */
#define ZELK_PIN_USER 2

/* Items of ZELK_GetCertificateInfo. */
#define ZELK_CERT_ITEM_SERIAL 3 /* the serial number, upper-case hex of its bytes */
#define ZELK_CERT_ITEM_PUBLIC_KEY                                             \
    8 /* the public key bits, upper-case hex: 130 characters for SM2, 280 for \
         RSA-1024, 540 for RSA-2048 */

/* Value format of ZELK_GetInfoByOID: a string-typed extension value without its DER header; any other value
   as stored. */
#define ZELK_OID_VALUE_CONTENT 2

/* Mode of ZELK_ReadUsrDataFile. */
#define ZELK_USRDATA_READ 1

ZELK_API_EXPORT int ZELK_SetDeviceType(int devType);
ZELK_API_EXPORT int ZELK_Initialize(void);
ZELK_API_EXPORT int ZELK_Finalize(void);

/* Reads the label (name of nameLen bytes, at most 31, of A-Z a-z 0-9 _) of that type. */
ZELK_API_EXPORT int ZELK_ReadLabel(const char* name, int nameLen, int type, unsigned char* out, int* outLen);

/* Fills exactly count bytes from offset of the user data file of that type. */
ZELK_API_EXPORT int ZELK_ReadUsrDataFile(int fileType, int mode, int offset, int count, unsigned char* out);

/* Writes the item as text (followed by a NUL when there is room; the length does not count it). Needs no
   open key. */
ZELK_API_EXPORT int ZELK_GetCertificateInfo(const unsigned char* der, int derLen, int item, char* out, int* outLen);

/* Writes the value of the certificate extension with that OID (dotted text of oidLen bytes). Needs no open
   key. reserved must be 0. */
ZELK_API_EXPORT int ZELK_GetInfoByOID(const unsigned char* der, int derLen, int format, const char* oid, int oidLen,
                                      int reserved, unsigned char* out, int* outLen);

/* Changes the PIN. A wrong old PIN answers the tries left (1 or more), or ZELK_ERR_PIN_LOCKED when none is
   left; a correct one restores the tries. A PKCS#11 token tells at most that one try is left (answered as 1)
   or that it is locked: otherwise a wrong old PIN answers ZELK_ERR_PIN_INCORRECT. */
ZELK_API_EXPORT int ZELK_ChangePin(int pinType, const char* oldPin, int oldLen, const char* newPin, int newLen);

#ifdef __cplusplus
}
#endif

#endif /* ZELK_API_H */
