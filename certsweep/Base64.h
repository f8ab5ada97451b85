#pragma once
// Strict base64 decoding of the certificate texts: the standard alphabet, length a multiple of 4, no
// whitespace, "=" only at the end of the last quartet.
#include <string>
#include <string_view>

namespace certsweep {

// 0 and the decoded bytes in out, or kBase64Error (out is then unspecified).
int base64Decode(std::string_view text, std::string& out);

}  // namespace certsweep
