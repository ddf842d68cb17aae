// Small helpers for tests of the C interface: sessions that close themselves and lists read
// into vectors.
#pragma once

#include "orvex_melq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex_melq::test {

// Reads a NULL-terminated list.
inline std::vector<std::string> texts(const char** list) {
    std::vector<std::string> result;
    for (; list && *list; ++list)
        result.emplace_back(*list);
    return result;
}

class PcdSession {
public:
    PcdSession() { EXPECT_EQ(pcdOpenSessionNoCreate(&handle_, 1), ORVEX_MELQ_OK); }
    ~PcdSession() { pcdCloseSession(handle_); }
    PcdSession(const PcdSession&) = delete;
    PcdSession& operator=(const PcdSession&) = delete;
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

class MelqSession {
public:
    MelqSession() { EXPECT_EQ(melqOpenSession(&handle_), ORVEX_MELQ_OK); }
    ~MelqSession() { melqCloseSession(handle_); }
    MelqSession(const MelqSession&) = delete;
    MelqSession& operator=(const MelqSession&) = delete;
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

} // namespace orvex_melq::test
