/*
 * Pairs a QSharedMemory segment with a named mutex, the marker, named "shm:" plus the scoped key;
 * each process that creates or attaches holds the marker, so a segment whose marker cannot be
 * opened counts as left over. detach drops the marker before the memory.
 */
#include "tessel/SharedSegment.h"

#include "tessel/SharedMemoryKey.h"

namespace tessel {

SharedSegment::SharedSegment(const QString& name) {
    const QString key = sharedMemoryKey(name);
    memory_.setKey(key);
    markerName_ = "shm:" + key.toStdString();
}

SharedSegment::~SharedSegment() { detach(); }

bool SharedSegment::holdMarker() {
    bool existed = false;
    return plat::NamedMutex::create(markerName_, false, marker_, existed) == plat::kOk;
}

bool SharedSegment::attach(QSharedMemory::AccessMode mode) {
    if (!memory_.attach(mode)) return false;
    std::unique_ptr<plat::NamedMutex> probe;
    if (plat::NamedMutex::open(markerName_, probe) != plat::kOk) {
        // Left by a process that was killed: this detach, the last one, removes it.
        memory_.detach();
        return false;
    }
    // Keeping the opened marker makes this process one of those holding it alive.
    marker_ = std::move(probe);
    return true;
}

bool SharedSegment::create(int size, QSharedMemory::AccessMode mode) {
    if (!memory_.create(size, mode)) return false;
    if (!holdMarker()) {
        memory_.detach();
        return false;
    }
    return true;
}

bool SharedSegment::detach() {
    marker_.reset();
    return memory_.isAttached() ? memory_.detach() : false;
}

}  // namespace tessel
