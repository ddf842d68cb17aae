// Files read beside a target before it is started, and the process status text that tells
// whether it still runs: the developer override (program-information file, shortcut), the
// shell tool's batch wrapper, and /proc/<pid>/stat. The first byte picks the reader, the rest is
// the file's content; files go into a private scratch folder and nothing is ever started.
#include "../support/FuzzScratchPath.h"

#include "Launch/BatchWrapper.h"
#include "Launch/DeveloperOverride.h"
#include "Launch/ProcessStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace VoObjects::Hopline;

enum Reader {
    kProgramInformation,
    kShortcutLink,
    kShortcutFile,
    kWrapperRead,
    kWrapperWrite,
    kProcessStat,
    kReaders
};

// Longest program name the kernel keeps for a process (without its terminating zero).
constexpr size_t kProcessNameLength = 15;
// Longest link target the system takes.
constexpr size_t kMaxLinkTarget = 4095;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A private folder for this process: "app" plays a target's folder, "w" takes batch wrappers.
class Scratch {
public:
    Scratch() {
        root_ = fuzz_support::newScratchFolder("target-side-files");
        require(!root_.empty());
        require(::mkdir(app().c_str(), 0700) == 0 && ::mkdir(wrappers().c_str(), 0700) == 0);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string app() const { return root_ + "/app/"; }
    std::string wrappers() const { return root_ + "/w/"; }
    std::string executable() const { return app() + "tool.exe"; }

private:
    std::string root_;
};

const Scratch& scratch() {
    static const Scratch folder;
    return folder;
}

// Writes `content` as a file the user owns and nobody else may change.
void writeFile(const std::string& path, const std::string& content) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(file >= 0);
    require(::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    ::close(file);
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The program path of a program-information file lies in its first record, which is 369 or 370
// bytes long: the zero-terminated text at byte 36.
void readProgramInformation(const std::string& content) {
    const std::string file = scratch().app() + kDeveloperProgramInformation;
    writeFile(file, content);
    const std::string program = readProgramInformationPath(file);
    require(program.find('\0') == std::string::npos);
    require(content.size() >= 369 || program.empty());
    require(program.size() <= 370 - 36);
    const std::string chosen = applyDeveloperOverride(scratch().executable());
    require(chosen == (program.empty() ? scratch().executable() : program));
    ::unlink(file.c_str());
}

// A shortcut is a link: it counts only when it leads to an existing regular file.
void resolveShortcutLink(const std::string& content) {
    const std::string link = scratch().app() + kDeveloperShortcut;
    const std::string target = content.substr(0, std::min(content.find('\0'), kMaxLinkTarget));
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        return;
    }
    const std::string resolved = resolveShortcut(link);
    require(resolved == (target.front() == '/' ? target : scratch().app() + target));
    const std::string chosen = applyDeveloperOverride(scratch().executable());
    require(chosen == scratch().executable() || (chosen == resolved && isRegularFile(chosen)));
    ::unlink(link.c_str());
}

// A shortcut that is a plain file names nothing.
void resolveShortcutFile(const std::string& content) {
    const std::string link = scratch().app() + kDeveloperShortcut;
    writeFile(link, content);
    require(resolveShortcut(link) == link);
    require(applyDeveloperOverride(scratch().executable()) == scratch().executable());
    ::unlink(link.c_str());
}

// A wrapper is read only when it is exactly the line written for a wrappable path.
void readWrapper(const std::string& content) {
    const std::string file = scratch().wrappers() + "tool.BAT";
    writeFile(file, content);
    const std::optional<std::string> tool = readBatchWrapper(file);
    if (tool) {
        require(isWrappablePath(*tool));
        require(batchWrapperText(*tool) == content);
    }
    ::unlink(file.c_str());
}

// A wrapper written for a tool reads back as that tool, beside it.
void writeWrapper(const std::string& content) {
    const std::string executable = scratch().wrappers() + content;
    const std::optional<std::string> wrapper = writeBatchWrapper(executable);
    if (!wrapper) {
        return;
    }
    require(*wrapper == batchWrapperPath(executable));
    require(readBatchWrapper(*wrapper) == executable);
    ::unlink(wrapper->c_str());
}

// The status text as the kernel writes it for a process whose name and state the input gives:
// the name may hold any byte but zero, ")" and line ends included.
void readProcessStat(const std::string& content) {
    processStatShowsLive(content);
    if (content.empty()) {
        return;
    }
    const char state = content[0];
    std::string name = content.substr(1, kProcessNameLength);
    name.erase(std::min(name.find('\0'), name.size()));
    const std::string text = "4242 (" + name + ") " + state +
                             " 1 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 98765\n";
    require(processStatShowsLive(text) == (state != 'Z' && state != 'X'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % kReaders) {
    case kProgramInformation:
        readProgramInformation(content);
        break;
    case kShortcutLink:
        resolveShortcutLink(content);
        break;
    case kShortcutFile:
        resolveShortcutFile(content);
        break;
    case kWrapperRead:
        readWrapper(content);
        break;
    case kWrapperWrite:
        writeWrapper(content);
        break;
    default:
        readProcessStat(content);
        break;
    }
    return 0;
}
