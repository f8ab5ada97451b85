#include "TaskLoadDeviceInfo.h"

#include "AppConfig.h"
#include "bean/AppTask.h"
#include "bean/DeviceSteps.h"
#include "bean/zelk_api_cpp.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

TaskLoadDeviceInfo::TaskLoadDeviceInfo(QObject* parent) : TaskLoadDeviceInfo(AppConfig::instance().appTask(), parent) {}

TaskLoadDeviceInfo::TaskLoadDeviceInfo(AppTask& manager, QObject* parent) : TaskBase(parent), manager_(manager) {}

TaskLoadDeviceInfo::~TaskLoadDeviceInfo() {
    // The run uses this object's members: it must not outlive them.
    if (isRunning()) stop();
}

void TaskLoadDeviceInfo::reset() {
    manager_.unregisterCertificates();
    manager_.resetDevice();
    forced_ = false;
    TaskBase::reset();
}

void TaskLoadDeviceInfo::run() {
    try {
        manager_.loadDevice();
        const int s = manager_.stepStatus(bean::kStepLoadDevice);
        if (s == bean::kLoadNewKey || (s == bean::kLoadSameKey && forced_)) {
            if (s == bean::kLoadSameKey) manager_.reloadCurrentDevice();
            // A key state that asked for no change keeps the status of the last run but brings no new
            // device: there is nothing to read then.
            if (const DevicePtr device = manager_.loadingDevice()) {
                device->setLoaded(1);
                DeviceScope scope(device->devType());
                if (manager_.readCertificates()) {
                    manager_.fillCertificateNames();
                    if (register_) manager_.registerCertificates();
                }
            }
        } else if (s == bean::kLoadKeyRemoved || s == bean::kLoadNoKey) {
            manager_.unregisterCertificates();
            manager_.resetDevice();
        }
    } catch (const XException& e) {
        // The message is data: it may hold '%' from a name or a path.
        tessel::tracePrintConsole("%s", e.message().c_str());
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
    manager_.publishDevice();
    manager_.releaseDevice();
    forced_ = false;
}
