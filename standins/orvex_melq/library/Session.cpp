#include "Session.h"

namespace orvex_melq {

Session::Session(SessionKind kind, const std::string& storePath) : kind_(kind), store_(storePath) {}

const char* Session::keep(std::string text) {
    texts_.push_back(std::move(text));
    return texts_.back().c_str();
}

const char** Session::keep(const std::vector<std::string>& texts) {
    std::vector<const char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        list.push_back(keep(text));
    list.push_back(nullptr);
    lists_.push_back(std::move(list));
    return lists_.back().data();
}

} // namespace orvex_melq
