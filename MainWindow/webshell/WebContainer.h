#pragma once
// The widget that hosts the page in the main window's body.
#include <QString>
#include <QWidget>

class QGraphicsWebView;
class QWebFrame;
class WebContainerPrivate;

class WebContainer : public QWidget {
    Q_OBJECT
public:
    explicit WebContainer(QWidget* parent = nullptr);
    ~WebContainer() override;

    // Shows the page at the address (QUrl of the text).
    void load(const QString& url);
    QWebFrame* mainFrame() const;
    QGraphicsWebView* webView() const;
    WebContainerPrivate* view() const { return view_; }

private:
    WebContainerPrivate* view_;
};
