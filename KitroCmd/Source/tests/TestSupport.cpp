/*
 * Gives each test a fresh folder under /tmp with the user's folder variables and TZ pointed into
 * it, restoring the variables and deleting the folder afterwards. Also forks children to run code
 * or hold a named mutex, and reads text and log files back as lines.
 */
#include "TestSupport.h"

#include "platform/NamedMutex.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vell_test {

namespace fs = std::filesystem;

void PrivateFoldersTest::SetUp() {
    char pattern[] = "/tmp/vell-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in pattern itself; a failed ASSERT in SetUp ends the test before
    // it runs.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    root_ = pattern;
    temporary_ = root_ + "/tmp";
    logFolder_ = root_ + "/logs";
    // Only tmp and logs are created; the home, data and run folders are left for the code under
    // test to make.
    fs::create_directories(temporary_);
    fs::create_directories(logFolder_);
    const std::map<std::string, std::string> values = {
        {"HOME", root_ + "/home"},
        {"TMPDIR", temporary_},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_RUNTIME_DIR", root_ + "/run"},
        {"TZ", "UTC"},
    };
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // Whether each variable was set is recorded, so TearDown can unset those that were absent
        // instead of setting them empty.
        saved_[name] =
            old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::tzset();
}

// Variables are restored before tzset so the local time zone follows the restored TZ.
void PrivateFoldersTest::TearDown() {
    for (const auto& [name, value] : saved_) {
        value.first ? ::setenv(name.c_str(), value.second.c_str(), 1) : ::unsetenv(name.c_str());
    }
    ::tzset();
    // Removal errors go into ignored so TearDown never throws.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

int runInChild(const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = body();
        // The child flushes its own output and leaves with _exit, so atexit handlers and static
        // destructors of the copied state do not run.
        std::fflush(nullptr);
        ::_exit(code);
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    // A failed wait or a death by signal both give -1, as does a failed fork above.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

pid_t startLockHolder(const std::string& name, const std::function<bool()>& whileHolding) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder == 0) {
        platform::NamedMutex mutex(name);
        // whileHolding runs only once the mutex is held within 2 seconds; the child then stays in
        // pause, still holding it.
        const bool held = mutex.tryLockFor(std::chrono::milliseconds(2000)) && whileHolding();
        const char answer = held ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // The read blocks until the child reports; a failed fork skips it.
    const bool held = holder > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    // A child that could not hold the mutex is killed and reaped so no process is left behind.
    if (!held && holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    return held ? holder : -1;
}

// Builds the variable map only; setting the variables is left to the caller.
std::map<std::string, std::string> toolWorldEnvironment(const std::string& root) {
    return {
        {"TZ", "UTC"},
        {"HOME", root + "/home"},
        {"TMPDIR", root + "/tmp"},
        {"XDG_DATA_HOME", root + "/data"},
        {"XDG_CONFIG_HOME", root + "/config"},
        {"XDG_CACHE_HOME", root + "/cache"},
        {"XDG_RUNTIME_DIR", root + "/runtime"},
        {"KITRO_SETTINGS", root + "/kitro.properties"},
        {"KITRO_CORE_USER_STORE", root + "/user-store"},
        {"KITRO_CORE_ALL_USERS_STORE", root + "/all-users-store"},
        {"KITRO_CORE_FEED", root + "/feed"},
        {"KITRO_CORE_LOG", root + "/core.log"},
        {"OSTREL_INBOX", root + "/inbox.txt"},
        {"SELVRA_ACCOUNTS_FILE", root + "/accounts.json"},
        {"ORVEX_MELQ_STORE", root + "/no-products.db"},
    };
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline splits on line feeds only, so a final line without one is kept, a carriage return
    // stays in its line, and an empty text gives no lines.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A missing or unreadable file yields an empty text instead of an error.
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Opening and writing failures both leave the stream failed and throw.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<std::string> logLines(const std::string& path) {
    std::string content = readFile(path);
    // The three bytes are the UTF-8 byte-order mark, removed when the file starts with it.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        content.erase(0, 3);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Lines end only at CR LF, so "a\r\nb" gives "a" and "b", and a lone line feed stays inside
    // its line.
    for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(content.substr(start, end - start));
    }
    if (start < content.size()) {
        lines.push_back(content.substr(start)); // an unterminated tail: a torn line
    }
    return lines;
}

std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted for stable results.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vell_test
