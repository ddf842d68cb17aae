/*
 * Writes the calls of a logger into one log file that several processes append to. A call reaches
 * writeNarrow or writeWide, and writeCall then builds the line, takes the named LogMutex, writes
 * any pending header, stamps the time and appends the line as UTF-8 or UTF-16LE before releasing
 * the mutex. setFile or useTempFolder chooses path_, and openFile either opens the file for
 * appending or creates it with its byte-order mark; in UTF-16 mode a file without a UTF-16 mark is
 * first set aside. open() must succeed before locked writes can happen, because it creates the
 * mutex and runs the first size check. latestLine_ and lastSizeCheck_ together decide how often
 * the size is checked, and lockUsable_ stops locked writes for good once it becomes false.
 */
#include "vell/LogTargetDefault.h"

#include "vell/FileDescriptors.h"
#include "vell/LevelMarkers.h"
#include "vell/Levels.h"
#include "vell/MessageFormat.h"
#include "vell/TextEncoding.h"
#include "vell/TornLine.h"

#include "platform/KnownFolders.h"
#include "platform/ThreadId.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace vell {
namespace {

const std::string kUtf16LeByteOrderMark("\xFF\xFE", 2);
const std::string kUtf8ByteOrderMark("\xEF\xBB\xBF", 3);
constexpr const char* kFallbackSubfolder = "Cirrova/JURN";
constexpr mode_t kLogFileMode = S_IRUSR | S_IWUSR;
// Room for a line's time text ("03/07/24 14:05:09:042").
constexpr std::size_t kTimeTextRoom = 24;

// Adds a slash only when one is missing. For example, ("/tmp", "a.log") and ("/tmp/", "a.log")
// both give "/tmp/a.log", and an empty folder gives just "a.log".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Refuses "", "." and "..", and any name containing either separator. A name such as "logs/a.log"
// is refused, so the file always lands directly in the chosen folder.
bool isBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// A null module or function becomes an empty field in the line instead of being dereferenced.
std::wstring textOrEmpty(const wchar_t* text) {
    return text == nullptr ? L"" : text;
}

// Opens an existing file only, because there is no O_CREAT. A result of -1 tells openFile to
// create the file with its mark. O_APPEND makes every write land at the current end, even while
// other processes are appending to the same file.
int openForAppending(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

// Creates the file with its byte-order mark already in it: it is written under a private name
// and linked into place, so another process never finds the file without its mark, and of two
// processes creating it at once exactly one succeeds. -1 with errno EEXIST when it exists.
int createWithByteOrderMark(const std::string& path, const std::string& byteOrderMark) {
    // The process id keeps the scratch names of concurrent creators apart, and O_EXCL refuses a
    // scratch file that is already there.
    const std::string scratch = path + ".new-" + std::to_string(::getpid());
    int descriptor =
        ::open(scratch.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kLogFileMode);
    if (descriptor < 0) {
        return -1;
    }
    const bool written = writeAll(descriptor, byteOrderMark);
    // link refuses an existing target, which makes the creation atomic between processes. errno is
    // saved here because unlink may overwrite it.
    const bool linked = written && ::link(scratch.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(scratch.c_str());
    if (!linked) {
        closeDescriptor(descriptor);
        // If writing the mark failed, EIO is reported instead of whatever errno the failed write
        // left behind.
        errno = written ? linkError : EIO;
    }
    return descriptor;
}

} // namespace

// The captureless lambda converts to the Clock function pointer. The level goes through setLevel
// so that the marker files apply from the start, and the credential keys are widened once here for
// maskCredentials.
LogTargetDefault::LogTargetDefault(const char* name)
    : LogTargetBase(name), clock_([] { return std::chrono::system_clock::now(); }) {
    setLevel(kLevelInfo);
    for (const char* key : {"proxyusername", "proxy-user", "proxyuser", "user", "username",
                            "proxy-password", "proxypassword", "password"}) {
        credentialKeys_.push_back(utf8ToWide(key));
    }
}

// Only the descriptor needs explicit closing; unique_ptr releases mutex_.
LogTargetDefault::~LogTargetDefault() {
    closeDescriptor(descriptor_);
}

void LogTargetDefault::setLevel(int level) {
    // The result depends on the fileName_ in effect at this call. setFile does not recompute the
    // level when it changes the name.
    level_ = levelWithMarkers(level, fileName_, platform::temporaryFolder());
}

// The fallback folder is created before the name is validated, so it exists even when the name is
// then refused. A refused name sets configured_ false, which makes a later open() fail.
bool LogTargetDefault::setFile(const wchar_t* fileName, const wchar_t* folder) {
    const bool nameGiven = fileName != nullptr && fileName[0] != L'\0';
    const std::string name = nameGiven ? wideToUtf8(fileName) : fileName_;
    std::string directory;
    if (folder != nullptr && folder[0] != L'\0') {
        directory = wideToUtf8(folder);
    } else {
        directory = joinPath(platform::temporaryFolder(), kFallbackSubfolder);
        std::error_code ignored;
        std::filesystem::create_directories(directory, ignored);
    }
    if (!isBareFileName(name)) {
        configured_ = false;
        return false;
    }
    path_ = joinPath(directory, name);
    // The old descriptor is closed and fileName_ is replaced only after the new name has passed
    // the check.
    closeDescriptor(descriptor_);
    fileName_ = name;
    // An open target switches to the new file immediately. A closed one only creates the file to
    // test it, and open() reopens it later.
    if (open_) {
        configured_ = openFile(descriptor_);
    } else {
        int scratch = -1;
        configured_ = openFile(scratch);
        closeDescriptor(scratch);
    }
    return configured_;
}

// In UTF-16 mode, an existing file without a UTF-16 mark (for example, one written as UTF-8) is
// renamed aside, so the two encodings never share one file. A missing file counts as marked, so
// nothing is renamed. UTF-8 mode does no check.
bool LogTargetDefault::openFile(int& descriptor) {
    closeDescriptor(descriptor);
    if (encoding_ == kEncodingUtf16Le && !hasUtf16Bom()) {
        renameAside();
    }
    descriptor = openForAppending(path_);
    if (descriptor >= 0) {
        return true;
    }
    const std::string& mark =
        encoding_ == kEncodingUtf16Le ? kUtf16LeByteOrderMark : kUtf8ByteOrderMark;
    descriptor = createWithByteOrderMark(path_, mark);
    // EEXIST means another process won the creation race; its file already has its mark, so this
    // process simply appends to it.
    if (descriptor < 0 && errno == EEXIST) {
        descriptor = openForAppending(path_); // another process created it meanwhile
    }
    return descriptor >= 0;
}

// Accepts either byte order. When the file cannot be opened the answer is true, so that openFile
// does not try to rename it. A file shorter than two bytes answers false.
bool LogTargetDefault::hasUtf16Bom() const {
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return true;
    }
    unsigned char start[2] = {0, 0};
    const ssize_t got = ::read(descriptor, start, 2);
    ::close(descriptor);
    return got == 2 &&
           ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF));
}

// On failure path_ keeps its earlier value.
bool LogTargetDefault::useTempFolder() {
    const std::string folder = joinPath(platform::temporaryFolder(), kFallbackSubfolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    path_ = joinPath(folder, fileName_);
    return true;
}

// The steps run in a fixed order: the configuration gate, the path (falling back to the temporary
// folder), the descriptor, the mutex named after fileName_, and then the size check under the
// lock. Setting both times to now means the first periodic check waits a full interval.
bool LogTargetDefault::open() {
    if (!configured_) {
        return false;
    }
    if (path_.empty() && !useTempFolder()) {
        return false;
    }
    if (descriptor_ < 0 && !openFile(descriptor_)) {
        return false;
    }
    if (!mutex_) {
        mutex_ = std::make_unique<LogMutex>();
    }
    mutex_->create(fileName_);
    lastSizeCheck_ = latestLine_ = nowSeconds();
    // A failed wait still lets open() succeed, but lockUsable_ becomes false, so later locked
    // writes are dropped.
    if (lockUsable_) {
        if (waitForLock()) {
            checkSize();
            mutex_->release();
        } else {
            lockUsable_ = false;
        }
    }
    open_ = true;
    return true;
}

// lockUsable_ keeps its value, so a lock that failed stays unusable after the target is reopened.
bool LogTargetDefault::close() {
    closeDescriptor(descriptor_);
    mutex_.reset();
    open_ = false;
    return true;
}

bool LogTargetDefault::writeNarrow(int level, const ContextFields& context, const char* module,
                                   const char* function, const char* format, va_list* arguments,
                                   std::int64_t timestampMs, bool takeLock) {
    // Module and function are converted now, but the message is formatted only inside writeCall,
    // after the level test, so filtered calls never pay for formatting.
    return writeCall(
        level, context, utf8ToWide(module), utf8ToWide(function),
        [&] { return formatNarrowMessage(format, arguments); }, timestampMs, takeLock);
}

bool LogTargetDefault::writeWide(int level, const ContextFields& context, const wchar_t* module,
                                 const wchar_t* function, const wchar_t* format, va_list* arguments,
                                 std::int64_t timestampMs, bool takeLock) {
    // The wide path copies module and function, and null becomes an empty string.
    return writeCall(
        level, context, textOrEmpty(module), textOrEmpty(function),
        [&] { return formatWideMessage(format, arguments); }, timestampMs, takeLock);
}

template <typename MakeMessage>
bool LogTargetDefault::writeCall(int level, const ContextFields& context,
                                 const std::wstring& module, const std::wstring& function,
                                 MakeMessage makeMessage, std::int64_t timestampMs, bool takeLock) {
    // Every path of writeCall answers true, including filtered, dropped and failed writes, so
    // callers cannot tell these cases apart from a written line.
    if (level < level_) {
        return true;
    }
    // Everything but the time is made before the lock is taken, so that writers of other
    // processes wait only for the time and the write; the time is taken under the lock, so the
    // lines of the file stay in the order of their times.
    // The UTF-8 line gets room for its time and line end now, so that nothing is allocated
    // while the lock is held.
    const std::wstring body = lineBody(level, context, module, function, makeMessage());
    // In UTF-16 mode the UTF-8 strings stay empty and are never used.
    const std::string utf8Body = encoding_ == kEncodingUtf8 ? wideToUtf8(body) : std::string();
    std::string utf8Line;
    if (encoding_ == kEncodingUtf8) {
        utf8Line.reserve(kTimeTextRoom + utf8Body.size() + 2);
    }
    // When the lock cannot be taken the line is dropped.
    if (takeLock && !takeLockAndPaceSizeCheck()) {
        return true;
    }
    // writeHeader clears headerPending_ before calling writeWide, which ends up back here, so this
    // branch does not recurse. It passes takeLock false because the lock, if requested, is already
    // held.
    if (headerPending_) {
        writeHeader(kLevelInfo, context, nullptr, false);
    }
    // The returned reference points into lineTimeText_ and stays valid only until the next
    // lineTime call, so it is used before any other line is made.
    const std::wstring& time = lineTime(timestampMs);
    if (encoding_ == kEncodingUtf8) {
        appendWideAsUtf8(utf8Line, time);
        utf8Line += utf8Body;
        writeLineNarrow(std::move(utf8Line));
    } else {
        // The time and body are joined as wide text, and writeLineWide encodes the whole line,
        // including its line end.
        writeLineWide(time + body);
    }
    // The mutex is released only when this call took it.
    if (takeLock) {
        mutex_->release();
    }
    return true;
}

// Once a wait fails the lock stays unusable: this process then stops writing rather than
// writing unserialised lines into a file that others share.
bool LogTargetDefault::takeLockAndPaceSizeCheck() {
    // Failing any of the three tests turns the lock off for good.
    if (!mutex_ || !lockUsable_ || !waitForLock()) {
        lockUsable_ = false;
        return false;
    }
    // latestLine_ still holds the previous line's time here, because lineTime updates it later.
    // For example, with an interval of 60, a check at 1000 and lines at 1030 and 1070, the line
    // after the one at 1070 triggers a check. lastSizeCheck_ moves only when checkSize succeeds,
    // so a failed check is retried on the next line.
    if (latestLine_ - lastSizeCheck_ >= policy_.checkIntervalSeconds && checkSize()) {
        lastSizeCheck_ = latestLine_;
    }
    return true;
}

bool LogTargetDefault::waitForLock() {
    // Without the mutex nothing further is attempted.
    if (!mutex_->wait()) {
        return false;
    }
    // A writer that died holding the lock may have left half a line; this one must not be
    // glued to it.
    if (mutex_->previousHolderDied() && descriptor_ >= 0) {
        endTornLine(path_, descriptor_);
    }
    return true;
}

// A valid record merges into storedHeader_: its non-empty leading and trailing texts replace the
// stored ones, and its entries overwrite the same keys. The merged header is then written. An
// invalid non-null record is written as it is and is not stored. A null record writes the stored
// header.
bool LogTargetDefault::writeHeader(int level, const ContextFields& context, const LogHeader* record,
                                   bool takeLock) {
    headerPending_ = false;
    LogHeader header = storedHeader_;
    if (record != nullptr && record->valid) {
        if (!record->leading.empty()) {
            storedHeader_.leading = record->leading;
        }
        if (!record->trailing.empty()) {
            storedHeader_.trailing = record->trailing;
        }
        for (const auto& [key, value] : record->entries) {
            storedHeader_.entries[key] = value;
        }
        header = storedHeader_;
    } else if (record != nullptr) {
        header = *record;
    }
    // Each header line goes through writeWide with null arguments, so the text is the message
    // itself. It is subject to `level`, stamped with the current time, and masked like any other
    // message.
    const auto writeText = [&](const std::wstring& text) {
        writeWide(level, context, nullptr, nullptr, text.c_str(), nullptr, 0, takeLock);
    };
    if (!header.leading.empty()) {
        writeText(header.leading);
    }
    for (const auto& [key, value] : header.entries) {
        // Key and value are joined without anything between them, so any separator must be part of
        // the key or the value.
        writeText(key + value);
    }
    if (!header.trailing.empty()) {
        writeText(header.trailing);
    }
    return true;
}

bool LogTargetDefault::writeLineNarrow(std::string utf8Line) {
    // appendWhole appends the line and its CR LF whole or not at all. Without a descriptor the
    // line is not written.
    utf8Line += "\r\n";
    return descriptor_ >= 0 && appendWhole(descriptor_, utf8Line);
}

bool LogTargetDefault::writeLineWide(const std::wstring& line) {
    // The CR LF is added before encoding, so it is written as UTF-16LE too.
    return descriptor_ >= 0 && appendWhole(descriptor_, wideToUtf16Le(line + L"\r\n"));
}

std::wstring LogTargetDefault::formatLine(std::int64_t timestampMs, int level,
                                          const ContextFields& context, const std::wstring& module,
                                          const std::wstring& function,
                                          const std::wstring& message) {
    // Besides building the line, this updates latestLine_ through lineTime, exactly as a written
    // line does.
    return lineTime(timestampMs) + lineBody(level, context, module, function, message);
}

const std::wstring& LogTargetDefault::lineTime(std::int64_t timestampMs) {
    // A timestamp of 0 is read from clock_, so setClock also controls these times.
    if (timestampMs == 0) {
        timestampMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch())
                .count();
    }
    // For example, 5042 ms gives the seconds value 5 and 42 milliseconds for the time text.
    const std::int64_t seconds = timestampMs / 1000;
    latestLine_ = seconds;
    return lineTimeText_.text(seconds, static_cast<int>(timestampMs % 1000));
}

std::wstring LogTargetDefault::lineBody(int level, const ContextFields& context,
                                        const std::wstring& module, const std::wstring& function,
                                        const std::wstring& message) const {
    int shownLevel = level;
    std::wstring shownMessage;
    // A message containing an access token is replaced entirely by the notice and shown at warn
    // level, whatever level the call had. For example, an error call carrying a token appears as
    // warn.
    if (containsAccessToken(message)) {
        shownMessage = kAccessTokenNotice;
        shownLevel = kLevelWarn;
    } else {
        shownMessage = maskCredentials(message);
    }

    // Context, module, function and message come from outside: one call is always one line,
    // and the fields before the message never add a separator.
    std::wstring line = separator_ + L"[" + levelName(shownLevel) + L"]" + separator_;
    for (const std::wstring& field : context) {
        line += escapedField(field) + separator_;
    }
    line += escapedField(module) + separator_ + escapedField(function) + separator_;
    // The id of the thread doing the write, which is the logging thread because dispatch is
    // synchronous.
    line += std::to_wstring(platform::currentThreadId()) + separator_;
    // Escaping the control characters keeps a message from adding line breaks of its own.
    return line + escapedControlCharacters(shownMessage);
}

// Uses the keys collected in the constructor.
std::wstring LogTargetDefault::maskCredentials(const std::wstring& message) const {
    return maskCredentialValues(message, credentialKeys_);
}

std::int64_t LogTargetDefault::nowSeconds() const {
    // Also reads clock_, so a test clock moves the pacing times too.
    return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
}

} // namespace vell
