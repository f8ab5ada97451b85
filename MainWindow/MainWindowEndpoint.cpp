/*
 * Owns a plat::WindowEndpoint created with the widget's visibility at construction time, and keeps
 * its visible flag in step by filtering the widget's own Show and Hide events. The filter only
 * watches: it returns the base result, so the widget still receives every event.
 */
#include "MainWindowEndpoint.h"

#include <QEvent>
#include <QWidget>

MainWindowEndpoint::MainWindowEndpoint(QWidget* window, const std::string& className, const std::string& title,
                                       plat::WindowEndpoint::Handler handler)
    : window_(window), endpoint_(std::make_unique<plat::WindowEndpoint>(className, title, window->isVisible())) {
    endpoint_->setHandler(std::move(handler));
    window_->installEventFilter(this);
}

MainWindowEndpoint::~MainWindowEndpoint() = default;

bool MainWindowEndpoint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        endpoint_->setVisible(event->type() == QEvent::Show);
    }
    return QObject::eventFilter(watched, event);
}
