#include "ServiceLogger.h"

#include "BackgroundLogChannel.h"

#include <nkfoundation/util/LogEscape.h>

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Message.h>
#include <Poco/Path.h>
#include <Poco/PatternFormatter.h>
#include <Poco/Thread.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kLoggerName = "KitroLog";
constexpr const char* kLogFileName = "KitroEscalatedPrivilege.log";

struct Marker {
    const char* name;
    int level;
};

constexpr Marker kMarkers[] = {
    {"KitroLog_Fatal", 1},   {"KitroLog_Critical", 2}, {"KitroLog_Error", 3},
    {"KitroLog_Warning", 4}, {"KitroLog_Notice", 5},   {"KitroLog_Information", 6},
    {"KitroLog_Debug", 7},   {"KitroLog_Trace", 8},
};

// The logger that InitServiceLogger made last, with a reference of its own that is given back
// only when a logger is made again (the service makes one per run): a thread that read it for
// a request just before a shut-down may still use it.
Poco::Logger* g_keptLogger = nullptr;
// The same logger for the request path, which reads it without the lock of Poco's registry;
// null once the logger is shut down.
std::atomic<Poco::Logger*> g_requestLogger{nullptr};

// The process id that every message carries, asked of the system once per process: a forked
// child asks again.
std::atomic<long> g_processId{0};

long ProcessId() {
    long id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<long>(::getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

void ForgetProcessIdAfterFork() {
    static const int registered =
        pthread_atfork(nullptr, nullptr, [] { g_processId.store(0, std::memory_order_relaxed); });
    (void)registered;
}

// The debug message that Poco's own constructor would make, without the system call for the
// process id that it makes each time: copied from a message made once, then given this
// message's text, time, place and thread.
Poco::Message DebugMessage(const std::string& source, const std::string& text, const char* file,
                           int line) {
    static const Poco::Message prototype("", "", Poco::Message::PRIO_DEBUG);
    Poco::Message message(prototype, text);
    message.setSource(source);
    message.setTime(Poco::Timestamp());
    message.setSourceFile(file);
    message.setSourceLine(line);
    message.setPid(ProcessId());
    const Poco::Thread* current = Poco::Thread::current();
    message.setTid(current != nullptr ? current->id() : 0);
    message.setThread(current != nullptr ? current->name() : std::string());
    return message;
}

// The first link of the logger's chain: every message's text is escaped here, whoever logs it,
// before the formatter lays out the line.
class EscapingChannel final : public Poco::Channel {
public:
    explicit EscapingChannel(Poco::Channel::Ptr next) : next_(std::move(next)) {}

    void open() override { next_->open(); }
    void close() override { next_->close(); }
    void log(const Poco::Message& message) override {
        std::string text = nkfoundation::util::EscapeControlCharacters(message.getText());
        if (text.size() == message.getText().size()) {
            next_->log(message); // nothing escaped (an escape always lengthens the text)
            return;
        }
        Poco::Message escaped(message, text);
        next_->log(escaped);
    }

private:
    Poco::Channel::Ptr next_;
};

// Creates the log file before the file channel opens it, so that it is private to the
// service's user even when a line is first written by another thread than the log's own
// (BackgroundLogChannel.h); a file that is already there is left as it is.
void CreatePrivateLogFile(const std::string& path) {
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

void RemoveEarlierLogs(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find(kLogFileName) != std::string::npos &&
            entry->symlink_status().type() == fs::file_type::regular) {
            fs::remove(entry->path(), error);
            error.clear();
        }
    }
}

} // namespace

int LogLevelFromMarkers(const std::string& directories) {
    if (directories.empty()) {
        return 0;
    }
    for (const Marker& marker : kMarkers) {
        Poco::Path found;
        if (Poco::Path::find(directories, marker.name, found)) {
            return marker.level;
        }
    }
    return 0;
}

void InitServiceLogger(const std::string& directory) {
    const int level = LogLevelFromMarkers(directory);
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += kLogFileName;
    if (!directory.empty()) {
        RemoveEarlierLogs(directory);
        // The service logs at debug level only: below it no log file is written at all.
        if (level >= Poco::Message::PRIO_DEBUG) {
            CreatePrivateLogFile(path);
        }
    }

    Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel);
    file->setProperty("rotation", "1M");
    file->setProperty("archive", "timestamp");
    file->setProperty("purgeCount", "10");
    file->setProperty("path", path);
    file->setProperty("times", "local");

    Poco::AutoPtr<Poco::PatternFormatter> formatter(
        new Poco::PatternFormatter("[%p] %w %b %d %H:%M:%S.%i %Y (%U, %u) -%t"));
    formatter->setProperty("times", "local");

    Poco::AutoPtr<Poco::FormattingChannel> formatting(new Poco::FormattingChannel(formatter, file));
    // Lines are laid out and written on the log's own thread; the message keeps the time and
    // thread of the call that logged it.
    Poco::AutoPtr<BackgroundLogChannel> background(new BackgroundLogChannel(formatting));
    Poco::Logger& logger =
        Poco::Logger::create(kLoggerName, new EscapingChannel(background), level);
    logger.duplicate();
    if (g_keptLogger != nullptr) {
        g_keptLogger->release();
    }
    g_keptLogger = &logger;
    g_requestLogger.store(&logger, std::memory_order_release);
    ForgetProcessIdAfterFork();
}

Poco::Logger::Ptr GetServiceLogger() {
    return Poco::Logger::has(kLoggerName);
}

void ShutdownServiceLogger() {
    g_requestLogger.store(nullptr, std::memory_order_release);
    if (const Poco::Logger::Ptr logger = GetServiceLogger()) {
        // Everything queued is written before the logger goes, so the process may end at once.
        logger->getChannel()->close();
    }
    Poco::Logger::destroy(kLoggerName);
}

void LogServiceDebug(const std::string& text, const char* file, int line) {
    Poco::Logger* logger = g_requestLogger.load(std::memory_order_acquire);
    if (logger != nullptr && logger->debug()) {
        logger->log(DebugMessage(logger->name(), text, file, line));
    }
}

void LogCommandResult(const std::string& text, int status, const char* file, int line) {
    LogServiceDebug(text + " Result: " + std::to_string(status), file, line);
}

void SayOnStandardError(const std::string& text) {
    std::fprintf(stderr, "KitroService: %s\n",
                 nkfoundation::util::EscapeControlCharacters(text).c_str());
}
