/*
 * Scopes a shared-memory name to the logged-on user and system root: "Cfg" becomes "Cfg@" plus the
 * first 16 hex digits of a SHA-1 over the user name, a newline and the root path.
 */
#include "tessel/SharedMemoryKey.h"

#include <QCryptographicHash>

#include "ProcessIdentity.h"
#include "plat/sysroot.h"

namespace tessel {

QString sharedMemoryKey(const QString& name) {
    QCryptographicHash scope(QCryptographicHash::Sha1);
    scope.addData(QByteArray::fromStdString(detail::logonUserName()));
    scope.addData("\n", 1);
    scope.addData(QByteArray::fromStdString(plat::sysRoot()));
    return name + QLatin1Char('@') + QString::fromLatin1(scope.result().toHex().left(16));
}

}  // namespace tessel
