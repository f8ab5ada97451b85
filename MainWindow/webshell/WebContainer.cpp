/*
 * Wraps the rendering view in a plain widget that it fills without margins, and closes when the
 * view asks to quit; the other members pass through to that view.
 */
#include "WebContainer.h"

#include <QGraphicsWebView>
#include <QUrl>
#include <QVBoxLayout>

#include "WebContainerPrivate.h"

WebContainer::WebContainer(QWidget* parent) : QWidget(parent), view_(new WebContainerPrivate(this)) {
    setObjectName(QStringLiteral("WebContainer"));
    // quitRequested comes from the page calling Qt.quit(), and it closes this widget.
    connect(view_, &WebContainerPrivate::quitRequested, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

WebContainer::~WebContainer() = default;

void WebContainer::load(const QString& url) {
    view_->webView()->setUrl(QUrl(url));
}

QWebFrame* WebContainer::mainFrame() const {
    return view_->mainFrame();
}

QGraphicsWebView* WebContainer::webView() const {
    return view_->webView();
}
