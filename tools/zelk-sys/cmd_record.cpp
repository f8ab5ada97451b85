// zelk-sys record: the key-state record the client publishes, one field=value line per field, its texts
// shown as UTF-8 and the certificate's CR LF line breaks written as \r\n. Exit 1 when none is published.
#include <iostream>
#include <string>

#include "KeyStateRecord.h"
#include "command.h"
#include "plat/text.h"

namespace zelksys {
namespace {

std::string shown(const std::string& gbk) {
    std::string out;
    for (char c : plat::gbkToUtf8(gbk)) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

int runRecord(const Args& args) {
    if (!args.empty()) return usageError("usage: record");
    KeyStateRecord::Fields fields;
    if (!KeyStateRecord::readPublished(fields)) {
        std::cerr << "zelk-sys: no key-state record is published\n";
        return 1;
    }
    std::cout << "marker=" << fields.marker << "\n"
              << "devType=" << fields.devType << "\n"
              << "mediumId=" << shown(fields.mediumId) << "\n"
              << "trustId=" << shown(fields.trustId) << "\n"
              << "certInfo3=" << shown(fields.certInfo3) << "\n"
              << "derBase64=" << shown(fields.derBase64) << "\n";
    return 0;
}

const Registration kRecord("record", "record", runRecord);

}  // namespace
}  // namespace zelksys
