/*
 * Formats bytes as lowercase hex, either as space-separated pairs with optional line wrapping or
 * as one unbroken string.
 */
#include "ui/HexText.h"

namespace plat::ui {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

void appendByte(QString& out, unsigned char byte) {
    // High nibble first, then low: 0xAB gives "ab".
    out.append(QLatin1Char(kDigits[byte >> 4]));
    out.append(QLatin1Char(kDigits[byte & 0x0F]));
}

}  // namespace

QString hexBytes(const unsigned char* data, int length, int bytesPerLine) {
    QString out;
    out.reserve(length * 3);
    for (int i = 0; i < length; ++i) {
        // A separator goes before each byte but the first, a newline when the index is a multiple
        // of the width: with width 16, byte 16 starts line two.
        if (i > 0) out.append(bytesPerLine > 0 && i % bytesPerLine == 0 ? QLatin1Char('\n') : QLatin1Char(' '));
        appendByte(out, data[i]);
    }
    return out;
}

QString hexCompact(const unsigned char* data, int length) {
    QString out;
    out.reserve(length * 2);
    for (int i = 0; i < length; ++i) appendByte(out, data[i]);
    return out;
}

}  // namespace plat::ui
