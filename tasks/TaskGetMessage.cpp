/*
 * Sends one request to the companion message client, chosen by a mode set beforehand. The run
 * first tests the client's named mutex. If the client is there, the mode's window message is
 * posted to its window. If it is not, the run waits briefly and launches the client with the
 * mode's argument text and the stay option. A failed mutex test ends the run with nothing done.
 */
#include "TaskGetMessage.h"

#include <memory>

#include "CompanionNames.h"
#include "CompanionPrograms.h"
#include "plat/sync.h"
#include "plat/window.h"

namespace {
// A client that has just ended may still hold its mutex for a moment; a fresh start waits that out.
constexpr unsigned long kStartPauseMs = 200;
}  // namespace

// Until setMode is called, a run makes a routine check and the client keeps its default stay
// behaviour.
TaskGetMessage::TaskGetMessage(QObject* parent)
    : TaskBase(parent), mode_(companion::kModeRoutineCheck), stay_(companion::kStayDefault) {}

TaskGetMessage::~TaskGetMessage() {
    if (isRunning()) stop();
}

void TaskGetMessage::setMode(int mode, int stay, int reserved) {
    mode_ = mode;
    stay_ = stay;
    reserved_ = reserved;
}

void TaskGetMessage::reset() {
    requested_ = false;
    TaskBase::reset();
}

uint32_t TaskGetMessage::messageFor(int mode) {
    using namespace companion;
    switch (mode) {
        case kModeShowMainView:
            return kMsgShowMainView;
        case kModePublicMessages:
            return kMsgPublicMessages;
        case kModeAllMessages:
            return kMsgAllMessages;
        case kModeLatestUserMessages:
            return kMsgLatestUserMessages;
        case kModeRoutineCheck:
            return kMsgRoutineCheck;
        case kModeQuit:
            return kMsgQuit;
        default:
            // Modes outside the list map to 0.
            return 0;
    }
}

std::string TaskGetMessage::argumentsFor(int mode, int stay) {
    using namespace companion;
    std::string arguments;
    switch (mode) {
        case kModeShowMainView:
            arguments = " -show_main_view";
            break;
        case kModePublicMessages:
            arguments = " -req_pub_msg";
            break;
        case kModeAllMessages:
            arguments = " -req_all_msg";
            break;
        case kModeLatestUserMessages:
            arguments = " -req_latest_user_msg";
            break;
        // A routine check and a quit get no mode argument, so a fresh start with either carries at
        // most the stay argument.
        default:
            break;
    }
    // For example, kModeAllMessages with kStayExitWhenDone gives " -req_all_msg" followed by
    // kExitWhenDoneArg.
    if (stay == kStayExitWhenDone) arguments += kExitWhenDoneArg;
    return arguments;
}

void TaskGetMessage::run() {
    // The mode is read once, so a setMode during the run cannot mix an old mode with a new stay
    // value.
    const int mode = mode_;
    const int stay = stay_;

    bool running = false;
    {
        // Only a test for a running message client: the handle is closed at once and never owns the mutex
        // of a running client.
        std::unique_ptr<plat::NamedMutex> probe;
        if (plat::NamedMutex::create(companion::kMessageClientMutex, true, probe, running) != plat::kOk) return;
        if (probe && probe->owned()) probe->release();
    }

    if (running) {
        const plat::WindowHandle window =
            plat::findWindow(companion::kMessageClientClass, companion::kMessageClientTitle);
        // If no window matches the class and title, the message is dropped and nothing is
        // launched.
        if (window != 0) plat::postMessage(window, messageFor(mode), 0, 0);
        return;
    }

    QThread::msleep(kStartPauseMs);
    // Quit has nothing to launch when no client runs, and without setPrograms no launch is
    // possible.
    if (mode == companion::kModeQuit || !programs_) return;
    programs_->launch(companion::kMessageClient, programs_->programFolder(), argumentsFor(mode, stay), false);
}
