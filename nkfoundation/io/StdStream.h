// A channel over one of the process's standard streams; the library log writes to the
// standard error one.
#pragma once

#include "nkfoundation/io/Channel.h"

namespace nkfoundation::io {

class StdStream final : public INKChannel {
public:
    explicit StdStream(int descriptor) : descriptor_(descriptor) {}

    // Failures raise the system error of "ReadFile"; a closed stream reads nothing.
    int32_t Read(void* buffer, int32_t count) override;
    // Appends at the end of a file; failures raise the system error of "WriteFile".
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override {}
    void Close() override;
    intptr_t Handle() const override { return descriptor_; }

private:
    int descriptor_;
};

// The process-wide channel over the standard error stream, made on first use, never freed.
StdStream* StandardError();

} // namespace nkfoundation::io
