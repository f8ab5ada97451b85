/*
 * Converts text to bytes in the named codec, or in the local 8-bit encoding when Qt has no such
 * codec.
 */
#include <QString>
#include <QTextCodec>

#include "tessel/SystemHelpers.h"

namespace tessel {
namespace {
constexpr const char* kAnsiCodec = "GBK";
}

std::string toAnsi(const QString& text) {
    QTextCodec* codec = QTextCodec::codecForName(kAnsiCodec);
    const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace tessel
