#pragma once
// One certificate of a store on disk: a file <sequence>-<thumbprint>.entry in the store's folder, so that
// deleting a certificate is an unlink and enumeration a sorted directory read. The file holds one line of
// JSON with the certificate's properties, then the DER bytes:
//
//   {"friendlyName":"...","keyProv":{"container":"...","provider":"...","provType":1,"flags":0,"keySpec":1}}\n<DER>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/cert.h"

namespace Json {
class CharReader;
}

namespace plat::detail {

struct EntryProps {
    std::optional<KeyProvInfo> keyProv;
    std::optional<std::string> friendlyName;
};

struct EntryName {
    std::string file;  // the name inside the store's folder
    uint64_t sequence = 0;
    std::string thumbprintHex;
};

std::string entryFileName(uint64_t sequence, std::string_view thumbprint);
// The entries of a folder in store order (ascending sequence); other files are not entries.
std::vector<EntryName> listEntries(const std::string& folder);

std::string encodeEntry(std::string_view der, const EntryProps& props);

// Reads entry files; keeps one JSON reader for a whole enumeration.
class EntryDecoder {
public:
    EntryDecoder();
    ~EntryDecoder();
    // False when the file is damaged (no header line, wrong JSON or wrong member types, no DER after it).
    bool decode(std::string_view file, EntryProps& props, std::string_view& der) const;

private:
    std::unique_ptr<Json::CharReader> reader_;
};

std::string toHex(std::string_view bytes);
// Whole small file; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

}  // namespace plat::detail
