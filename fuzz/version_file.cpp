// The product-version file as anyone with write access to the shared data folder may have left it. Two
// shapes of input: with the first bit set, the rest is the document itself, which the target enciphers with
// the machine's key, so that the XML reading is reached; otherwise the rest is the file's bytes as they lie.
// Either way the reading ends with the version text unchanged or a "V<version>.<type>" text, and a
// document that was enciphered deciphers to exactly itself.
#include <string>

#include "FuzzSupport.h"
#include "VersionFile.h"
#include "plat/fileutil.h"
#include "plat/system.h"
#include "tessel/ByteBuffer.h"

namespace {

std::string gPath;
const char* const kUnchanged = "unchanged";

void readAndCheck(const std::string& file) {
    FUZZ_CHECK(plat::writeFileAtomic(gPath, file));
    std::string text = kUnchanged;
    version::readProductVersion(gPath, text);
    FUZZ_CHECK(text == kUnchanged || (text.size() >= 2 && text[0] == 'V' && text.find('.') != std::string::npos));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::useTempSysRoot();
    gPath = plat::commonAppDataFolder() + "/" + version::kFileName;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    const bool enciphered = in.byte() & 1;
    const std::string rest(in.rest());

    if (enciphered) {
        const auto file = version::encryptVersionFile(rest, version::versionFileKey());
        FUZZ_CHECK(file && !file->empty() && file->size() % 8 == 0);
        tessel::ByteBuffer plain(file->size() + version::kOutputSlack);
        FUZZ_CHECK(version::decryptVersionFile(*file, plain) == 0);
        FUZZ_CHECK(plain.view() == rest);
        readAndCheck(*file);
        return 0;
    }

    // Deciphering alone, into areas of every size around the one it needs.
    for (const size_t slack : {size_t{0}, version::kOutputSlack - 1, version::kOutputSlack}) {
        tessel::ByteBuffer plain(rest.size() + slack);
        const int result = version::decryptVersionFile(rest, plain);
        if (result == 0) {
            FUZZ_CHECK(slack == version::kOutputSlack && plain.length() < rest.size());
        } else {
            FUZZ_CHECK(result == version::kDecryptFailed && plain.length() == 0);
        }
    }
    readAndCheck(rest);
    return 0;
}
