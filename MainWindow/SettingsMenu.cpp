/*
 * Builds three checkable switches from the settings file and a quit entry, keeping them in
 * settingsActions_ in menu order. Each switch's slot reads its action back by position and writes
 * the new state to the settings file.
 */
#include "SettingsMenu.h"

#include <QAction>

#include "LogonEntry.h"
#include "SettingsFile.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

// Positions of the switches in the menu.
enum Entry { kAutoRunClient = 0, kAutoRunMessage = 1, kShowOnInsert = 2 };

constexpr const char* kAutoRunClientText = "自动启动本程序";
constexpr const char* kAutoRunMessageText = "自动启动消息推送";
constexpr const char* kShowOnInsertText = "插上证书显示主界面";
constexpr const char* kQuitText = "退出程序";

}  // namespace

SettingsMenu::SettingsMenu(SettingsFile& settings, QWidget* parent) : QMenu(parent), settings_(settings) {
    // The switches must be added in the order of Entry, because the slots find their actions by
    // these positions in settingsActions_.
    connect(addSwitch(kAutoRunClientText, settings_.autoRunCertManager()), &QAction::triggered, this,
            &SettingsMenu::slotRunCertManagerApp);
    connect(addSwitch(kAutoRunMessageText, settings_.autoRunMessage()), &QAction::triggered, this,
            &SettingsMenu::slotRunGetMessageApp);
    connect(addSwitch(kShowOnInsertText, settings_.hasCertShow()), &QAction::triggered, this,
            &SettingsMenu::slotHasCertShowApp);
    addSeparator();
    QAction* quit = addAction(QString::fromUtf8(kQuitText));
    // Quit is appended after the switches, at position 3, so it does not shift the switch
    // positions.
    settingsActions_.append(quit);
    // Signal to signal: the menu only passes the request on, and whoever listens decides how to
    // quit.
    connect(quit, &QAction::triggered, this, &SettingsMenu::sigQuitRequested);
}

QAction* SettingsMenu::addSwitch(const char* text, bool on) {
    QAction* action = addAction(QString::fromUtf8(text));
    action->setCheckable(true);
    action->setChecked(on);
    settingsActions_.append(action);
    return action;
}

void SettingsMenu::slotRunCertManagerApp() {
    // For a checkable action, triggered fires after the state has flipped, so isChecked already
    // holds the user's new choice.
    const bool on = settingsActions_.at(kAutoRunClient)->isChecked();
    settings_.setAutoRunCertManager(on);
    // A registry failure must not escape into the event loop; the setting itself is stored.
    try {
        LogonEntry::apply(on);
    } catch (const XException& e) {
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}

void SettingsMenu::slotRunGetMessageApp() {
    settings_.setAutoRunMessage(settingsActions_.at(kAutoRunMessage)->isChecked());
}

void SettingsMenu::slotHasCertShowApp() {
    settings_.setHasCertShow(settingsActions_.at(kShowOnInsert)->isChecked());
}
