#pragma once
// Status bar of the main window: the plugged key's medium number and its certificate's trust service number
// (each copied to the clipboard by a click), and the product version at the right.
#include <QWidget>

class ActivityLabel;
class QLabel;

class MainWinStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit MainWinStatusBar(QWidget* parent);

    QSize sizeHint() const override;

    // Both numbers, in blue; empty texts clear them.
    void setKeyInfo(const QString& mediumId, const QString& trustId);

    QLabel* mediumIdTitle() const { return lbMediumIDTitle_; }
    ActivityLabel* mediumId() const { return lbMediumID_; }
    QLabel* trustIdTitle() const { return lbTrusIDTitle_; }
    ActivityLabel* trustId() const { return lbTrusID_; }
    QLabel* productVersionTitle() const { return lbProductVersionTitle_; }
    QLabel* productVersion() const { return lbProductVersion_; }

    // "QLabel {color:<name>;}"
    static void setLabelColor(QLabel* label, const char* colorName);

public slots:
    // Copies the clicked number to the clipboard and says so; an empty label does nothing.
    void onMediumIDClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabels();

    QLabel* lbMediumIDTitle_;
    ActivityLabel* lbMediumID_;
    QLabel* lbTrusIDTitle_;
    ActivityLabel* lbTrusID_;
    QLabel* lbProductVersionTitle_;
    QLabel* lbProductVersion_;
};
