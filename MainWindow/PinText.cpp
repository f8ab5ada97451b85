/*
 * Turns a PIN's text into GBK bytes, or local 8-bit ones when no GBK codec is found, keeps them in
 * its own string, and zeroes both the conversion buffer and, on destruction, the whole string
 * buffer.
 */
#include "PinText.h"

#include <QByteArray>
#include <QTextCodec>
#include <cstdlib>

namespace {

void wipeBytes(char* data, size_t size) {
    // Stores made through a volatile pointer are kept, even though the buffer is freed or cleared
    // right after.
    volatile char* p = data;
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

PinText::PinText(const QString& text) {
    QTextCodec* codec = QTextCodec::codecForName("GBK");
    QByteArray converted = codec ? codec->fromUnicode(text) : text.toLocal8Bit();
    bytes_.assign(converted.constData(), static_cast<size_t>(converted.size()));
    wipeBytes(converted.data(), static_cast<size_t>(converted.size()));
}

PinText::~PinText() {
    wipe(bytes_);
}

void PinText::wipe(std::string& bytes) {
    // The whole capacity: a string that shrank keeps its old bytes behind the end.
    bytes.resize(bytes.capacity());
    wipeBytes(bytes.data(), bytes.size());
    bytes.clear();
}

bool PinText::isSimple() const {
    if (bytes_.size() < 2) return false;
    // The first pair fixes the step: "1234" gives 1 and passes, while "1357" gives 2 and fails at
    // once.
    const int step = static_cast<signed char>(bytes_[1]) - static_cast<signed char>(bytes_[0]);
    if (std::abs(step) > 1) return false;
    for (size_t i = 2; i < bytes_.size(); ++i) {
        if (static_cast<signed char>(bytes_[i]) - static_cast<signed char>(bytes_[i - 1]) != step) return false;
    }
    return true;
}
