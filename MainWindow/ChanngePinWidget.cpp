/*
 * Builds the PIN change form and, on OK, validates the entries before calling the key library. The
 * checks run in order: each entry non-empty, new PIN different from old, repeat equal to new,
 * converted new PIN 8 to 16 bytes, and a confirmation when PinText calls it simple. changePin
 * looks up the current device and opens a DeviceScope for its type around zelk_api_cpp::changePin.
 * It maps the library's exception codes to messages; success shows a box and emits sigClose.
 */
#include "ChanngePinWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppConfig.h"
#include "MessageBox.h"
#include "PinText.h"
#include "bean/KeyLibraryConstants.h"
#include "bean/zelk_api_cpp.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

// Bounds on the length of the new PIN as PinText converts it, not on the typed character count;
// both ends are allowed.
constexpr int kMinPinBytes = 8;
constexpr int kMaxPinBytes = 16;

// Codes of the key library's PIN change besides the tries left (1 and more).
constexpr int kPinLocked = -1;
constexpr int kPinRuleBroken = -303;
constexpr int kKeyPulledOut = -113;
// A wrong old PIN on a key that does not tell how many tries are left (a PKCS#11 token): no number is shown.
constexpr int kPinWrongNoCount = -304;

QString tr8(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* l = new QLabel(tr8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

// Password echo, so the PINs are never shown as typed.
QLineEdit* pinEntry(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

}  // namespace

ChanngePinWidget::ChanngePinWidget(QWidget* parent) : QWidget(parent) {
    resize(357, 210);
    label(this, "label", QRect(43, 20, 71, 16), "原密码：");
    label(this, "label_2", QRect(43, 48, 81, 16), "新密码：");
    label(this, "label_3", QRect(19, 80, 111, 16), "确认新密码：");

    auto* entries = new QWidget(this);
    entries->setObjectName(QStringLiteral("layoutWidget"));
    entries->setGeometry(130, 10, 191, 95);
    auto* verticalLayout = new QVBoxLayout(entries);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    edOldPin_ = pinEntry(entries, "edOldPin");
    edNewPin_ = pinEntry(entries, "edNewPin");
    edNewPinRepeat_ = pinEntry(entries, "edNewPinRepeat");
    verticalLayout->addWidget(edOldPin_);
    verticalLayout->addWidget(edNewPin_);
    verticalLayout->addWidget(edNewPinRepeat_);

    label4_ = label(this, "label_4", QRect(43, 111, 361, 41), "密码规则：6-16位数字或字母或它们的组合");
    label4_->setWordWrap(true);
    label4_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("layoutWidget_2"));
    buttons->setGeometry(80, 150, 235, 36);
    auto* horizontalLayout = new QHBoxLayout(buttons);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    btnOK_ = new QPushButton(tr8("确定"), buttons);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnCancel_ = new QPushButton(tr8("取消"), buttons);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    horizontalLayout->addWidget(btnOK_);
    horizontalLayout->addWidget(btnCancel_);

    connect(btnOK_, &QPushButton::clicked, this, &ChanngePinWidget::slotBtnOk);
    connect(btnCancel_, &QPushButton::clicked, this, &ChanngePinWidget::sigClose);
    // The designed rule line gives way to the advice the authority wants users to follow.
    label4_->setText(tr8("建议新密码使用数字+字母组合8至15位密码 注：字母区分大小写"));
    // The cursor starts in the old PIN entry.
    edOldPin_->setFocus();
}

// Returns void, so the checks can end with "return refuse(...)".
void ChanngePinWidget::refuse(const QString& text, QLineEdit* focus) {
    MsgBox::warning(this, text);
    if (focus) focus->setFocus();
}

void ChanngePinWidget::slotBtnOk() {
    const QString oldPin = edOldPin_->text();
    const QString newPin = edNewPin_->text();
    const QString repeated = edNewPinRepeat_->text();
    // Each failing check returns after its message, so only the first problem is reported: empty
    // old and new PINs report only the old one.
    if (oldPin.isEmpty()) return refuse(tr8("请输入原密码！"), edOldPin_);
    if (newPin.isEmpty()) return refuse(tr8("请输入新密码！"), edNewPin_);
    if (repeated.isEmpty()) return refuse(tr8("请输入确认新密码！"), edNewPinRepeat_);
    // Compared as typed text, before any conversion.
    if (oldPin == newPin) return refuse(tr8("新旧密码不能相同！"), edNewPin_);
    // A mismatch moves the focus to the new PIN, not to the repeat.
    if (repeated != newPin) return refuse(tr8("两次输入的新密码不相同！"), edNewPin_);

    const PinText converted(newPin);
    // Example: a PIN converting to 7 bytes or 17 bytes is refused; 8 through 16 pass.
    if (converted.length() < kMinPinBytes || converted.length() > kMaxPinBytes) {
        return refuse(tr8("请输入合法的密码！"), edNewPin_);
    }
    if (converted.isSimple()) {
        const auto answer = MsgBox::show(this, QMessageBox::Warning, tr8("输入的密码是简单的密码，继续？"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            edNewPin_->setFocus();
            return;
        }
    }
    // changePin reads the entries again rather than taking the checked texts.
    changePin();
}

void ChanngePinWidget::changePin() {
    const PinText oldPin(edOldPin_->text());
    const PinText newPin(edNewPin_->text());
    try {
        // The key may have been pulled out since the dialog opened: then there is no key to open.
        const DevicePtr device = AppConfig::instance().appTask().currentDevice();
        // A null focus leaves the cursor where it was.
        if (!device) return refuse(tr8("修改密码不成功，请检查介质是否被拔出"), nullptr);
        {
            // The inner block ends the DeviceScope right after the library call, before any
            // message box is shown.
            DeviceScope scope(device->devType());
            // Failure is reported by throwing XException with a code; reaching the next line means
            // the PIN was changed.
            zelk_api_cpp::changePin(bean::kPinTypeUser, oldPin.bytes(), newPin.bytes());
        }
        MsgBox::information(this, tr8("密码修改成功"));
        emit sigClose();
    } catch (const XException& e) {
        const int code = e.code();
        // Positive codes are the tries left: code 2 shows "还剩下2次机会" and moves the focus to the old
        // PIN.
        if (code >= 1) {
            refuse(tr8("原密码输入不正确，还剩下%1次机会").arg(code), edOldPin_);
        } else if (code == kPinWrongNoCount) {
            refuse(tr8("原密码输入不正确，请重新输入"), edOldPin_);
        } else if (code == kPinRuleBroken) {
            refuse(tr8("输入的新密码不符合密码规则，请重新输入"), edNewPin_);
        } else if (code == kPinLocked) {
            refuse(tr8("密码输入错误次数达到上限，介质已被锁定\n请到受理点进行解锁!"), nullptr);
        } else if (code == kKeyPulledOut) {
            refuse(tr8("修改密码不成功，请检查介质是否被拔出"), nullptr);
        } else {
            // Unknown codes are only traced: no box, and the form stays open as it was.
            tessel::traceLogWriteRaw("%s", e.message().c_str());
        }
    }
}
