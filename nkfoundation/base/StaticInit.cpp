// Start-up of the library. The thread records (ThreadRecord.cpp) need the slot defined here,
// so every program that uses pools or thread records links this unit and its initialiser
// runs at process start.
#include "nkfoundation/base/StaticInit.h"

#include "nkfoundation/base/Fatal.h"
#include "nkfoundation/base/ThreadRecord.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/RunLoop.h"

#include <cstdlib>

namespace nkfoundation::base {
namespace {

ThreadRecord g_tMainThreadRecord;

void EndMainThreadRecord() {
    EndThreadRecordParts(&g_tMainThreadRecord);
}

// A thread that ends without having released its record (one the library did not start).
void EndForeignThreadRecord(void* record) {
    // The slot is cleared before this runs; the record's pools may still autorelease.
    pthread_setspecific(ThreadRecordSlot(), record);
    ReleaseThreadRecord();
}

pthread_key_t MakeSlot() {
    std::atexit(EndMainThreadRecord);
    pthread_key_t slot;
    if (pthread_key_create(&slot, EndForeignThreadRecord) != 0 ||
        pthread_setspecific(slot, &g_tMainThreadRecord) != 0) {
        FatalError("nkfoundation::base::ThreadRecordSlot", "no thread-local slot");
    }
    return slot;
}

struct ProcessStart {
    ProcessStart() {
        ThreadRecordSlot();
        g_pMainRunLoop = system::CurrentRunLoop();
        g_pTaskNameLiteral = data::MakeLiteral("taskname");
        g_pProgressLiteral = data::MakeLiteral("progress");
        data::FillNumberCaches();
    }
};

const ProcessStart g_tProcessStart;

} // namespace

impl::NKLiteral* g_pTaskNameLiteral = nullptr;
impl::NKLiteral* g_pProgressLiteral = nullptr;
system::WinRunLoop* g_pMainRunLoop = nullptr;

pthread_key_t ThreadRecordSlot() {
    // Made by the first caller, which is the process start on the main thread.
    static const pthread_key_t slot = MakeSlot();
    return slot;
}

ThreadRecord* MainThreadRecord() {
    return &g_tMainThreadRecord;
}

} // namespace nkfoundation::base
