#pragma once
// The view that renders the page: a graphics view with one web view as its scene's only item. The page's
// main frame sees it as "Qt", so the page can close its container with Qt.quit().
#include <QGraphicsView>

class QGraphicsScene;
class QGraphicsWebView;
class QWebFrame;

class WebContainerPrivate : public QGraphicsView {
    Q_OBJECT
public:
    explicit WebContainerPrivate(QWidget* parent = nullptr);
    ~WebContainerPrivate() override;

    QGraphicsWebView* webView() const { return webView_; }
    QWebFrame* mainFrame() const;

signals:
    void quitRequested();

public slots:
    void quit();
    // Adds this view to the main frame's window object as "Qt"; run whenever the frame clears it.
    void addToJavaScript();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGraphicsScene* scene_;
    QGraphicsWebView* webView_;
};
