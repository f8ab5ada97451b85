#include "ToolBarTempl.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMouseEvent>

#include "QImageButton.h"
#include "WindowConstants.h"

namespace {
const char* const kNormalImage = ":/res/aa_nor_%1";
const char* const kHoverImage = ":/res/aa_hov_%1";
const char* const kParentSlot = "slotNavButtonClick(void*)";
}  // namespace

ToolBarTempl::ToolBarTempl(QWidget* parent) : QWidget(parent) {}

void ToolBarTempl::buildButtons() {
    if (layout_) return;
    layout_ = new QHBoxLayout(this);
    if (alignRight_) layout_->addStretch(1);
    for (const QVariant& id : buttonIds_) {
        const uint value = id.toUInt();
        if (value == zelkui::kToolBarSpacerId) {
            auto* spacer = new QWidget(this);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            spacer->setFixedWidth(zelkui::kToolBarSpacerWidth);
            layout_->addWidget(spacer);
            spacers_.append(spacer);
            continue;
        }
        auto* button = new QImageButton(QString::fromLatin1(kNormalImage).arg(value),
                                        QString::fromLatin1(kHoverImage).arg(value), this, id);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(button);
        buttons_.append(button);
        connect(button, &QImageButton::sigClicked, this, &ToolBarTempl::slotNavButtonClick);
        connectToParentWindow(button);
    }
    layout_->setSpacing(zelkui::kToolBarSpacing);
    layout_->setContentsMargins(zelkui::kToolBarMarginLeft, 0, zelkui::kToolBarMarginRight, 0);
    if (!alignRight_) layout_->addStretch(1);
}

// The window that owns the bar is not a type the bar knows: any window with a slot of this name and signature
// gets the clicks. Looking the slot up by name lets the most derived window's slot run.
void ToolBarTempl::connectToParentWindow(QImageButton* button) {
    QWidget* window = parentWidget();
    if (!window) return;
    const QMetaObject* meta = window->metaObject();
    const int index = meta->indexOfSlot(QMetaObject::normalizedSignature(kParentSlot).constData());
    if (index < 0) return;
    connect(button, QMetaMethod::fromSignal(&QImageButton::sigClicked), window, meta->method(index));
}

void ToolBarTempl::slotNavButtonClick(void* sender) {
    for (QImageButton* button : buttons_) {
        if (button != sender) button->setSelected(false);
    }
}

// Presses on the bar's empty parts belong to the window.
void ToolBarTempl::mousePressEvent(QMouseEvent* event) {
    event->ignore();
}

// The layout places everything; nothing to do on resize.
void ToolBarTempl::resizeEvent(QResizeEvent*) {}
