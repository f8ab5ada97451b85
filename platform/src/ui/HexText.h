#pragma once
// Bytes as the certificate dialog shows them: lowercase hex pairs.
#include <QString>

namespace plat::ui {

// Pairs separated by spaces, a line break after every bytesPerLine bytes (0: one line).
QString hexBytes(const unsigned char* data, int length, int bytesPerLine = 0);
// Pairs without separators, as thumbprints and serial numbers are shown.
QString hexCompact(const unsigned char* data, int length);

}  // namespace plat::ui
