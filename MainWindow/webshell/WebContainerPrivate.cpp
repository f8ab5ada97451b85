/*
 * Renders the page as the single item of a graphics scene sized to the view, and puts itself into
 * the main frame's script window as "Qt" so the page can ask to quit.
 */
#include "WebContainerPrivate.h"

#include <QGraphicsScene>
#include <QGraphicsWebView>
#include <QResizeEvent>
#include <QWebFrame>
#include <QWebPage>

namespace {
constexpr const char* kScriptName = "Qt";
}

WebContainerPrivate::WebContainerPrivate(QWidget* parent)
    : QGraphicsView(parent), scene_(new QGraphicsScene(this)), webView_(new QGraphicsWebView) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    webView_->setAcceptTouchEvents(false);
    webView_->setAcceptHoverEvents(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    scene_->addItem(webView_);
    scene_->setActiveWindow(webView_);
    setScene(scene_);
    // The frame clears its window object on each load, so "Qt" is added again every time.
    connect(mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &WebContainerPrivate::addToJavaScript);
}

WebContainerPrivate::~WebContainerPrivate() = default;

QWebFrame* WebContainerPrivate::mainFrame() const {
    return webView_->page()->mainFrame();
}

void WebContainerPrivate::quit() {
    emit quitRequested();
}

void WebContainerPrivate::addToJavaScript() {
    mainFrame()->addToJavaScriptWindowObject(QString::fromLatin1(kScriptName), this);
}

void WebContainerPrivate::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    webView_->resize(event->size());
    // The scene follows the page, so the view never scrolls it away from the top left.
    scene_->setSceneRect(0, 0, event->size().width(), event->size().height());
}
