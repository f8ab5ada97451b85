/*
 * Converts text between GBK and UTF-8 through iconv; when iconv cannot open that pair of
 * encodings, the input comes back unchanged.
 */
#include "plat/text.h"

#include <iconv.h>

#include <cerrno>

namespace plat {
namespace {

std::string convert(std::string_view in, const char* to, const char* from) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    // Twice the input plus eight bytes of room to start; for 3 input bytes that is 14, and the
    // buffer grows if the output needs more.
    out.resize(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t produced = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + produced;
        size_t dstLeft = out.size() - produced;
        size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        produced = out.size() - dstLeft;
        // Any result other than failure means all input was converted.
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // A byte that has no meaning in the source: replaced by '?' as Windows' converters do.
            out.resize(produced);
            out.push_back('?');
            produced = out.size();
            out.resize(produced + srcLeft * 2 + 8);
            // Skips exactly one source byte and retries from the next.
            ++src;
            --srcLeft;
        }
    }
    out.resize(produced);
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) { return convert(gbk, "UTF-8", "GBK"); }
std::string utf8ToGbk(std::string_view utf8) { return convert(utf8, "GBK", "UTF-8"); }

}  // namespace plat
