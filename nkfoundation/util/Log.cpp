#include "nkfoundation/util/Log.h"

#include "nkfoundation/impl/UTF8Builder.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace nkfoundation::util {
namespace {

std::atomic<int32_t> g_iDefaultLevel{kLogInfo};

// One write for the whole line, so lines of different threads never mix.
void WriteToStandardError(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // no standard error: the line is lost
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

} // namespace

void LogAtLevelV(int32_t level, const char* format, data::FormatArgs args) {
    if (level > g_iDefaultLevel.load(std::memory_order_relaxed)) {
        return;
    }
    impl::UTF8BuilderT<1023> line;
    data::AppendFormatV(line, format, args);
    data::AppendFormat(line, "\n");
    WriteToStandardError(line.Bytes(), line.Length());
}

int32_t LogLevelOfDefaultLog() {
    return g_iDefaultLevel.load(std::memory_order_relaxed);
}

void SetLogLevelOfDefaultLog(int32_t level) {
    g_iDefaultLevel.store(level, std::memory_order_relaxed);
}

} // namespace nkfoundation::util
