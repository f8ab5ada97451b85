#pragma once
// A named shared-memory segment that lives while some process holds it, as on Windows, where a segment goes
// with the last handle to it. System V segments outlive a process that is killed; alone they would make a
// killed copy look like a running one. Each holder therefore also holds a handle of a named mutex of the
// same key, which dies with its process: a segment that no process holds that way is stale and is removed
// when met.
#include <QSharedMemory>
#include <memory>

#include "plat/sync.h"

namespace tessel {

class SharedSegment {
public:
    // `name` is scoped to the user and the system root (sharedMemoryKey).
    explicit SharedSegment(const QString& name);
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Fails for a segment that does not exist or whose holders have all ended.
    bool attach(QSharedMemory::AccessMode mode = QSharedMemory::ReadWrite);
    bool create(int size, QSharedMemory::AccessMode mode = QSharedMemory::ReadWrite);
    bool detach();
    bool isAttached() const { return memory_.isAttached(); }

    QSharedMemory& memory() { return memory_; }

private:
    bool holdMarker();

    QSharedMemory memory_;
    std::string markerName_;
    std::unique_ptr<plat::NamedMutex> marker_;
};

}  // namespace tessel
