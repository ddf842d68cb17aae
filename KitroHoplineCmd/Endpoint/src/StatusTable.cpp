// The pump thread's status table: what it answers to echo requests, with the pump statistics
// behind "STATUS" and the entries' lifetimes.
#include "Endpoint/HoplineThread.h"

#include "Endpoint/ThreadHandlers.h"
#include "VoObjects/HoplineSystem.h"

namespace VoObjects {

namespace {

// Only the "STATUS" key with "PUMPING" or "IDLE" updates the pump timing; every other key and
// value is stored as given.
constexpr const char* kStatusKey = "STATUS";
constexpr const char* kIdle = "IDLE";
constexpr const char* kPumping = "PUMPING";
constexpr const char* kBusy = "BUSY";
// Gaps up to this long between pumps never change the average.
constexpr double kShortestGapMs = 10.0;
// "STATUS" reads "BUSY" after a gap longer than this many average gaps.
constexpr double kBusyFactor = 10.0;

bool isEmptyText(const char* text) {
    return text == nullptr || text[0] == '\0';
}

} // namespace

// A linear scan that returns the first index whose key matches, or -1. Most callers already hold
// the object lock when they call it.
int32_t HoplineThread::findEntry(const char* key) {
    ObjectLock guard(*this);
    for (int32_t i = 0; i < table_.count(); ++i) {
        if (table_.Get(i)->key == key) {
            return i;
        }
    }
    return -1;
}

// Takes no lock of its own, so callers must already hold it. The handler goes through
// releaseHandler, which may keep it for later, and the field is cleared before the entry is
// deleted.
void HoplineThread::deleteEntry(int32_t index) {
    PingData* entry = table_.removeAt(index);
    releaseHandler(entry->handler);
    entry->handler = nullptr;
    delete entry;
}

void HoplineThread::releaseHandler(ThreadMsgHandler* handler) {
    ObjectLock guard(*this);
    // While the thread is serving, the handler may still be running, so it is parked in retired_
    // until freeRetiredHandlers. A null handler is never parked; deleting it otherwise does
    // nothing.
    if (serving_ && handler != nullptr) {
        retired_.push_back(handler);
    } else {
        delete handler;
    }
}

void HoplineThread::freeRetiredHandlers() {
    ObjectLock guard(*this);
    for (ThreadMsgHandler* handler : retired_) {
        delete handler;
    }
    retired_.clear();
}

// Refused after stop and for a null or empty key. An empty value removes the key's entry through
// putEntry.
bool HoplineThread::setStatus(const char* key, const char* value) {
    if (stopFlag_ || isEmptyText(key)) {
        return false;
    }
    ObjectLock guard(*this);
    const SoString keyText(key);
    const SoString valueText(value);
    if (keyText == kStatusKey && valueText == kPumping) {
        const double now = Hopline::nowMilliseconds();
        const double elapsed = now - lastStatusChange_;
        // The first PUMPING after start, and gaps of 10 ms or less, leave the average unchanged.
        // The first longer gap sets it. Later gaps under ten times the average are blended half
        // and half: average 100 ms with a gap of 300 ms gives 200 ms. A gap of 1500 ms is ignored
        // as a stall.
        if (lastStatusChange_ > 0 && elapsed > kShortestGapMs) {
            if (averagePumpInterval_ == 0) {
                averagePumpInterval_ = elapsed;
            } else if (elapsed < kBusyFactor * averagePumpInterval_) {
                averagePumpInterval_ = (averagePumpInterval_ + elapsed) * 0.5;
            }
        }
        lastStatusChange_ = now;
    } else if (keyText == kStatusKey && valueText == kIdle) {
        lastStatusChange_ = Hopline::nowMilliseconds();
    }
    putEntry(keyText, valueText);
    return true;
}

void HoplineThread::putEntry(const SoString& key, const SoString& value) {
    ObjectLock guard(*this);
    const int32_t index = findEntry(key.data());
    if (index >= 0) {
        // An empty value deletes an existing entry and never creates a new one; new entries go to
        // the end of the table.
        if (value.isEmpty()) {
            deleteEntry(index);
        } else {
            table_.Get(index)->value = value;
        }
    } else if (!key.isEmpty() && !value.isEmpty()) {
        table_.push(new PingData(key, value));
    }
}

// Usual until an average exists. With an average of 50 ms, up to 500 ms since the last status
// change is usual.
bool HoplineThread::pumpGapIsUsual(double now) {
    if (averagePumpInterval_ > 0 && lastStatusChange_ > 0) {
        return now - lastStatusChange_ <= kBusyFactor * averagePumpInterval_;
    }
    return true;
}

SoString HoplineThread::getStatus(const char* key) {
    ObjectLock guard(*this);
    const int32_t index = findEntry(key);
    if (index < 0) {
        return SoString();
    }
    const SoString& value = table_.Get(index)->value;
    // A STATUS that still reads IDLE after an unusually long gap is reported as BUSY, although the
    // stored value stays IDLE.
    if (value == kIdle && SoString(key) == kStatusKey &&
        !pumpGapIsUsual(Hopline::nowMilliseconds())) {
        return SoString(kBusy);
    }
    return value;
}

// A stale IDLE, one older than the usual gap, does not count as idle, just as getStatus reports it
// as BUSY.
bool HoplineThread::isIdle() {
    ObjectLock guard(*this);
    const int32_t index = findEntry(kStatusKey);
    return index >= 0 && table_.Get(index)->value == kIdle &&
           pumpGapIsUsual(Hopline::nowMilliseconds());
}

bool HoplineThread::setExpiry(const char* key, uint32_t seconds) {
    ObjectLock guard(*this);
    const int32_t index = findEntry(key);
    if (index < 0) {
        return false;
    }
    // Zero clears the expiry. Otherwise it is an absolute time, now plus the given seconds.
    table_.Get(index)->expiry = seconds == 0 ? 0 : Hopline::nowSeconds() + seconds;
    return true;
}

void HoplineThread::expireEntries() {
    ObjectLock guard(*this);
    const int64_t now = Hopline::nowSeconds();
    // Walking backwards keeps the indices still to be visited valid as entries are removed.
    for (int32_t i = table_.count() - 1; i >= 0; --i) {
        const int64_t expiry = table_.Get(i)->expiry;
        if (expiry != 0 && now >= expiry) {
            deleteEntry(i);
        }
    }
}

bool HoplineThread::addHandler(const char* key, ThreadMsgHandler* handler) {
    ObjectLock guard(*this);
    // A missing key is first created with itself as its value. If that is refused, after stop or
    // for an empty key, the handler is deleted here, since the call took ownership of it.
    if (findEntry(key) < 0 && !setStatus(key, key)) {
        delete handler;
        return false;
    }
    PingData* entry = table_.Get(findEntry(key));
    // Registering the same handler again changes nothing. A different one releases the old handler
    // first.
    if (entry->handler != handler) {
        releaseHandler(entry->handler);
        entry->handler = handler;
    }
    return true;
}

ThreadMsgHandler* HoplineThread::handlerFor(const char* key) {
    ObjectLock guard(*this);
    const int32_t index = findEntry(key);
    return index >= 0 ? table_.Get(index)->handler : nullptr;
}

} // namespace VoObjects
