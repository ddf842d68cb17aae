// The one error type inside the core library: a status code for the caller and a detail text
// for the library's log.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kitro_core {

class CoreError : public std::runtime_error {
public:
    CoreError(int32_t status, const std::string& detail)
        : std::runtime_error(detail), status_(status) {}
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

} // namespace kitro_core
