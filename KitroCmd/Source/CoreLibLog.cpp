/*
 * Sets up one process-wide vell target and logger, then sends every facade write through
 * replaceText to that logger at a fixed vell level. init must run before anything reaches the
 * file: until then processLogger and processTarget are null, so write drops its text and isEnabled
 * reports false. searchText and replacementText are shared static state applied to every message.
 */
#include "CoreLibLog.h"

#include "vell/Levels.h"
#include "vell/LogTargetDefault.h"
#include "vell/LogTargetRegistry.h"
#include "vell/Logger.h"
#include "vell/TextEncoding.h"

#include <new>

namespace {

constexpr const char* kLoggerName = "KitroCoreLib";
constexpr const wchar_t* kLogFileName = L"KTCL.log";

// Set once by init and kept until the process ends; nothing deletes them.
vell::LogTargetDefault* processTarget = nullptr;
vell::Logger* processLogger = nullptr;

} // namespace

std::string CoreLibLog::searchText;
std::string CoreLibLog::replacementText;

void CoreLibLog::init(const std::string& logFolder, const std::string& contextName) {
    // nothrow: if the allocation fails, both pointers stay null and every later write is dropped.
    processTarget = new (std::nothrow) vell::LogTargetDefault(kLoggerName);
    if (processTarget == nullptr) {
        return;
    }
    processTarget->setEncoding(vell::kEncodingUtf8);
    processTarget->setFile(kLogFileName, vell::utf8ToWide(logFolder).c_str());
    processTarget->setLevel(vell::kLevelWarn);
    // The target is registered under kLoggerName before a logger of that name is created.
    vell::LogTargetRegistry::instance().registerTarget(processTarget);
    // If this allocation fails, processLogger stays null; setContext and write then do nothing,
    // even though the target is registered.
    processLogger = new (std::nothrow) vell::Logger(kLoggerName);
    setContext(contextName);
}

void CoreLibLog::setContext(const std::string& contextName) {
    if (processLogger != nullptr) {
        processLogger->setContext(contextName.c_str());
    }
}

CoreLibLog& CoreLibLog::instance() {
    static CoreLibLog facade;
    return facade;
}

bool CoreLibLog::isEnabled(int facadeLevel) const {
    // Compares vell levels, where a higher level is more severe. At the init level of 40, kWarning
    // (40) and kFatal (60) pass, while kInfo (30) does not.
    return processTarget != nullptr && mapLevel(facadeLevel) >= processTarget->level();
}

int CoreLibLog::mapLevel(int facadeLevel) {
    switch (facadeLevel) {
    case kFatal:
        return vell::kLevelFatal;
    case kWarning:
        return vell::kLevelWarn;
    case kInfo:
        return vell::kLevelInfo;
    case kDebug:
        return vell::kLevelDebug;
    case kTrace:
        return vell::kLevelTrace;
    default:
        // kError and any unknown value both map to the error level.
        return vell::kLevelError;
    }
}

// Each writer passes a vell level directly, not a facade level, and ignores the source place.
void CoreLibLog::debug(const std::string& message, const char*, int) {
    write(vell::kLevelDebug, message);
}

void CoreLibLog::info(const std::string& message, const char*, int) {
    write(vell::kLevelInfo, message);
}

void CoreLibLog::warning(const std::string& message, const char*, int) {
    write(vell::kLevelWarn, message);
}

void CoreLibLog::error(const std::string& message, const char*, int) {
    write(vell::kLevelError, message);
}

void CoreLibLog::write(int vellLevel, const std::string& message) {
    std::string text;
    replaceText(message, text);
    if (processLogger != nullptr) {
        // Outside text goes in as the argument of "%s", never as a format.
        processLogger->log(vellLevel, static_cast<const char*>(nullptr), nullptr, "%s",
                           text.c_str());
    }
}

void CoreLibLog::replaceText(const std::string& message, std::string& output) {
    output = message;
    if (replacementText.empty() || searchText.empty()) {
        return;
    }
    // The search resumes after the inserted replacement, so a replacement that contains the search
    // text is not replaced again. With search "a" and replacement "aa", "ab" becomes "aab".
    for (std::size_t at = output.find(searchText); at != std::string::npos;
         at = output.find(searchText, at + replacementText.size())) {
        output.replace(at, searchText.size(), replacementText);
    }
}

vell::LogTargetDefault* CoreLibLog::defaultTarget() {
    return ::processTarget;
}
