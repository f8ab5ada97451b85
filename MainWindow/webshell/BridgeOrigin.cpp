#include "BridgeOrigin.h"

#include <QDir>
#include <QFileInfo>
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <string>

#include "AppConfig.h"
#include "tessel/Folders.h"

namespace bridgeorigin {
namespace {

constexpr const char* kContentFolderName = "content";

int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https")) return 443;
    if (scheme == QLatin1String("http")) return 80;
    return -1;
}

// QWebSecurityOrigin answers 0 for a scheme's default port.
int effectivePort(const QString& scheme, int port) {
    return port > 0 ? port : defaultPort(scheme);
}

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool insideFolder(const QString& file, const QString& folder) {
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty()) return false;
    return canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

}  // namespace

QString contentFolder() {
    std::string folder;
    if (!tessel::executableFolder(folder)) return QString();
    return QDir::cleanPath(QString::fromStdString(folder) + QLatin1String(kContentFolderName));
}

bool allowsDocument(const QUrl& documentUrl, const QString& originScheme, const QString& originHost, int originPort,
                    const QUrl& staticEndpoint, const QString& contentFolder) {
    if (!documentUrl.isValid()) return false;
    const QString scheme = documentUrl.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        // A local document is trusted by where it lies, not by its origin, which every local file shares.
        return originScheme == QLatin1String("file") && documentUrl.host().isEmpty() && !contentFolder.isEmpty() &&
               insideFolder(documentUrl.toLocalFile(), contentFolder);
    }
    if (!isWebScheme(scheme) || !staticEndpoint.isValid()) return false;
    const QString homeScheme = staticEndpoint.scheme().toLower();
    const QString homeHost = staticEndpoint.host().toLower();
    const int homePort = staticEndpoint.port(defaultPort(homeScheme));
    if (!isWebScheme(homeScheme) || homeHost.isEmpty()) return false;
    // The document's address and the origin its page really runs in must both be the home origin: an
    // about:blank or a written frame inherits an origin without being a page of it.
    const bool addressMatches = scheme == homeScheme && documentUrl.host().toLower() == homeHost &&
                                documentUrl.port(defaultPort(scheme)) == homePort;
    const bool originMatches = originScheme.toLower() == homeScheme && originHost.toLower() == homeHost &&
                               effectivePort(originScheme.toLower(), originPort) == homePort;
    return addressMatches && originMatches;
}

bool allows(const QWebFrame* frame, const QUrl& staticEndpoint) {
    if (!frame) return false;
    const QWebSecurityOrigin origin = frame->securityOrigin();
    const QString folder = contentFolder();
    // The engine names the address of a child frame's document only as its base address (its own address
    // stays empty); the origin, which the page cannot change, must agree with it.
    const QUrl shown = frame->url().isEmpty() ? frame->baseUrl() : frame->url();
    if (!allowsDocument(shown, origin.scheme(), origin.host(), origin.port(), staticEndpoint, folder)) return false;
    // A local document is never redirected: the file asked for must be installed content as well.
    const QUrl requested = frame->requestedUrl();
    if (shown.isLocalFile() && !requested.isEmpty()) {
        return allowsDocument(requested, origin.scheme(), origin.host(), origin.port(), staticEndpoint, folder);
    }
    return true;
}

bool allows(const QWebFrame* frame) {
    const std::string endpoint = AppConfig::instance().settings().staticEndpoint();
    return allows(frame, QUrl(QString::fromStdString(endpoint)));
}

}  // namespace bridgeorigin
