#pragma once
// The product-version file "OFile.dat" of the shared data folder: an XML document
//     <script><versiontype version="3.2.1" type="0512"/></script>
// enciphered with triple DES (EDE, three independent 8-byte keys) in ECB mode, the last plaintext byte
// telling how many bytes at the end (1 to 8) are padding.
//
// The 24-byte key is a machine setting, so that a site can change it without a new build: the REG_SZ
// value HKLM\SOFTWARE\Zelk\keyMiddleware\VersionFileKey. When the value is missing or not text, the key
// every version file so far was made with applies. Never logged or printed.
#include <optional>
#include <string>
#include <string_view>

#include "tessel/ByteBuffer.h"

namespace version {

constexpr const char* kFileName = "OFile.dat";
constexpr const char* kKeyRegistryPath = "SOFTWARE\\Zelk\\keyMiddleware";
constexpr const char* kKeyValueName = "VersionFileKey";
// The output area must hold the input and this much more.
constexpr size_t kOutputSlack = 128;
constexpr int kDecryptFailed = -1;

// The setting's value, or the default.
std::string versionFileKey();

// 0 and the plaintext in out (its length set); kDecryptFailed and out's length 0 when out's capacity is
// below the input length plus kOutputSlack, the input is empty or not a whole number of 8-byte blocks, the
// key is not 24 bytes, or the last plaintext byte is not 1 to 8.
int decryptVersionFile(std::string_view encrypted, tessel::ByteBuffer& out, const std::string& key);
int decryptVersionFile(std::string_view encrypted, tessel::ByteBuffer& out);

// The file's bytes for a plaintext (padding of n bytes of value n); nullopt when the key is not 24 bytes.
std::optional<std::string> encryptVersionFile(std::string_view plaintext, const std::string& key);

// "V" + version + "." + type from the version file at path. Each failure (no file, not a document, no
// script or versiontype element) leaves out as it was and writes one error line to the trace log.
void readProductVersion(const std::string& path, std::string& out);

// The document for a version and an edition, attribute values escaped.
std::string versionDocument(const std::string& versionText, const std::string& type);

}  // namespace version
