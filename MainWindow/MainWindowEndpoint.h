#pragma once
// Makes a top-level widget reachable by other processes as a window of a class and title: registered from
// construction to destruction, hidden or not, with the widget's visibility, and handing every message it
// receives to a handler on the GUI thread.
#include <QObject>
#include <memory>
#include <string>

#include "plat/window.h"

class QWidget;

class MainWindowEndpoint : public QObject {
public:
    MainWindowEndpoint(QWidget* window, const std::string& className, const std::string& title,
                       plat::WindowEndpoint::Handler handler);
    ~MainWindowEndpoint() override;

    plat::WindowHandle handle() const { return endpoint_->handle(); }
    // Replaces the handler; messages that arrive while there is none wait for one.
    void setHandler(plat::WindowEndpoint::Handler handler) { endpoint_->setHandler(std::move(handler)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::unique_ptr<plat::WindowEndpoint> endpoint_;
};
