// How many messages an endpoint has sent under each serial that still wait for the notice that
// ends them ("Processed", "Error" or "Timeout"). A caller may send several messages under one
// serial of its choosing, to several targets; the handlers bound to that serial serve them all,
// so when one of them is dropped, or expires unheard, they stay while another still waits.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace VoObjects::Hopline {

// Counts only serials that a listed handler is bound to, and forgets a serial when its last
// handler leaves the list, so the counts never outnumber the handler list. Not locked: the
// endpoint guards it with its own lock.
class AwaitedSerials {
public:
    void sent(int32_t serial) { ++counts_[serial]; }
    // One message under `serial` has been dropped or has expired unheard; true when another one
    // still waits.
    bool dropOne(int32_t serial);
    // Nothing waits under `serial` any more.
    void forget(int32_t serial) { counts_.erase(serial); }

private:
    std::unordered_map<int32_t, int32_t> counts_;
};

} // namespace VoObjects::Hopline
