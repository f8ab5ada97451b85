#pragma once
// Which frames may see the script bridge. The bridge can start programs, so it is published only to a frame
// whose document is the client's own installed content or a page of the origin the settings name as the
// application pages' home (static_endpoint). What counts is the document the frame shows now, after
// redirects and its own navigation, never the address that was asked for.
#include <QString>
#include <QUrl>

class QWebFrame;

namespace bridgeorigin {

// The folder of the installed page files: "content" beside the executable, without a trailing separator.
QString contentFolder();

// The document shown in the frame is installed content or comes from the origin of staticEndpoint.
bool allows(const QWebFrame* frame, const QUrl& staticEndpoint);
// The same with the static endpoint the settings hold now.
bool allows(const QWebFrame* frame);

// The pure rule, for a document's address and the origin it was given.
bool allowsDocument(const QUrl& documentUrl, const QString& originScheme, const QString& originHost, int originPort,
                    const QUrl& staticEndpoint, const QString& contentFolder);

}  // namespace bridgeorigin
