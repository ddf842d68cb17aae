// The dispatcher: delivers each message as one record appended to the user's inbox file, under
// an exclusive lock so that records of concurrent senders never interleave.
#include "OstrelMessage5/OstrelInbox.h"
#include "OstrelMessage5/OstrelMessage5.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

using orvex::ostrel::api5::SuiteMessage;

// Builds the record's time stamp in UTC with milliseconds, both taken from the same clock reading:
// at 09:40:00.123 UTC strftime writes the 19 characters up to the seconds and snprintf appends
// ".123Z". The 40-byte buffer leaves room for both parts and the terminator.
std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

// One write call may take only part of the bytes, so the loop keeps writing from where the last
// call stopped. An interrupted call (EINTR) is retried, while any other error or a zero-byte write
// gives false.
bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

class InboxDispatcher final : public IOstrelMessageDispatcher {
public:
    explicit InboxDispatcher(std::string inbox) : inbox_(std::move(inbox)) {}

    const char* GetInboxPath() const override { return inbox_.c_str(); }

    // The type must be non-empty; an empty payload is allowed. encodeRecord escapes tabs and line
    // breaks, so a whole message becomes exactly one line.
    OstrelMessageErrorCode Send(const SuiteMessage* message) override {
        if (message == nullptr || *message->GetType() == '\0') {
            return kOstrelMessageInvalidArgument;
        }
        const std::string record = ostrel_inbox::encodeRecord(
            {utcNow(), static_cast<long>(::getpid()), message->GetType(), message->GetPayload()});

        std::error_code error;
        const auto folder = std::filesystem::path(inbox_).parent_path();
        // Only a folder that this call created is narrowed to owner-only access; an existing
        // folder keeps its mode. Errors are collected in `error` and not checked, so a folder that
        // cannot be made only shows up when open fails.
        if (!folder.empty() && std::filesystem::create_directories(folder, error)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
        }
        // O_APPEND makes every write land at the file's current end, even with other writers. Mode
        // 0600 applies only when the file is created here.
        const int fd = ::open(inbox_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return kOstrelMessageSendFailed;
        }
        // The exclusive lock makes concurrent senders write one after another, and close releases
        // it. If the lock cannot be taken, nothing is written.
        const bool delivered = ::flock(fd, LOCK_EX) == 0 && writeAll(fd, record);
        ::close(fd);
        return delivered ? kOstrelMessageOk : kOstrelMessageSendFailed;
    }

private:
    std::string inbox_;
};

std::mutex g_instanceMutex;
std::unique_ptr<InboxDispatcher> g_instance;

} // namespace

// The dispatcher is created on the first call, and the inbox path is read only then. A later
// change to OSTREL_INBOX takes effect only after ReleaseInstance.
OstrelMessageErrorCode
IOstrelMessageDispatcher::GetInstance(IOstrelMessageDispatcher** dispatcher) {
    if (dispatcher == nullptr) {
        return kOstrelMessageInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        const std::string inbox = ostrel_inbox::defaultInboxPath();
        if (inbox.empty()) {
            *dispatcher = nullptr;
            return kOstrelMessageNoInbox;
        }
        g_instance = std::make_unique<InboxDispatcher>(inbox);
    }
    *dispatcher = g_instance.get();
    return kOstrelMessageOk;
}

// Destroys the dispatcher, so pointers handed out earlier dangle. The next GetInstance builds a
// new one from the environment at that time.
OstrelMessageErrorCode IOstrelMessageDispatcher::ReleaseInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        return kOstrelMessageNoDispatcher;
    }
    g_instance.reset();
    return kOstrelMessageOk;
}
