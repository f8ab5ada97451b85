#include "ProcessIdentity.h"

#include <QFileInfo>
#include <QThread>
#include <QtGlobal>

namespace tessel::detail {

// Qt's native thread handle stands in for the operating system's identifier until the platform layer's
// process facility is available to every layer that links the logs.
uint32_t currentThreadIdentifier() {
    return static_cast<uint32_t>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

std::string logonUserName() {
    return qEnvironmentVariable("USER").toStdString();
}

}  // namespace tessel::detail

namespace tessel::detail {
std::string executableFolderPath() {
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return exe.absolutePath().toStdString();
}
}  // namespace tessel::detail
