/*
 * Exercises LogTargetDefault writing real files in private folders, on a clock the tests move by
 * hand through testNow. It covers byte order marks for UTF-8 and UTF-16LE, and setting aside a
 * file of the wrong encoding. It also covers per-level size limits and when they are checked,
 * dated rotation names, and clean-up of old rotations. Lines cut short by a file-size limit or a
 * killed writer are tested, as are the lock in the run-time folder and header lines after
 * rotation. Several tests fork with vell_test::runInChild, so file-size limits, ignored signals
 * and once-per-process notices affect only the child.
 */
#include "TestSupport.h"

#include "vell/Levels.h"
#include "vell/LogTargetDefault.h"
#include "vell/TextEncoding.h"

#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using vell_test::fileNames;
using vell_test::logLines;
using vell_test::readFile;
using vell_test::writeFile;

// The clock the targets of these tests read.
system_clock::time_point testNow;
system_clock::time_point fixedNow() {
    return testNow;
}
// timegm reads the fields as UTC, so expected names and stamps do not depend on the machine's time
// zone. Month and year are shifted to std::tm's 0-based month and years since 1900.
system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return system_clock::from_time_t(::timegm(&parts));
}

class LogFileTargetTest : public vell_test::PrivateFoldersTest {
protected:
    void SetUp() override {
        PrivateFoldersTest::SetUp();
        // Reset for each test, since tests move testNow forward or set their own start.
        testNow = utc(2024, 3, 7, 14, 5, 9);
        logPath_ = logFolder_ + "/KTCL.log";
    }
    // A target for KTCL.log in the log folder, on the test clock, not yet open.
    std::unique_ptr<vell::LogTargetDefault> makeTarget(int encoding, int level = 40) {
        auto target = std::make_unique<vell::LogTargetDefault>("KitroCoreLib");
        // The clock is set before setFile because setFile already names a set-aside file from the
        // clock's time.
        target->setClock(&fixedNow);
        target->setEncoding(encoding);
        EXPECT_TRUE(target->setFile(L"KTCL.log", wideFolder().c_str()));
        target->setLevel(level);
        return target;
    }
    std::wstring wideFolder() const { return std::wstring(logFolder_.begin(), logFolder_.end()); }
    void write(vell::LogTargetDefault& target, const char* message, int level = 50) {
        // Level 50 is ERROR, above the usual target level of 40, so each call writes one line.
        target.writeNarrow(level, {}, nullptr, nullptr, message, nullptr, 0, true);
    }
    static std::uintmax_t sizeOf(const std::string& path) { return fs::file_size(path); }

    std::string logPath_;
};

TEST_F(LogFileTargetTest, Utf8FileStartsWithItsMarkAndExistingFilesAreAppendedUnchanged) {
    auto target = makeTarget(vell::kEncodingUtf8);
    EXPECT_EQ("\xEF\xBB\xBF", readFile(logPath_)) << "setFile creates the file at once";
    ASSERT_TRUE(target->open());
    write(*target, "first");
    const std::string content = readFile(logPath_);
    // The line begins right after the three-byte UTF-8 mark, with the test clock's time and 000
    // ms.
    EXPECT_EQ(0u, content.find("\xEF\xBB\xBF"
                               "03/07/24 14:05:09:000 | [ERROR] | "));
    EXPECT_EQ("first\r\n", content.substr(content.size() - 7));

    // Existing files, with or without the mark, are appended to as they stand: no mark is added or
    // doubled, and the old line stays first.
    for (const std::string& existing :
         {std::string("no mark\r\n"), std::string("\xEF\xBB\xBFmark\r\n")}) {
        writeFile(logPath_, existing);
        auto other = makeTarget(vell::kEncodingUtf8);
        ASSERT_TRUE(other->open());
        write(*other, "added");
        const std::string appended = readFile(logPath_);
        EXPECT_EQ(existing, appended.substr(0, existing.size()));
        EXPECT_EQ(2u, logLines(logPath_).size());
    }
}

TEST_F(LogFileTargetTest, Utf16FileSetsAsideAFileWithoutUtf16Mark) {
    writeFile(logPath_, "old narrow text\r\n");
    auto target = makeTarget(vell::kEncodingUtf16Le);
    // The dated name is the stem, then year-month-day without padding, then zero-padded
    // hour-minute-second.
    const std::string setAside = logFolder_ + "/KTCL 2024-3-7 14-05-09.log";
    EXPECT_EQ(setAside, target->setAsideName());
    EXPECT_EQ("old narrow text\r\n", readFile(setAside));
    ASSERT_TRUE(target->open());
    write(*target, "wide");
    const std::string content = readFile(logPath_);
    // The new file starts with the UTF-16LE mark FF FE, then the first digits of the time stamp at
    // two bytes each.
    EXPECT_EQ(std::string("\xFF\xFE"
                          "0\0003\0",
                          6),
              content.substr(0, 6));
    EXPECT_EQ(std::string("w\0i\0d\0e\0\r\0\n\0", 12), content.substr(content.size() - 12));

    // When the dated name is taken the old file stays and is appended to.
    target->close();
    writeFile(logPath_, "again narrow\r\n");
    auto second = makeTarget(vell::kEncodingUtf16Le);
    // An empty setAsideName means nothing was moved.
    EXPECT_EQ("", second->setAsideName());
    EXPECT_EQ(0u, readFile(logPath_).find("again narrow\r\n"));
}

TEST_F(LogFileTargetTest, LimitsDependOnTheLevel) {
    const vell::RotationPolicy policy;
    // 52428800 is 50 x 1048576 for trace and 20971520 is 20 MiB for debug. Every other level, 15
    // included, gets 10 MiB.
    EXPECT_EQ(52428800u, policy.limitFor(10));
    EXPECT_EQ(20971520u, policy.limitFor(20));
    for (int level : {30, 40, 50, 15}) {
        EXPECT_EQ(10485760u, policy.limitFor(level)) << level;
    }
}

TEST_F(LogFileTargetTest, FileIsRotatedFromExactlyTheLimit) {
    for (const std::uintmax_t size : {10485759u, 10485760u}) {
        auto target = makeTarget(vell::kEncodingUtf8);
        fs::resize_file(logPath_, size);
        ASSERT_TRUE(target->open()); // open makes the first size check
        const std::string rotated = logFolder_ + "/KTCL 2024-3-7 14-05-09.log";
        // One byte below the limit nothing rotates. At exactly 10485760 bytes the file is copied
        // to the dated name and the live file is truncated to zero.
        if (size < 10485760u) {
            EXPECT_FALSE(fs::exists(rotated));
            EXPECT_EQ(size, sizeOf(logPath_));
        } else {
            EXPECT_EQ(size, sizeOf(rotated));
            EXPECT_EQ(0u, sizeOf(logPath_)) << "emptied, without a new mark";
            write(*target, "after rotation");
            EXPECT_EQ(1u, logLines(logPath_).size());
        }
        target.reset();
        fs::remove(logPath_);
    }
}

TEST_F(LogFileTargetTest, SizeIsCheckedOncePerIntervalOfLogTime) {
    auto target = makeTarget(vell::kEncodingUtf8);
    vell::RotationPolicy policy;
    policy.limitOtherwise = 100;
    target->setRotationPolicy(policy);
    ASSERT_TRUE(target->open());
    for (int i = 0; i < 5; ++i) {
        write(*target, "a line long enough to pass the limit soon");
    }
    testNow += seconds(900);
    write(*target, "the latest line before this one is still old: no check");
    EXPECT_EQ(1u, fileNames(logFolder_).size());
    // The interval is counted to the time of the line written before. So only this second line at
    // the new time triggers the check, which rotates before writing, leaving just this line in the
    // live file.
    write(*target, "now 900 seconds of log time have passed");
    EXPECT_EQ(2u, fileNames(logFolder_).size());
    EXPECT_EQ(1u, logLines(logPath_).size());
}

TEST_F(LogFileTargetTest, RotationNeverWritesIntoAnExistingDatedFile) {
    writeFile(logFolder_ + "/KTCL 2024-3-7 14-05-09.log", "earlier rotation");
    writeFile(logFolder_ + "/KTCL 2024-3-7 14-05-09 (2).log", "earlier rotation 2");
    // The keeplogs marker keeps clean-up from deleting any of the dated files set up here.
    writeFile(logFolder_ + "/zelk.trace", "keeplogs");
    auto target = makeTarget(vell::kEncodingUtf8);
    vell::RotationPolicy policy;
    policy.limitOtherwise = 1;
    target->setRotationPolicy(policy);
    ASSERT_TRUE(target->open());
    EXPECT_EQ("earlier rotation", readFile(logFolder_ + "/KTCL 2024-3-7 14-05-09.log"));
    EXPECT_EQ("earlier rotation 2", readFile(logFolder_ + "/KTCL 2024-3-7 14-05-09 (2).log"));
    // The 1-byte limit is passed by the mark alone, so open rotates into the first free suffix,
    // (3), which holds only the mark.
    EXPECT_EQ("\xEF\xBB\xBF", readFile(logFolder_ + "/KTCL 2024-3-7 14-05-09 (3).log"));
}

TEST_F(LogFileTargetTest, FailedCopyLeavesTheLiveLogWhole) {
    auto target = makeTarget(vell::kEncodingUtf8);
    const std::string lines(4000, 'x');
    writeFile(logPath_, lines);
    target.reset();
    // In a child whose files may not grow past 1000 bytes the copy fails half way.
    const int result = vell_test::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored above, so a write past 1000 bytes fails with an error instead of
        // killing the child, and the 4000-byte copy stops part-way.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto child = makeTarget(vell::kEncodingUtf8);
        vell::RotationPolicy policy;
        policy.limitOtherwise = 100;
        child->setRotationPolicy(policy);
        return child->open() ? 0 : 1;
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(lines, readFile(logPath_));
    // open still succeeds, the live log keeps all 4000 bytes, and no partial dated copy is left.
    EXPECT_EQ(std::vector<std::string>{"KTCL.log"}, fileNames(logFolder_));
}

TEST_F(LogFileTargetTest, ALineThatCannotBeWrittenWholeIsTakenBack) {
    for (const int encoding : {vell::kEncodingUtf8, vell::kEncodingUtf16Le}) {
        fs::remove(logPath_);
        auto target = makeTarget(encoding);
        ASSERT_TRUE(target->open());
        write(*target, "before");
        const std::string before = readFile(logPath_);
        // In a child whose files may grow by only a few bytes the next line is cut short.
        const int result = vell_test::runInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Ten more bytes are allowed, fewer than the next line needs, so its write stops
            // part-way.
            const rlim_t size = before.size() + 10;
            const rlimit limit{size, size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            write(*target, "a line much longer than the ten bytes that still fit");
            return 0;
        });
        EXPECT_EQ(0, result);
        // The file is back to exactly its content before the cut line.
        EXPECT_EQ(before, readFile(logPath_)) << encoding;
        write(*target, "after");
        const std::string after = readFile(logPath_);
        EXPECT_EQ(before, after.substr(0, before.size())) << encoding;
        // The next line still ends with CR LF: 7 bytes of "after\r\n" in UTF-8, or the 4-byte wide
        // line end in UTF-16LE.
        EXPECT_EQ(encoding == vell::kEncodingUtf8 ? "after\r\n" : std::string("\r\0\n\0", 4),
                  after.substr(after.size() - (encoding == vell::kEncodingUtf8 ? 7 : 4)));
    }
}

// A writer of another process that takes the file's lock, appends `bytes` and is killed while it
// still holds the lock, as if it died half-way through a line.
void killedWhileWriting(const std::string& path, const std::string& bytes) {
    // The writer runs in a process holding the lock named for KTCL.log. SIGKILL ends it with no
    // chance to finish its line.
    const pid_t writer = vell_test::startLockHolder("KTCL.log", [&] {
        const int file = ::open(path.c_str(), O_WRONLY | O_APPEND);
        return file >= 0 &&
               ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    });
    ASSERT_GT(writer, 0);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

TEST_F(LogFileTargetTest, ALineTornByAKilledWriterIsEndedBeforeTheNextLine) {
    const std::string wideEnd("\r\0\n\0", 4);
    struct Case {
        const char* name;
        int encoding;
        std::string torn;   // what the killed writer appended
        std::string mended; // what stands of it before the next line
    };
    // A partial UTF-8 line gets an end added, even one ending in a lone CR, which gains a full CR
    // LF. In UTF-16LE an odd trailing byte is dropped before the wide end is added. Text already
    // ending in CR LF is left as is.
    const std::vector<Case> cases = {
        {"UTF-8 half line", vell::kEncodingUtf8, "03/07/24 14:05:09:042 | [ERROR] | ha",
         "03/07/24 14:05:09:042 | [ERROR] | ha\r\n"},
        {"UTF-8 line end cut after CR", vell::kEncodingUtf8, "half\r", "half\r\r\n"},
        {"UTF-8 whole line", vell::kEncodingUtf8, "whole\r\n", "whole\r\n"},
        {"UTF-16 half character", vell::kEncodingUtf16Le, std::string("h\0a\0l", 5),
         std::string("h\0a\0", 4) + wideEnd},
        {"UTF-16 whole characters", vell::kEncodingUtf16Le, std::string("h\0a\0", 4),
         std::string("h\0a\0", 4) + wideEnd},
        {"UTF-16 whole line", vell::kEncodingUtf16Le, std::string("h\0", 2) + wideEnd,
         std::string("h\0", 2) + wideEnd},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove(logPath_);
        auto target = makeTarget(testCase.encoding);
        ASSERT_TRUE(target->open());
        write(*target, "before");
        const std::string before = readFile(logPath_);
        killedWhileWriting(logPath_, testCase.torn);
        write(*target, "after");
        const std::string after = readFile(logPath_);
        ASSERT_GE(after.size(), before.size() + testCase.mended.size());
        EXPECT_EQ(before + testCase.mended,
                  after.substr(0, before.size() + testCase.mended.size()));
        // The next line is whole and stands on its own.
        const std::string next = after.substr(before.size() + testCase.mended.size());
        const std::string time = testCase.encoding == vell::kEncodingUtf8
                                     ? "03/07/24 "
                                     : vell::wideToUtf16Le(L"03/07/24 ");
        // The next line starts with the date in the file's encoding, so it does not run on from
        // the torn bytes.
        EXPECT_EQ(time, next.substr(0, time.size()));
    }
}

TEST_F(LogFileTargetTest, CleanUpKeepsTheNewestTwoOfTodayAndYesterdayAcrossAMonthEnd) {
    testNow = utc(2024, 3, 1, 10, 0, 0);
    // Today is the first of a month, so yesterday falls in the month before. Only dated .log names
    // with a two-digit hour from these two days may stay, and of those just the newest two. Names
    // of any other form are never touched.
    const std::vector<std::string> kept = {"KTCL 2024-3-1 09-00-00 (2).log",
                                           "KTCL 2024-3-1 09-00-00.log",
                                           "KTCL notes.log",
                                           "KTCL.log",
                                           "KTCL.log.bak",
                                           "ktcl-old.log",
                                           "KTCL 2024-2-29 23-00-00.txt",
                                           "KTCL 2024-2-29 1-00-00.log"};
    const std::vector<std::string> deleted = {
        "KTCL 2024-2-29 23-00-00.log", "KTCL 2024-3-1 08-00-00.log", "KTCL 2024-2-28 10-00-00.log",
        "KTCL 2023-3-1 10-00-00.log"};
    for (const auto& names : {kept, deleted}) {
        for (const std::string& name : names) {
            writeFile(logFolder_ + "/" + name, "x");
        }
    }
    auto target = makeTarget(vell::kEncodingUtf8);
    target->cleanOldFiles();
    auto expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, fileNames(logFolder_));
}

TEST_F(LogFileTargetTest, CleanUpOrdersByDateNotByText) {
    testNow = utc(2024, 3, 10, 0, 30, 0);
    // As text, 3-9 sorts after 3-10. By date the 3-9 file is oldest, and it goes together with the
    // earliest 3-10 one.
    for (const char* name : {"KTCL 2024-3-9 23-59-59.log", "KTCL 2024-3-10 00-00-01.log",
                             "KTCL 2024-3-10 00-00-02.log", "KTCL 2024-3-10 00-00-03.log"}) {
        writeFile(logFolder_ + "/" + name, "x");
    }
    auto target = makeTarget(vell::kEncodingUtf8);
    target->cleanOldFiles();
    EXPECT_EQ((std::vector<std::string>{"KTCL 2024-3-10 00-00-02.log",
                                        "KTCL 2024-3-10 00-00-03.log", "KTCL.log"}),
              fileNames(logFolder_));
}

TEST_F(LogFileTargetTest, KeepMarkerStopsCleanUpOnlyWithTheExactWord) {
    // The marker counts when its content is keeplogs, alone or followed by a NUL and anything
    // after it. A trailing CR LF or another letter case does not count.
    const std::pair<std::string, bool> cases[] = {{"keeplogs", true},
                                                  {std::string("keeplogs\0junk", 13), true},
                                                  {"keeplogs\r\n", false},
                                                  {"KEEPLOGS", false}};
    for (const auto& [content, keeps] : cases) {
        fs::remove_all(logFolder_);
        fs::create_directories(logFolder_);
        writeFile(logFolder_ + "/zelk.trace", content);
        writeFile(logFolder_ + "/KTCL 2024-3-1 10-00-00.log", "three days before");
        auto target = makeTarget(vell::kEncodingUtf8);
        vell::RotationPolicy policy;
        // A limit of 1 makes open rotate, and that rotation runs clean-up. The older dated file is
        // kept only with the marker, while the new rotation exists either way.
        policy.limitOtherwise = 1;
        target->setRotationPolicy(policy);
        ASSERT_TRUE(target->open());
        EXPECT_EQ(keeps, fs::exists(logFolder_ + "/KTCL 2024-3-1 10-00-00.log")) << content;
        EXPECT_TRUE(fs::exists(logFolder_ + "/KTCL 2024-3-7 14-05-09.log")) << content;
    }
}

TEST_F(LogFileTargetTest, FileNameWithAPathIsRefused) {
    // Any slash or backslash, and the names . and .., make setFile fail. open then fails too, and
    // nothing is created.
    for (const wchar_t* name : {L"sub\\KTCL.log", L"sub/KTCL.log", L"..", L"."}) {
        vell::LogTargetDefault target("KitroCoreLib");
        EXPECT_FALSE(target.setFile(name, wideFolder().c_str()));
        EXPECT_FALSE(target.open());
    }
    EXPECT_TRUE(fileNames(logFolder_).empty());
}

TEST_F(LogFileTargetTest, WithoutFolderTheFileGoesToTheTemporaryFolder) {
    vell::LogTargetDefault target("KitroCoreLib");
    ASSERT_TRUE(target.setFile(nullptr, nullptr));
    // With neither name nor folder the target uses VELL.log in a fixed subfolder of the temporary
    // folder, which setFile creates.
    EXPECT_EQ(temporary_ + "/Cirrova/JURN/VELL.log", target.path());
    EXPECT_TRUE(fs::is_regular_file(target.path()));
}

TEST_F(LogFileTargetTest, UnusableLockStopsWritingAndSaysSoOnce) {
    const std::string run = root_ + "/run";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string notice;
    };
    // The notice names the run-time folder where the lock file lives, then the reason.
    const std::string notWritten = "The log is not written: the run-time folder \"" + run + "\" ";
    std::vector<Case> cases = {
        {"open to others", [&] { fs::permissions(run, fs::perms::all); },
         notWritten + "is not a private folder of this user (mode 0700).\n"},
        {"lock file taken by a folder",
         [&] { fs::create_directory(run + "/" + platform::NamedMutex::lockFileName("KTCL.log")); },
         notWritten + "cannot be written (Is a directory).\n"},
    };
    if (::geteuid() != 0) { // root writes whatever the mode says
        cases.push_back(
            {"private but read-only",
             [&] { fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec); },
             notWritten + "cannot be written (Permission denied).\n"});
    }
    const std::string errors = root_ + "/stderr";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(run);
        fs::remove(logPath_);
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        testCase.spoil();
        // In a child, so that the once-per-process notice is seen whatever ran before.
        const int result = vell_test::runInChild([&] {
            // stderr goes to a file so the notice can be compared byte for byte. The two targets
            // show that it is printed only once.
            const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(errorFile, STDERR_FILENO);
            auto target = makeTarget(vell::kEncodingUtf8);
            auto second = makeTarget(vell::kEncodingUtf8);
            const bool opened = target->open() && second->open();
            write(*target, "dropped");
            write(*second, "dropped");
            // open still succeeds with an unusable lock, but lines are then dropped, so the log
            // stays empty.
            return opened && !target->isLockUsable() ? 0 : 1;
        });
        // Restore the mode so the parent can read and remove the folder in the next round.
        fs::permissions(run, fs::perms::owner_all);
        EXPECT_EQ(0, result);
        EXPECT_TRUE(logLines(logPath_).empty());
        EXPECT_EQ(testCase.notice, readFile(errors));
    }
}

TEST_F(LogFileTargetTest, HeaderLinesOpenTheFileAfterARotation) {
    // Header lines are written at level 30, so only a target at 30 or below shows them.
    auto target = makeTarget(vell::kEncodingUtf8, 30);
    ASSERT_TRUE(target->open());
    vell::LogHeader header;
    header.valid = true;
    header.leading = L"== start ==";
    // Entries come out ordered by key, a before b, not in the order given.
    header.entries = {{L"b: ", L"2"}, {L"a: ", L"1"}};
    target->writeHeader(30, {}, &header, true);
    vell::RotationPolicy policy;
    policy.limitOtherwise = 1;
    // Limit 1 with interval 0 makes the next write rotate at once. The new file then opens with
    // the header lines before "after".
    policy.checkIntervalSeconds = 0;
    target->setRotationPolicy(policy);
    write(*target, "after");
    const auto lines = logLines(logPath_);
    ASSERT_EQ(4u, lines.size());
    for (const auto& [index, ending] : std::vector<std::pair<int, std::string>>{
             {0, "== start =="}, {1, "a: 1"}, {2, "b: 2"}, {3, "after"}}) {
        EXPECT_EQ(ending, lines[index].substr(lines[index].size() - ending.size()));
    }
}

} // namespace
