/*
 * Wraps a recursive mutex, so the thread holding a SoLock may lock it again and must unlock once
 * per lock. Each SoLockable owns one, and ObjectLock holds it for one scope.
 */
#include "VoObjects/SoLock.h"

#include <mutex>

namespace VoObjects {

class SoLock::LockData : public SoHeap {
public:
    std::recursive_mutex mutex;
};

SoLock::SoLock() : data_(new LockData) {}

SoLock::~SoLock() {
    delete data_;
}

void SoLock::lock() {
    data_->mutex.lock();
}

void SoLock::unlock() {
    data_->mutex.unlock();
}

SoLockable::SoLockable() : lock_(new SoLock) {}

SoLockable::~SoLockable() {
    delete lock_;
}

ObjectLock::ObjectLock(const SoLockable& lockable) : lock_(lockable.objectLock()) {
    lock_.lock();
}

ObjectLock::~ObjectLock() {
    lock_.unlock();
}

} // namespace VoObjects
