// The file target of the vell logger: one log file shared by every process that writes it,
// serialised by a named mutex, kept small by dated rotation and clean-up.
#pragma once

#include "vell/LineLayout.h"
#include "vell/LogMutex.h"
#include "vell/LogTargetBase.h"
#include "vell/RotationPolicy.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vell {

class LogTargetDefault : public LogTargetBase {
public:
    // Source of the current time; replaceable so that day boundaries can be tested.
    using Clock = std::chrono::system_clock::time_point (*)();

    // A target of the given logger name (UTF-8) writing "VELL.log" in UTF-16 at level 30 (or
    // what the marker files make of it) until configured otherwise.
    explicit LogTargetDefault(const char* name);
    ~LogTargetDefault() override;

    // kEncodingUtf8 or kEncodingUtf16Le; applies to files created and lines written afterwards.
    void setEncoding(int mode) { encoding_ = mode; }
    int encoding() const { return encoding_; }

    // Sets the level, lowered by marker files in the temporary folder (see LevelMarkers.h).
    void setLevel(int level);

    // Chooses the file: a bare file name (null or empty keeps the current one) in `folder`
    // (null or empty: the temporary folder's "Cirrova/JURN", created when missing; a given
    // folder is not created). The file is created at once. Answers whether the target is
    // configured; a name holding a path separator is refused.
    bool setFile(const wchar_t* fileName, const wchar_t* folder);

    bool openFile(int& descriptor) override;
    bool open() override;
    bool close() override;
    bool writeNarrow(int level, const ContextFields& context, const char* module,
                     const char* function, const char* format, va_list* arguments,
                     std::int64_t timestampMs, bool takeLock) override;
    bool writeWide(int level, const ContextFields& context, const wchar_t* module,
                   const wchar_t* function, const wchar_t* format, va_list* arguments,
                   std::int64_t timestampMs, bool takeLock) override;
    bool writeHeader(int level, const ContextFields& context, const LogHeader* record,
                     bool takeLock) override;
    // Append one line and its CR LF at the end of the file, whole or not at all.
    virtual bool writeLineNarrow(std::string utf8Line);
    virtual bool writeLineWide(const std::wstring& line);

    // One line without its line end: time, level name, context fields, module, function and
    // thread id, each followed by " | ", then the filtered message. `timestampMs` 0 means now.
    std::wstring formatLine(std::int64_t timestampMs, int level, const ContextFields& context,
                            const std::wstring& module, const std::wstring& function,
                            const std::wstring& message);
    std::wstring maskCredentials(const std::wstring& message) const;

    // Compares the file's size with the limit of the level and rotates a full file; runs with
    // the mutex held. Answers whether the size could be read and the file is open.
    bool checkSize();
    // Deletes rotated files of this log except the two newest of today and yesterday.
    void cleanOldFiles();
    // Copies `source` into the new file `destination`, which must not exist yet; every read and
    // write is checked, and a failed copy leaves no destination behind.
    static bool copyFileContents(const std::string& source, const std::string& destination);
    // `path` with " <date> <time>" of now inserted before its extension.
    std::string rotatedName(const std::string& path) const;
    // Moves the file to its dated name unless that name is taken.
    bool renameAside();
    // True when the file starts with a UTF-16 byte-order mark, or cannot be read.
    bool hasUtf16Bom() const;
    // Puts the file in the temporary folder's "Cirrova/JURN".
    bool useTempFolder();

    const std::string& path() const { return path_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& setAsideName() const { return setAsideName_; }
    bool isLockUsable() const { return lockUsable_; }

    // Test seams: the size limits and check pacing, and the clock.
    void setRotationPolicy(const RotationPolicy& policy) { policy_ = policy; }
    void setClock(Clock clock) { clock_ = clock; }

private:
    template <typename MakeMessage>
    bool writeCall(int level, const ContextFields& context, const std::wstring& module,
                   const std::wstring& function, MakeMessage makeMessage, std::int64_t timestampMs,
                   bool takeLock);
    bool takeLockAndPaceSizeCheck();
    // Waits for the file's mutex; taken from a writer that died, it ends that writer's torn line.
    bool waitForLock();
    // The two parts of formatLine: the time (which becomes the time of the latest line; its text
    // stays valid until the next line) and everything after it.
    const std::wstring& lineTime(std::int64_t timestampMs);
    std::wstring lineBody(int level, const ContextFields& context, const std::wstring& module,
                          const std::wstring& function, const std::wstring& message) const;
    bool rotate();
    std::int64_t nowSeconds() const;

    std::unique_ptr<LogMutex> mutex_;
    LogHeader storedHeader_;
    bool headerPending_ = false;
    bool lockUsable_ = true;
    std::string setAsideName_;
    std::int64_t lastSizeCheck_ = 0;
    std::int64_t latestLine_ = 0;
    LineTimeText lineTimeText_;
    std::vector<std::wstring> credentialKeys_;
    RotationPolicy policy_;
    Clock clock_;
};

} // namespace vell
