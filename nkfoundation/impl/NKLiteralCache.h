// NKLiteralCache: the process-wide table of interned literals, one immortal NKLiteral per
// distinct text, at most 768 of them.
#pragma once

#include "nkfoundation/base/SpinLock.h"
#include "nkfoundation/impl/NKASCIIWrapper.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace nkfoundation::impl {

class NKLiteralCache {
public:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kMaxEntries = 768;

    // Filled with zeros before any code runs, so literals can be interned from any static
    // initialiser.
    constexpr NKLiteralCache() = default;

    static NKLiteralCache& Instance();

    // The literal for a static zero-terminated text of length bytes; the same text always
    // answers the same object. A 769th distinct text ends the process.
    NKLiteral* Add(const char* text, std::size_t length);

    std::size_t Count() const { return count_; }

private:
    struct Slot {
        // Null while the slot is free; set once, after the literal is made, so that a thread
        // that sees it set may use the literal without the lock.
        std::atomic<const char*> text;
        alignas(NKLiteral) unsigned char storage[sizeof(NKLiteral)];
    };

    // The literal of the text when it is interned already, else null with index at the free
    // slot where the text would go; takes no lock.
    NKLiteral* Find(const char* text, std::size_t length, std::size_t& index);

    NKLiteral* LiteralIn(Slot& slot) {
        return std::launder(reinterpret_cast<NKLiteral*>(slot.storage));
    }

    base::SpinLock lock_;
    uint32_t count_ = 0;
    Slot slots_[kSlots] = {};
};

} // namespace nkfoundation::impl
