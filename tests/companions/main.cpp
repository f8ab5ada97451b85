// A stand-in for the authority's companion programs (certificate renewal, message client, software update,
// Cohorts, key probe). It plays the program whose file name it was started under: it records how it was
// started and which window messages it received, owns the window the client looks for, and otherwise
// waits until it is killed.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CompanionRecorder.h"
#include "plat/sync.h"
#include "plat/window.h"

namespace {

struct Role {
    const char* fileName;
    const char* windowClass;  // nullptr: the program has no window
    const char* windowTitle;
    bool visible;
    const char* mutexName;  // nullptr: no single-instance mutex
    bool quitsOnRequest;
};

constexpr Role kRoles[] = {
    {"ZelkMessage.exe", "QWidget", "证书消息客户端", false, "ZelkMessage", true},
    {"KeyRenew.exe", "QWidget", "ZELK证书更新", true, nullptr, false},
    {"zelk_update.exe", nullptr, nullptr, false, nullptr, false},
    {"Cohorts.exe", nullptr, nullptr, false, nullptr, false},
    {"TokenProbe.exe", nullptr, nullptr, false, nullptr, false},
};

// Messages the message client acts on; the others it only records.
constexpr uint32_t kShowMainView = 1225;
constexpr uint32_t kQuitRequest = 1227;
constexpr char kShowMainViewArg[] = "-show_main_view";
constexpr char kExitWhenDoneArg[] = "-runend_exit";
// Tests and the demo may bound a double's life instead of killing it.
constexpr char kExitAfterEnv[] = "ZELK_COMPANION_EXIT_AFTER_MS";

// The renewal program's dialog, whose appearance the client waits for, and how the double shows it:
// "shown" (the default) at once, "late:<ms>" after that many milliseconds, "hidden" registered but never
// shown, "exit" the program ends before showing it.
constexpr char kRenewalDialogEnv[] = "ZELK_RENEW_DIALOG";
constexpr char kRenewalDialogClass[] = "#32770";
constexpr char kRenewalDialogTitle[] = "ZELK证书更新";
constexpr char kRenewalFile[] = "KeyRenew.exe";

// Returns false when the program is to end before showing its dialog.
bool playRenewalDialog(QCoreApplication& app, std::unique_ptr<plat::WindowEndpoint>& dialog) {
    const char* env = std::getenv(kRenewalDialogEnv);
    const std::string how = env ? env : "shown";
    if (how == "exit") return false;
    if (how == "hidden") {
        dialog = std::make_unique<plat::WindowEndpoint>(kRenewalDialogClass, kRenewalDialogTitle, false);
    } else if (how.rfind("late:", 0) == 0) {
        QTimer::singleShot(std::atoi(how.c_str() + 5), &app, [&dialog] {
            dialog = std::make_unique<plat::WindowEndpoint>(kRenewalDialogClass, kRenewalDialogTitle, true);
        });
    } else {
        dialog = std::make_unique<plat::WindowEndpoint>(kRenewalDialogClass, kRenewalDialogTitle, true);
    }
    return true;
}

// The name the program was started under. /proc/self/exe names the copy that was executed, which is also
// what the process list reports; argv[0] is the fallback.
std::string programName(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const Role* roleFor(const std::string& name) {
    for (const auto& role : kRoles) {
        if (name == role.fileName) return &role;
    }
    return nullptr;
}

bool hasArg(const std::vector<std::string>& args, const char* arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// True when another copy already holds the role's mutex; `holder` keeps ours for the life of the process.
bool anotherCopyRuns(const Role& role, std::unique_ptr<plat::NamedMutex>& holder) {
    bool existed = false;
    return plat::NamedMutex::create(role.mutexName, true, holder, existed) == plat::kOk && existed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string name = programName(argv[0]);
    const std::vector<std::string> args(argv + 1, argv + argc);
    CompanionRecorder recorder(name);
    recorder.recordStart(args);

    const Role* role = roleFor(name);
    std::unique_ptr<plat::NamedMutex> instance;
    if (role && role->mutexName && anotherCopyRuns(*role, instance)) return 0;

    std::unique_ptr<plat::WindowEndpoint> window;
    if (role && role->windowClass) {
        bool visible = role->visible || (role->quitsOnRequest && hasArg(args, kShowMainViewArg));
        window = std::make_unique<plat::WindowEndpoint>(role->windowClass, role->windowTitle, visible);
        plat::WindowEndpoint* w = window.get();
        const bool isMessageClient = role->quitsOnRequest;
        window->setHandler([&recorder, &app, w, isMessageClient](const plat::WinMessage& m) {
            recorder.recordMessage(m);
            if (!isMessageClient) return;
            if (m.message == kShowMainView) w->setVisible(true);
            if (m.message == kQuitRequest) app.quit();
        });
    }

    std::unique_ptr<plat::WindowEndpoint> renewalDialog;
    if (name == kRenewalFile && !playRenewalDialog(app, renewalDialog)) return 0;

    if (const char* ms = std::getenv(kExitAfterEnv); ms && *ms) {
        QTimer::singleShot(std::atoi(ms), &app, &QCoreApplication::quit);
    }
    if (role && role->quitsOnRequest && hasArg(args, kExitWhenDoneArg)) {
        // Its work (showing what it was asked for) is done once it has started.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
