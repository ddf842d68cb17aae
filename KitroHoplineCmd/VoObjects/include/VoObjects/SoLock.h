// Recursive locks of the script-core layer: objects that carry their own lock, and the scoped
// guard that holds it for one critical region.
#pragma once

#include "VoObjects/SoHeap.h"

namespace VoObjects {

// A recursive lock: the thread that holds it may take it again.
class SoLock : public SoHeap {
public:
    class LockData;

    SoLock();
    SoLock(const SoLock&) = delete;
    SoLock& operator=(const SoLock&) = delete;
    ~SoLock() override;

    void lock();
    void unlock();

private:
    LockData* data_;
};

// An object that owns one SoLock for its whole life; shared objects derive from it.
class SoLockable : public SoHeap {
public:
    SoLockable();
    SoLockable(const SoLockable&) = delete;
    SoLockable& operator=(const SoLockable&) = delete;
    ~SoLockable() override;

    SoLock& objectLock() const { return *lock_; }

private:
    SoLock* lock_;
};

// Holds a SoLockable's lock from construction to destruction.
class ObjectLock : public SoHeap {
public:
    explicit ObjectLock(const SoLockable& lockable);
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    ~ObjectLock() override;

private:
    SoLock& lock_;
};

} // namespace VoObjects
