#include "Session.h"

namespace orvex_melq {

Session::Session(SessionKind kind, const std::string& storePath)
    : kind_(kind), store_(SharedStore::open(storePath)) {}

const char* Session::keep(std::string text) {
    return texts_.insert(std::move(text)).first->c_str();
}

const char** Session::keep(const std::vector<std::string>& texts) {
    std::vector<const char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        list.push_back(keep(text));
    list.push_back(nullptr);
    // The interface hands lists out as non-const arrays; callers only read them, so the set's
    // order (by the kept text pointers) never changes.
    return const_cast<const char**>(lists_.insert(std::move(list)).first->data());
}

} // namespace orvex_melq
