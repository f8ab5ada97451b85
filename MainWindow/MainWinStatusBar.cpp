/*
 * Places six labels at fixed pixel positions on a strip kBarHeight pixels high, painted light grey
 * with a darker line along its top. Two caption and value pairs are measured from the left edge
 * and the version pair from the right edge, so placeLabels() runs again on every resize. Both
 * value labels are ActivityLabels whose clicked signals go to one slot, which finds the label
 * through sender() and copies its text to the clipboard. Presses on the bar itself are ignored.
 */
#include "MainWinStatusBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "ActivityLabel.h"
#include "AppConfig.h"
#include "MessageBox.h"

namespace {

// Used as minimum height, maximum height and sizeHint height, so the bar never changes height.
constexpr int kBarHeight = 25;
const QColor kBackground(236, 236, 234);
const QColor kTopLine(205, 205, 205);
constexpr int kTopLineWidth = 2;
// The top line always runs from x 0 to 900, whatever the bar's width.
constexpr int kTopLineLength = 900;

// Horizontal places in the bar: the key's numbers from the left, the version from the right edge.
constexpr int kMediumTitleX = 5, kMediumTitleW = 90;
constexpr int kMediumX = 95, kMediumW = 200;
constexpr int kTrustTitleX = 305, kTrustTitleW = 110;
constexpr int kTrustX = 415, kTrustW = 180;
// Right-anchored: in a bar 1000 pixels wide the version caption spans 830 to 890 and the version
// value spans 890 to 990.
constexpr int kVersionTitleFromRight = 170, kVersionTitleW = 60;
constexpr int kVersionFromRight = 110, kVersionW = 100;

constexpr const char* kKeyInfoColor = "blue";
constexpr const char* kVersionColor = "red";

// The caption is a child of parent, so Qt deletes it with the bar.
QLabel* captionLabel(const char* text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

}  // namespace

MainWinStatusBar::MainWinStatusBar(QWidget* parent)
    : QWidget(parent),
      lbMediumIDTitle_(captionLabel("介质信息：", "lbMediumIDTitle", this)),
      lbMediumID_(new ActivityLabel(this)),
      lbTrusIDTitle_(captionLabel("信任服务号：", "lbTrusIDTitle", this)),
      lbTrusID_(new ActivityLabel(this)),
      lbProductVersionTitle_(captionLabel("版本：", "lbProductVersionTitle", this)),
      lbProductVersion_(new QLabel(this)) {
    setObjectName(QStringLiteral("StatusBar"));
    setMinimumHeight(kBarHeight);
    setMaximumHeight(kBarHeight);
    setMouseTracking(true);

    lbMediumID_->setObjectName(QStringLiteral("lbMediumID"));
    lbTrusID_->setObjectName(QStringLiteral("lbTrusID"));
    lbProductVersion_->setObjectName(QStringLiteral("lbProductVersion"));
    // The casts give the initializer list one element type, QLabel*.
    for (QLabel* value : {static_cast<QLabel*>(lbMediumID_), static_cast<QLabel*>(lbTrusID_), lbProductVersion_}) {
        value->setAlignment(Qt::AlignCenter);
    }
    lbMediumID_->setCursor(Qt::PointingHandCursor);
    lbTrusID_->setCursor(Qt::PointingHandCursor);

    // Read once from the AppConfig singleton at construction and never refreshed.
    lbProductVersion_->setText(QString::fromStdString(AppConfig::instance().productVersion()));
    setLabelColor(lbProductVersion_, kVersionColor);
    // Gives the value labels their blue style sheet from the start, even while they are empty.
    setKeyInfo(QString(), QString());

    connect(lbMediumID_, &ActivityLabel::clicked, this, &MainWinStatusBar::onMediumIDClicked);
    // Both labels share one slot, which tells them apart by sender().
    connect(lbTrusID_, &ActivityLabel::clicked, this, &MainWinStatusBar::onMediumIDClicked);
    placeLabels();
}

QSize MainWinStatusBar::sizeHint() const {
    // Width 0 leaves the width to the layout; only the height is fixed.
    return QSize(0, kBarHeight);
}

void MainWinStatusBar::setLabelColor(QLabel* label, const char* colorName) {
    // This sets the label's whole style sheet, so a later call replaces the colour instead of
    // adding to it.
    label->setStyleSheet(QStringLiteral("QLabel {color:%1;}").arg(QString::fromLatin1(colorName)));
}

void MainWinStatusBar::setKeyInfo(const QString& mediumId, const QString& trustId) {
    lbMediumID_->setText(mediumId);
    setLabelColor(lbMediumID_, kKeyInfoColor);
    lbTrusID_->setText(trustId);
    setLabelColor(lbTrusID_, kKeyInfoColor);
}

void MainWinStatusBar::onMediumIDClicked() {
    auto* label = qobject_cast<QLabel*>(sender());
    // sender() is null on a direct call and is no QLabel for an unrelated sender; these cases and
    // an empty number return early, so nothing empty is copied.
    if (!label || label->text().isEmpty()) return;
    const QString text = label->text();
    QApplication::clipboard()->setText(text);
    // Goes through MsgBox, so the notice is recorded and can be answered without a real box.
    MsgBox::information(window(), QString::fromUtf8("内容：") + text + QString::fromUtf8(" 成功复制到贴粘板！"));
}

// Presses on the bar belong to the window.
void MainWinStatusBar::mousePressEvent(QMouseEvent* event) {
    // An ignored press is passed on by Qt to the parent widget.
    event->ignore();
}

void MainWinStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QPen(kTopLine, kTopLineWidth));
    painter.drawLine(0, 0, kTopLineLength, 0);
}

void MainWinStatusBar::resizeEvent(QResizeEvent* event) {
    // The base handling runs first; the labels are then placed using the new width().
    QWidget::resizeEvent(event);
    placeLabels();
}

void MainWinStatusBar::placeLabels() {
    // Every label spans the full bar height; only x and width vary.
    const int w = width();
    const int h = height();
    lbMediumIDTitle_->setGeometry(kMediumTitleX, 0, kMediumTitleW, h);
    lbMediumID_->setGeometry(kMediumX, 0, kMediumW, h);
    lbTrusIDTitle_->setGeometry(kTrustTitleX, 0, kTrustTitleW, h);
    lbTrusID_->setGeometry(kTrustX, 0, kTrustW, h);
    lbProductVersionTitle_->setGeometry(w - kVersionTitleFromRight, 0, kVersionTitleW, h);
    lbProductVersion_->setGeometry(w - kVersionFromRight, 0, kVersionW, h);
}
