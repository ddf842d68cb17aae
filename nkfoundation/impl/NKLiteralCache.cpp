#include "nkfoundation/impl/NKLiteralCache.h"

#include "nkfoundation/base/Fatal.h"
#include "nkfoundation/data/StringHash.h"

#include <cstring>
#include <new>

namespace nkfoundation::impl {
namespace {

// Constant-initialised: usable before and after every dynamic initialiser and destructor.
NKLiteralCache g_tLiteralCache;

} // namespace

NKLiteralCache& NKLiteralCache::Instance() {
    return g_tLiteralCache;
}

NKLiteral* NKLiteralCache::Find(const char* text, std::size_t length, std::size_t& index) {
    index = data::StringHash(reinterpret_cast<const uint8_t*>(text), length) & (kSlots - 1);
    for (;; index = (index + 1) & (kSlots - 1)) {
        Slot& slot = slots_[index];
        const char* stored = slot.text.load(std::memory_order_acquire);
        if (stored == nullptr) {
            return nullptr;
        }
        NKLiteral* literal = LiteralIn(slot);
        if (static_cast<std::size_t>(literal->Length()) == length &&
            std::memcmp(stored, text, length) == 0) {
            return literal;
        }
    }
}

NKLiteral* NKLiteralCache::Add(const char* text, std::size_t length) {
    // Every request asks for a few literals: those interned already are found without the lock.
    std::size_t index = 0;
    if (NKLiteral* found = Find(text, length, index)) {
        return found;
    }
    base::SpinLock::Guard guard(lock_);
    // Another thread may have interned it meanwhile; else index is the free slot it goes to.
    if (NKLiteral* found = Find(text, length, index)) {
        return found;
    }
    if (count_ >= kMaxEntries) {
        lock_.Unlock(); // the fatal line must be free to intern texts of its own
        base::FatalError("nkfoundation::impl::NKLiteralCache::Add", "Literal Cache overrun!");
    }
    Slot& slot = slots_[index];
    NKLiteral* literal = base::NKMemory::ConstructImmortal<NKLiteral>(slot.storage, text,
                                                                      static_cast<int32_t>(length));
    slot.text.store(text, std::memory_order_release);
    ++count_;
    return literal;
}

} // namespace nkfoundation::impl
