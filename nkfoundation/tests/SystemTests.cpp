/*
 * Checks the library's system layer: how Win32 error codes and errno values pick exception classes
 * and messages, the wrappers around system calls, time conversions, environment access, the line
 * log with its escaping, and back traces. Catch runs a raising lambda and turns whatever it throws
 * into a Raised record, so each test compares plain strings and numbers. Tests that change HOME,
 * TMPDIR or the current directory save the old value first and put it back afterwards. LogTest
 * points a log at a pipe and reads back everything written once the write end is closed.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Raise.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/system/Environment.h"
#include "nkfoundation/system/SystemError.h"
#include "nkfoundation/system/TimeConversions.h"
#include "nkfoundation/util/BackTrace.h"
#include "nkfoundation/util/Log.h"
#include "nkfoundation/util/LogEscape.h"
#include "nkfoundation/win32/SystemCalls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

namespace nkfoundation {
namespace {

using system::NKSysError;
using testing::Narrow;
using testing::PoolTest;

// The class, category, code and message of the system error that raise throws.
struct Raised {
    std::string className;
    std::string category;
    // Stays 0 for exceptions that are not NKSysError, just as the category stays empty.
    int32_t code = 0;
    std::string message;
};

// Runs raise and reports the first exception it throws. Handlers are tried in order, so an
// NKSysError is caught by the first one with its category and code, while any other NKException
// yields an empty category and code 0. Exceptions of other types are not caught here and leave the
// test.
Raised Catch(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const NKSysError& error) {
        return {Narrow(ClassName(error)), error.Category(), error.Code(), Narrow(error.Message())};
    } catch (const base::NKException& error) {
        return {Narrow(ClassName(error)), "", 0, Narrow(error.Message())};
    }
    // Reached only if raise returned normally: the test is marked failed and an empty record is
    // returned, so the comparisons that follow fail too.
    ADD_FAILURE() << "nothing raised";
    return {};
}

class SystemErrorTest : public PoolTest {};

TEST_F(SystemErrorTest, CodesSelectTheExceptionClass) {
    struct Case {
        uint32_t code;
        const char* className;
    };
    // Several codes share one class; 6 and 87 have no more specific class and keep the base
    // NKSysError.
    const Case cases[] = {
        {2, "nkfoundation::io::NKFileNotFound"},     {3, "nkfoundation::io::NKFileNotFound"},
        {15, "nkfoundation::io::NKFileNotFound"},    {18, "nkfoundation::io::NKFileNotFound"},
        {53, "nkfoundation::io::NKFileNotFound"},    {67, "nkfoundation::io::NKFileNotFound"},
        {161, "nkfoundation::io::NKFileNotFound"},   {206, "nkfoundation::io::NKFileNotFound"},
        {5, "nkfoundation::system::NKAccessDenied"}, {80, "nkfoundation::io::NKFileExists"},
        {183, "nkfoundation::io::NKFileExists"},     {112, "nkfoundation::io::NKDiskFull"},
        {6, "nkfoundation::system::NKSysError"},     {87, "nkfoundation::system::NKSysError"},
    };
    for (const Case& c : cases) {
        // Every code goes through the same call with the same function name, so only the code
        // varies the class that is chosen.
        const Raised raised = Catch([&] { system::RaiseWin32Error("CreateNamedPipeW", c.code); });
        EXPECT_EQ(raised.className, c.className) << c.code;
        EXPECT_EQ(raised.category, "Win32") << c.code;
        EXPECT_EQ(raised.code, static_cast<int32_t>(c.code));
    }
    // Code 10060 picks NKTimeOut. The message has the form Name() failed <code: text>, with the
    // text looked up from the code.
    const Raised timeout = Catch([] { system::RaiseWin32Error("ConnectNamedPipe", 10060); });
    EXPECT_EQ(timeout.className, "nkfoundation::io::NKTimeOut");
    EXPECT_EQ(timeout.message, "ConnectNamedPipe() failed <10060: Connection timed out>");
}

TEST_F(SystemErrorTest, ErrnoValuesTranslateToWindowsCodes) {
    struct Case {
        int errnoValue;
        uint32_t code;
    };
    // EACCES and EPERM both map to 5. EILSEQ, which has no listed Win32 code, comes back as itself
    // OR'd with 0x20000000.
    for (const Case& c : {Case{ENOENT, 2}, Case{ENOTDIR, 3}, Case{EACCES, 5}, Case{EPERM, 5},
                          Case{EBADF, 6}, Case{EEXIST, 183}, Case{ENOSPC, 112},
                          Case{ETIMEDOUT, 10060}, Case{EILSEQ, 0x20000000u | EILSEQ}}) {
        EXPECT_EQ(system::Win32ErrorOfErrno(c.errnoValue), c.code) << c.errnoValue;
    }
    // SystemErrorText fills the caller's buffer of kSystemErrorTextUnits units and returns text
    // that is read back as a NUL-terminated UTF-16 string.
    char16_t text[system::kSystemErrorTextUnits];
    EXPECT_EQ(std::u16string(system::SystemErrorText(2, text)), u"No such file or directory");
    // A code carrying the 0x20000000 bit gets the text of the errno held in its low bits.
    EXPECT_EQ(std::u16string(system::SystemErrorText(0x20000000u | EILSEQ, text)),
              u"Invalid or incomplete multibyte or wide character");
    // Codes the system has no text for.
    EXPECT_EQ(std::u16string(system::SystemErrorText(1234567, text)), u"N/A");
    // The N/A text for an unknown code also appears inside the raised message.
    EXPECT_EQ(Catch([] { system::RaiseWin32Error("Foo", 1234567); }).message,
              "Foo() failed <1234567: N/A>");
}

TEST_F(SystemErrorTest, WrappersRaiseNamedAndFormattedMessages) {
    // Descriptor -1 fails with code 6, which keeps the base NKSysError class.
    const Raised closed = Catch([] { win32::CloseHandle(-1); });
    EXPECT_EQ(closed.className, "nkfoundation::system::NKSysError");
    EXPECT_EQ(closed.category, "Win32");
    EXPECT_EQ(closed.code, 6);
    EXPECT_EQ(closed.message, "CloseHandle() failed <6: Bad file descriptor>");

    const Raised missing =
        Catch([] { win32::SetCurrentDirectory("/nonexistent-folder/\xc3\xa9t\xc3\xa9"); });
    // The path is UTF-8, with each é as the two bytes C3 A9. Narrow turns each decoded UTF-16 unit
    // into one byte, so é (U+00E9) shows up as the single byte E9 in the expected message.
    EXPECT_EQ(missing.className, "nkfoundation::io::NKFileNotFound");
    // The UTF-8 path is decoded into the message.
    EXPECT_EQ(missing.message, "SetCurrentDirectory('/nonexistent-folder/\xe9t\xe9') "
                               "failed <2: No such file or directory>");

    // String arguments appear quoted in the message and numbers appear bare; a relative library
    // path is refused with code 87.
    EXPECT_EQ(Catch([] { win32::LoadLibraryEx("relative.so", 8); }).message,
              "LoadLibraryEx('relative.so', 8) failed <87: Invalid argument>");
    // An absolute path that does not exist yields code 126, which has no system text.
    EXPECT_EQ(Catch([] { win32::LoadLibraryEx("/nonexistent/lib.so", 0); }).message,
              "LoadLibraryEx('/nonexistent/lib.so', 0) failed <126: N/A>");

    // The pipe checks that DuplicateHandle returns a working second descriptor: bytes written
    // through the copy are read from the pipe's other end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int copy = win32::DuplicateHandle(fds[1]);
    EXPECT_EQ(win32::WriteFile(copy, "abc", 3), 3u);
    char buffer[8];
    // Only 3 bytes are in the pipe, so the read returns 3 even though the buffer holds 8.
    EXPECT_EQ(win32::ReadFile(fds[0], buffer, sizeof buffer), 3u);
    // The copy and both originals are each closed on their own; closing the copy leaves fds[1]
    // open.
    win32::CloseHandle(copy);
    win32::CloseHandle(fds[0]);
    win32::CloseHandle(fds[1]);
}

TEST(TimeConversions, SecondsToMilliseconds) {
    struct Case {
        double seconds;
        uint32_t milliseconds;
    };
    // 2147483.647 s is exactly INT32_MAX ms, while one more millisecond or any larger value gives
    // kInfinite. Fractions are cut off, so 1.0009 s gives 1000 and not 1001. Zero or negative
    // seconds give 0.
    for (const Case& c :
         {Case{2147483.647, 2147483647u}, Case{2147483.648, system::kInfinite},
          Case{1e12, system::kInfinite}, Case{1.0009, 1000u}, Case{0.0, 0u}, Case{-1.0, 0u}}) {
        EXPECT_EQ(system::SecondsToMilliseconds(c.seconds), c.milliseconds) << c.seconds;
    }
}

TEST(TimeConversions, FileTimes) {
    // 116444736000000000 hundred-nanosecond steps from 1601 to 1970.
    EXPECT_NEAR(system::FileTimeToSeconds(27111902u, 3577643008u), 0.0, 1e-6);
    // Adding 15000000 steps of 100 ns to the low half adds 1.5 seconds. The sum stays below 2^32,
    // so nothing carries into the high half.
    EXPECT_NEAR(system::FileTimeToSeconds(27111902u, 3577643008u + 15000000u), 1.5, 1e-6);
}

class EnvironmentTest : public PoolTest {
protected:
    // Reads and writes the real process environment, as the KnownFolders test relies on when it
    // mixes this object with setenv and unsetenv.
    system::WinEnvironment* environment = system::GetEnvironment();
};

TEST_F(EnvironmentTest, VariablesAreReadSetAndRemoved) {
    data::INKString* name = data::MakeLiteral("NKF_TEST_VARIABLE");
    data::INKString* fallback = data::MakeLiteral("fallback");
    // Removing the variable first makes the test start from a missing variable, whatever the
    // process inherited.
    environment->SetVariable(name, nullptr);
    // A missing variable returns the fallback object itself, not a copy of it.
    EXPECT_EQ(environment->GetVariable(name, fallback), fallback);
    EXPECT_EQ(environment->GetVariable(name, nullptr), nullptr);
    // An empty value counts as set, so the fallback is not used.
    environment->SetVariable(name, data::MakeLiteral(""));
    EXPECT_EQ(Narrow(environment->GetVariable(name, fallback)), "");
    environment->SetVariable(name, data::MakeStringFromWide(u"caf\u00e9"));
    EXPECT_EQ(testing::Units(environment->GetVariable(name, nullptr)), u"caf\u00e9");
    // Variables returns a map of all variables, and that map includes the value just set.
    Ref<data::MutableMap> all = environment->Variables();
    EXPECT_EQ(testing::Units(static_cast<data::INKString*>(all->Get(name))), u"caf\u00e9");
    environment->SetVariable(name, nullptr);
    EXPECT_EQ(environment->GetVariable(name, nullptr), nullptr);

    EXPECT_THROW(environment->GetVariable(nullptr, nullptr), base::NKNullPtr);
    EXPECT_THROW(environment->SetVariable(nullptr, nullptr), base::NKNullPtr);
    // A name containing '=' is refused with a system error.
    EXPECT_THROW(environment->SetVariable(data::MakeLiteral("A=B"), fallback), NKSysError);
}

TEST_F(EnvironmentTest, KnownFolders) {
    // HOME is copied into a std::string because the pointer returned by getenv may not survive
    // later changes to the environment.
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome != nullptr ? savedHome : "";
    // Setting HOME through the wrapper and clearing XDG_DATA_HOME with unsetenv both change the
    // same environment that the folder lookups read.
    environment->SetVariable(data::MakeLiteral("HOME"), data::MakeLiteral("/home/someone"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Narrow(environment->HomeDirectory()), "/home/someone");
    // With XDG_DATA_HOME unset, app data lives under HOME/.local/share with the given name
    // appended.
    EXPECT_EQ(Narrow(environment->AppDataDirectory(data::MakeLiteral("Orvex"))),
              "/home/someone/.local/share/Orvex");
    ::setenv("XDG_DATA_HOME", "/data/", 1);
    // A null name returns XDG_DATA_HOME unchanged, trailing slash included, and the name "x" is
    // joined to it without doubling the slash.
    EXPECT_EQ(Narrow(environment->AppDataDirectory(nullptr)), "/data/");
    EXPECT_EQ(Narrow(environment->AppDataDirectory(data::MakeLiteral("x"))), "/data/x");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Without HOME the home directory falls back to /dev/null, but app data has no fallback and
    // raises instead.
    EXPECT_EQ(Narrow(environment->HomeDirectory()), "/dev/null");
    EXPECT_THROW(environment->AppDataDirectory(nullptr), base::NKException);
    // HOME is restored only if it was set to begin with; otherwise it stays unset, as it started.
    if (savedHome != nullptr) {
        ::setenv("HOME", home.c_str(), 1);
    }

    const char* savedTemp = std::getenv("TMPDIR");
    const std::string temp = savedTemp != nullptr ? savedTemp : "";
    ::setenv("TMPDIR", "/tmp/nkf", 1);
    // A relative name is joined to TMPDIR, an absolute name is returned as given, and without
    // TMPDIR the base is /tmp.
    EXPECT_EQ(Narrow(environment->TempDirectory(data::MakeLiteral("a/b"))), "/tmp/nkf/a/b");
    EXPECT_EQ(Narrow(environment->TempDirectory(data::MakeLiteral("/abs"))), "/abs");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(Narrow(environment->TempDirectory(nullptr)), "/tmp");
    if (savedTemp != nullptr) {
        ::setenv("TMPDIR", temp.c_str(), 1);
    }
    EXPECT_EQ(Narrow(environment->NullDevice()), "/dev/null");
    EXPECT_FALSE(Narrow(environment->UserName()).empty());
    EXPECT_EQ(environment->ProcessId(), static_cast<int32_t>(::getpid()));
}

TEST_F(EnvironmentTest, ArgumentsAndPaths) {
    // Arguments returns the same list object on every call, and that list holds at least one
    // entry.
    data::List* arguments = environment->Arguments();
    ASSERT_GE(arguments->Count(), 1);
    EXPECT_EQ(environment->Arguments(), arguments);
    // The path of the running executable contains the test binary's name.
    const std::string executable = Narrow(environment->ExecutablePath());
    EXPECT_NE(executable.find("nkfoundation_tests"), std::string::npos);

    // The current directory is saved so that it can be restored after the change to /.
    const std::string before = Narrow(environment->CurrentDirectory());
    environment->SetCurrentDirectory(data::MakeLiteral("/"));
    EXPECT_EQ(Narrow(environment->CurrentDirectory()), "/");
    // FormatString turns the saved std::string back into a library string.
    environment->SetCurrentDirectory(data::FormatString("%s", before.c_str()));
    EXPECT_THROW(environment->SetCurrentDirectory(nullptr), base::NKNullPtr);
}

TEST_F(EnvironmentTest, FailedReopenRaisesThePosixError) {
    // Reopening stdin on a missing file fails. The error keeps errno code 2 and the Posix
    // category, and its message names _wfreopen together with its arguments.
    const Raised raised = Catch([this] {
        environment->ReopenStdin(data::MakeLiteral("/nonexistent/in"), data::MakeLiteral("r"));
    });
    EXPECT_EQ(raised.className, "nkfoundation::io::NKFileNotFound");
    EXPECT_EQ(raised.category, "Posix");
    EXPECT_EQ(raised.message, "_wfreopen('/nonexistent/in', 'r', stdin) failed <2: No such "
                              "file or directory>");
    EXPECT_THROW(environment->ReopenStderr(nullptr, data::MakeLiteral("w")), base::NKNullPtr);
}

// A log whose lines go to a pipe, read back whole.
class LogTest : public PoolTest {
protected:
    // Each test gets a fresh pipe: the log writes to fds_[1] and Written reads from fds_[0].
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    // Either end may already be -1 by now; close on -1 just fails and has no other effect.
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Closing the write end first lets read reach end of file once the buffered bytes are drained;
    // without it, the read loop would block forever.
    std::string Written() {
        char buffer[4096];
        ::close(fds_[1]);
        // Setting it to -1 keeps TearDown from closing this descriptor number a second time, when
        // it could by then belong to another file.
        fds_[1] = -1;
        std::string text;
        // Reads chunks of up to 4096 bytes until read returns 0 at end of file, or -1 on error.
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    int fds_[2] = {-1, -1};
};

TEST_F(LogTest, LinesCarryTimeStampAndPaddedLevel) {
    // Lines more verbose than kLogInfo are dropped, so the Warn and Error lines appear and the
    // Debug line does not.
    util::StdStreamLog log(util::kLogInfo, fds_[1]);
    util::LogWith(&log, util::kLogWarn, "disk %d%% full", 93);
    util::LogWith(&log, util::kLogDebug, "dropped");
    log.Log(util::kLogError, data::MakeLiteral("object"));
    // kLogOff drops every later line, even a Fatal one.
    log.SetLevel(util::kLogOff);
    util::LogWith(&log, util::kLogFatal, "dropped too");
    const std::string written = Written();
    // Each line holds the date, then the time with milliseconds after a third colon, then " : ",
    // the level padded to five characters (WARN gets a trailing space), the text and CRLF. The %%
    // in the format has become a single %.
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} : WARN  disk 93% "
        "full\r\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} : ERROR object\r\n");
    EXPECT_TRUE(std::regex_match(written, expected)) << written;
}

TEST_F(LogTest, LevelNamesAndDescription) {
    // LevelName accepts levels -1 to 6, so names is indexed with level + 1: -1 gives OFF and 6
    // gives ALL.
    const char* names[] = {"OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"};
    for (int32_t level = -1; level <= 6; ++level) {
        EXPECT_STREQ(impl::AbstractLog::LevelName(level), names[level + 1]);
    }
    // Levels outside -1..6 give an empty name, not an error.
    EXPECT_STREQ(impl::AbstractLog::LevelName(7), "");
    EXPECT_STREQ(impl::AbstractLog::LevelName(-2), "");
    util::StdStreamLog log(util::kLogDebug, fds_[1]);
    // %@ formats an object by its description, and for a log that description ends with its
    // current level.
    const std::string described = Narrow(data::FormatString("%@", &log));
    EXPECT_NE(described.find(" { level = DEBUG }"), std::string::npos) << described;
    // The default log starts at kLogInfo.
    EXPECT_EQ(util::DefaultLog()->Level(), util::kLogInfo);
}

TEST_F(LogTest, UnwritableStreamsLoseTheLineAndCountItWithoutRaising) {
    // Calling dup and then close leaves a descriptor number that is known not to be open.
    const int notOpen = ::dup(fds_[1]);
    ::close(notOpen);
    // Every write to /dev/full fails because the device reports no space left.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ::close(fds_[0]);
    fds_[0] = -1;
    ::signal(SIGPIPE, SIG_IGN);
    const struct {
        const char* what;
        int descriptor;
    } cases[] = {{"descriptor not open", notOpen}, {"full disk", full}, {"closed pipe", fds_[1]}};
    // In each case both lines at or above Info are lost without an exception and are counted. The
    // Debug line is filtered by level before any write, so the count stays 2.
    for (const auto& c : cases) {
        util::StdStreamLog log(util::kLogInfo, c.descriptor);
        EXPECT_NO_THROW(util::LogWith(&log, util::kLogError, "lost %d", 1)) << c.what;
        EXPECT_NO_THROW(log.Log(util::kLogInfo, data::MakeLiteral("lost too"))) << c.what;
        util::LogWith(&log, util::kLogDebug, "below the level: not counted");
        EXPECT_EQ(log.DroppedLines(), 2u) << c.what;
    }
    ::close(full);
}

// Line breaks become \n and \r, other C0 controls and DEL become \x with two hex digits, and the
// two-byte UTF-8 form of a C1 control is escaped byte by byte. Printable UTF-8 and a lone lead
// byte pass through unchanged. The literals are split after \x1b and \x9b because the d or e that
// follows would otherwise be read as more hex digits, and the embedded NUL needs the explicit
// length 16.
TEST(LogEscapeTest, ControlCharactersBecomeEscapesAndAllElseStays) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"/tmp/plain path.txt", "/tmp/plain path.txt"},
        {"/tmp/a\nForged line", "/tmp/a\\nForged line"},
        {"a\r\nb", "a\\r\\nb"},
        {std::string("nul\0tab\tesc\x1b"
                     "del\x7f",
                     16),
         "nul\\x00tab\\x09esc\\x1bdel\\x7f"},
        {"csi\xc2\x9b"
         "end",
         "csi\\xc2\\x9bend"},
        {"\xc3\xa9t\xc3\xa9 \xc2\xa0", "\xc3\xa9t\xc3\xa9 \xc2\xa0"}, // letters, no-break space
        {"\xc2", "\xc2"},                                             // cut short: not a control
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::EscapeControlCharacters(c.text), c.escaped) << c.escaped;
    }
}

// A named function so that the trace can find its own frame.
[[gnu::noinline]] void RaiseForTrace() {
    base::RaiseIllegalState("traced");
}

} // namespace

// This function sits outside the anonymous namespace, so its symbol has external linkage and the
// trace can name it; noinline keeps both functions as separate frames.
[[gnu::noinline]] void NamedRaiserForTraceTest() {
    RaiseForTrace();
}

namespace {

TEST_F(PoolTest, TracesStartAtTheRaisingCodeAndNameFunctions) {
    try {
        NamedRaiserForTraceTest();
        // Reaching this line means nothing was raised.
        FAIL();
    } catch (const base::NKIllegalState& e) {
        // Formatting the trace with %@ gives one CRLF-ended line per frame: the index padded to
        // four columns, the address, then symbol+offset and the module when they are known.
        ASSERT_NE(e.Trace(), nullptr);
        const std::string trace = Narrow(data::FormatString("%@", e.Trace()));
        // Frame 1 is the local raiser (no exported name), frame 2 the exported caller.
        EXPECT_TRUE(std::regex_search(trace, std::regex("^   1 0x[0-9a-f]+\r\n"))) << trace;
        EXPECT_TRUE(std::regex_search(
            trace, std::regex("\r\n   2 0x[0-9a-f]+ nkfoundation::NamedRaiserForTraceTest\\(\\)\\+"
                              "0x[0-9a-f]+ \\(.*nkfoundation_tests\\)\r\n")))
            << trace;
    }
}

} // namespace
} // namespace nkfoundation
