/*
 * Tests mailslots: a process opens a name inside a private run-time folder and receives, as whole
 * messages, what any process sends to that name with sendToMailslot. One opening at a time may
 * hold a name, across processes, until it closes or its process dies; each opening gets an
 * identity of its own, and a note kept with a name passes to the next holder. Files are named by
 * hex digests inside one subfolder that must not be a link. Further cases cover order, timeouts, a
 * full queue, oversize messages, descriptor inheritance and moving.
 */
#include "platform/Mailslot.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

using namespace std::chrono_literals;
using platform::isMailslotNameHeld;
using platform::Mailslot;
using platform::sendToMailslot;
using platform_test::ChildSignal;

namespace {

// Generous bound for messages that another process is about to send; a passing test never
// waits this long.
constexpr auto kPatience = 10s;

// Each test gets its own private temporary folder to serve as the run-time folder.
class MailslotTest : public ::testing::Test {
protected:
    platform_test::TemporaryFolder runtime_;
    const std::string& runtime() const { return runtime_.path(); }
};

TEST_F(MailslotTest, EachSendArrivesAsOneWholeMessageInOrder) {
    // The set spans an empty message, embedded zero bytes, 100 KiB and multi-line text, so
    // boundaries must hold whatever the content.
    const std::vector<std::string> messages = {
        "hello",
        "",
        std::string("with\0zero\0bytes", 15),
        std::string(100 * 1024, 'x'),
        "kitro-7.0#thread\nTYPE: ECHO\n\nbody",
    };
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "kitro-7.0#ping"));
    for (const std::string& message : messages) {
        // Every send happens before any receive, so the messages must queue and come out in
        // sending order.
        ASSERT_FALSE(sendToMailslot(runtime(), "kitro-7.0#ping", message));
    }
    for (const std::string& message : messages) {
        EXPECT_EQ(message.size(), slot.nextMessageSize());
        // The placeholder must be replaced by the message, not appended to.
        std::string received = "stale";
        ASSERT_FALSE(slot.receive(received));
        EXPECT_EQ(message, received);
    }
    EXPECT_FALSE(slot.nextMessageSize());
}

TEST_F(MailslotTest, TwoProcessesExchangeMessages) {
    ChildSignal ready;
    // The child opens its own name, signals readiness, waits for one request and replies; exit
    // codes 10 to 12 tell which step failed.
    const pid_t child = platform_test::startChild([&] {
        Mailslot own;
        if (own.open(runtime(), "target#thread")) {
            return 10;
        }
        ready.post();
        std::string request;
        if (own.receive(request, kPatience)) {
            return 11;
        }
        return sendToMailslot(runtime(), "caller#ping", "reply to " + request) ? 12 : 0;
    });
    Mailslot own;
    ASSERT_FALSE(own.open(runtime(), "caller#ping"));
    // Sending before the child holds its name would be refused with connection_refused, hence the
    // wait for its signal.
    ASSERT_EQ('1', ready.wait());
    ASSERT_FALSE(sendToMailslot(runtime(), "target#thread", "echo 42"));
    std::string reply;
    EXPECT_FALSE(own.receive(reply, kPatience));
    EXPECT_EQ("reply to echo 42", reply);
    EXPECT_EQ(0, platform_test::waitForChild(child));
}

TEST_F(MailslotTest, HeldNameRefusesASecondOwnerInThisAndAnotherProcess) {
    Mailslot first;
    ASSERT_FALSE(first.open(runtime(), "app#thread"));
    EXPECT_TRUE(isMailslotNameHeld(runtime(), "app#thread"));

    Mailslot second;
    // A second opening in the same process is refused and leaves that object closed.
    EXPECT_EQ(std::errc::address_in_use, second.open(runtime(), "app#thread"));
    EXPECT_FALSE(second.isOpen());
    const pid_t child = platform_test::startChild([&] {
        Mailslot other;
        // An attempt from another process is refused the same way.
        return other.open(runtime(), "app#thread") == std::errc::address_in_use ? 0 : 1;
    });
    EXPECT_EQ(0, platform_test::waitForChild(child));

    // The refused attempts leave the holder working.
    ASSERT_FALSE(sendToMailslot(runtime(), "app#thread", "still here"));
    std::string message;
    EXPECT_FALSE(first.receive(message));
    EXPECT_EQ("still here", message);

    first.close();
    EXPECT_FALSE(isMailslotNameHeld(runtime(), "app#thread"));
    // Once the holder closes, the object refused earlier can open the name.
    EXPECT_FALSE(second.open(runtime(), "app#thread"));
}

TEST_F(MailslotTest, SendingToANameNobodyHoldsFails) {
    EXPECT_EQ(std::errc::connection_refused, sendToMailslot(runtime(), "never#held", "x"));
    {
        Mailslot slot;
        ASSERT_FALSE(slot.open(runtime(), "closed#again"));
    }
    // After the holder's scope ends, the name refuses sends again.
    EXPECT_EQ(std::errc::connection_refused, sendToMailslot(runtime(), "closed#again", "x"));
    EXPECT_FALSE(isMailslotNameHeld(runtime(), "never#held"));
}

TEST_F(MailslotTest, DeadOwnersNameCanBeTakenAgain) {
    ChildSignal ready;
    const pid_t child = platform_test::startChild([&] {
        Mailslot own;
        if (own.open(runtime(), "crashing#thread")) {
            return 1;
        }
        ready.post();
        ::pause();
        return 0;
    });
    ASSERT_EQ('1', ready.wait());
    Mailslot slot;
    EXPECT_EQ(std::errc::address_in_use, slot.open(runtime(), "crashing#thread"));
    // The identity is taken while the child holds the name, to compare with the next holder's.
    const auto dead = platform::mailslotIdentity(runtime(), "crashing#thread");
    ASSERT_TRUE(dead.has_value());

    ::kill(child, SIGKILL);
    platform_test::waitForChild(child);
    // The dead owner left its socket file behind; nobody reads it.
    EXPECT_EQ(std::errc::connection_refused, sendToMailslot(runtime(), "crashing#thread", "x"));
    EXPECT_FALSE(isMailslotNameHeld(runtime(), "crashing#thread"));
    // With its owner dead the name counts as not held and has no identity.
    EXPECT_FALSE(platform::mailslotIdentity(runtime(), "crashing#thread").has_value());

    ASSERT_FALSE(slot.open(runtime(), "crashing#thread"));
    // The name's new holder is told apart from the dead one.
    EXPECT_NE(dead, platform::mailslotIdentity(runtime(), "crashing#thread"));
    ASSERT_FALSE(sendToMailslot(runtime(), "crashing#thread", "after restart"));
    std::string message;
    EXPECT_FALSE(slot.receive(message));
    EXPECT_EQ("after restart", message);
}

TEST_F(MailslotTest, EachOpeningOfANameHasAnIdentityOfItsOwn) {
    std::vector<platform::MailslotIdentity> seen;
    for (int opening = 0; opening < 3; ++opening) {
        Mailslot slot;
        ASSERT_FALSE(slot.open(runtime(), "restarting#thread"));
        const auto identity = platform::mailslotIdentity(runtime(), "restarting#thread");
        ASSERT_TRUE(identity.has_value());
        // Asked again while the same opening holds the name: the same identity.
        EXPECT_EQ(identity, platform::mailslotIdentity(runtime(), "restarting#thread"));
        // Three successive openings of one name must each yield a fresh identity.
        for (const platform::MailslotIdentity& earlier : seen) {
            EXPECT_NE(earlier, *identity) << opening;
        }
        seen.push_back(*identity);
    }
    // After the last slot is destroyed the name has no identity, like a name never held.
    EXPECT_FALSE(platform::mailslotIdentity(runtime(), "restarting#thread").has_value());
    EXPECT_FALSE(platform::mailslotIdentity(runtime(), "never#held").has_value());
}

TEST_F(MailslotTest, ReceiveWithoutMessageTimesOutAndLeavesTheTextAlone) {
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "quiet"));
    std::string message = "untouched";
    // receive without a timeout argument still times out when nothing arrives.
    EXPECT_EQ(std::errc::timed_out, slot.receive(message));
    EXPECT_EQ(std::errc::timed_out, slot.receive(message, 30ms));
    EXPECT_EQ("untouched", message);
    EXPECT_FALSE(slot.nextMessageSize(10ms));

    Mailslot closed;
    // An object never opened reports a bad descriptor and no pending size.
    EXPECT_EQ(std::errc::bad_file_descriptor, closed.receive(message));
    EXPECT_FALSE(closed.nextMessageSize());
}

TEST_F(MailslotTest, FullQueueMakesSendWaitThenFailAndFreesUpWhenRead) {
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "busy"));
    int sent = 0;
    std::error_code error;
    // Sends without reading until one times out; the bound of 10000 keeps the loop finite if the
    // queue never fills.
    while (sent < 10000 && !(error = sendToMailslot(runtime(), "busy", std::to_string(sent)))) {
        ++sent;
    }
    ASSERT_EQ(std::errc::timed_out, error);
    // A shorter 20 ms timeout on the full queue fails the same way.
    EXPECT_EQ(std::errc::timed_out, sendToMailslot(runtime(), "busy", "late", 20ms));

    std::string message;
    ASSERT_FALSE(slot.receive(message));
    // The oldest message, number 0, comes out first, and taking it makes room for one more send.
    EXPECT_EQ("0", message);
    EXPECT_FALSE(sendToMailslot(runtime(), "busy", "fits again"));
}

TEST_F(MailslotTest, TooLargeMessageFailsWhole) {
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "small"));
    // A datagram may fill the sender's buffer, which goes up to twice the system's cap.
    std::ifstream capFile("/proc/sys/net/core/wmem_max");
    size_t cap = 0;
    ASSERT_TRUE(capFile >> cap);
    EXPECT_EQ(std::errc::message_size,
              sendToMailslot(runtime(), "small", std::string(2 * cap + 1, 'x')));
    EXPECT_FALSE(slot.nextMessageSize());
}

TEST_F(MailslotTest, FileNamesAreDigestsWhateverTheName) {
    // Names with slashes, dots, no characters or 5000 characters all work, because the file names
    // come from a digest of the name.
    const std::vector<std::string> names = {"../escape", "a/b/c", "/absolute",
                                            "",          "..",    std::string(5000, 'n')};
    std::vector<Mailslot> slots(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_FALSE(slots[i].open(runtime(), names[i])) << i;
        ASSERT_FALSE(sendToMailslot(runtime(), names[i], names[i])) << i;
    }
    // Each name yields a .socket and a .lock file named by 64 lowercase hex characters.
    const std::regex digestFile("[0-9a-f]{64}\\.(socket|lock)");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(runtime())) {
        // Only the mailslot subfolder appears directly in the run-time folder, so no name escapes
        // it.
        EXPECT_EQ("orvex-mailslots", entry.path().filename());
    }
    for (const auto& entry : std::filesystem::directory_iterator(runtime() + "/orvex-mailslots")) {
        EXPECT_TRUE(std::regex_match(entry.path().filename().string(), digestFile)) << entry.path();
        ++files;
    }
    // Two files per name: six names give twelve files.
    EXPECT_EQ(2 * names.size(), files);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string message;
        EXPECT_FALSE(slots[i].receive(message));
        EXPECT_EQ(names[i], message);
    }
}

TEST_F(MailslotTest, RuntimeFolderMustBePrivate) {
    Mailslot slot;
    // An empty run-time path and a folder others can read are both refused, for opening and for
    // sending.
    EXPECT_EQ(std::errc::permission_denied, slot.open("", "x"));
    platform_test::TemporaryFolder shared(0755);
    EXPECT_EQ(std::errc::permission_denied, slot.open(shared.path(), "x"));
    EXPECT_EQ(std::errc::permission_denied, sendToMailslot(shared.path(), "x", "m"));

    // A link in place of the mailslot folder is refused, not followed.
    platform_test::TemporaryFolder elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), runtime() + "/orvex-mailslots");
    // open reports an error when the mailslot subfolder is a link to another folder.
    EXPECT_TRUE(slot.open(runtime(), "x"));
    EXPECT_FALSE(slot.isOpen());
}

TEST_F(MailslotTest, DescriptorsAreNotInheritedAndOpeningTwiceIsRefused) {
    const std::set<int> before = platform_test::openDescriptors();
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "own"));
    // An open slot refuses a second open with already_connected, even under another name.
    EXPECT_EQ(std::errc::already_connected, slot.open(runtime(), "other"));
    EXPECT_TRUE(platform_test::inheritableDescriptorsSince(before).empty());

    Mailslot moved = std::move(slot);
    // The moved-from slot is closed, and the moved-to slot keeps the name and its queue.
    EXPECT_FALSE(slot.isOpen());
    ASSERT_FALSE(sendToMailslot(runtime(), "own", "to the new owner"));
    std::string message;
    EXPECT_FALSE(moved.receive(message));
    EXPECT_EQ("to the new owner", message);
    moved.close();
    // A second close does nothing, and each descriptor opened here is gone afterwards.
    moved.close();
    EXPECT_EQ(before, platform_test::openDescriptors());
}

} // namespace

namespace {

TEST_F(MailslotTest, ANoteKeptWithANamePassesToItsNextHolder) {
    {
        Mailslot first;
        ASSERT_FALSE(first.open(runtime(), "app#ping"));
        EXPECT_EQ("", first.note());
        // A later keepNote replaces the earlier note as a whole.
        ASSERT_FALSE(first.keepNote("N peer#thread\n"));
        ASSERT_FALSE(first.keepNote("N peer#thread\nP other#thread\n"));
        // Another name keeps its own note.
        Mailslot other;
        ASSERT_FALSE(other.open(runtime(), "app_1#ping"));
        // Notes belong to one name: a similar name starts with none.
        EXPECT_EQ("", other.note());
    }
    // Also when the holder dies without a word.
    ChildSignal ready;
    const pid_t child = platform_test::startChild([&] {
        Mailslot own;
        // The child must find the note left by the closed holder, then replace it before it is
        // killed.
        if (own.open(runtime(), "app#ping") || own.note() != "N peer#thread\nP other#thread\n" ||
            own.keepNote("N late#thread\n")) {
            return 1;
        }
        ready.post();
        ::pause();
        return 0;
    });
    ASSERT_EQ('1', ready.wait());
    ::kill(child, SIGKILL);
    platform_test::waitForChild(child);
    Mailslot next;
    ASSERT_FALSE(next.open(runtime(), "app#ping"));
    // The killed holder's replacement note is what the next holder reads.
    EXPECT_EQ("N late#thread\n", next.note());
    // An empty note removes it; removing what is not there is no error.
    ASSERT_FALSE(next.keepNote(""));
    ASSERT_FALSE(next.keepNote(""));
    next.close();
    ASSERT_FALSE(next.open(runtime(), "app#ping"));
    EXPECT_EQ("", next.note());
    // keepNote on a slot that is not open fails with a bad descriptor.
    EXPECT_EQ(std::errc::bad_file_descriptor, Mailslot().keepNote("x"));
}

TEST_F(MailslotTest, ALinkInPlaceOfANoteIsNeitherReadNorFollowed) {
    Mailslot slot;
    ASSERT_FALSE(slot.open(runtime(), "app#ping"));
    ASSERT_FALSE(slot.keepNote("N peer#thread\n"));
    // The note is the one file of the folder whose name ends ".note".
    const std::filesystem::path folder = std::filesystem::path(runtime()) / "orvex-mailslots";
    std::filesystem::path note;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".note") {
            note = entry.path();
        }
    }
    ASSERT_FALSE(note.empty());
    const std::filesystem::path elsewhere = std::filesystem::path(runtime()) / "elsewhere";
    // The planted file holds text that must never show up as the note.
    std::ofstream(elsewhere) << "N planted#thread\n";
    std::filesystem::remove(note);
    std::filesystem::create_symlink(elsewhere, note);
    // The link is not followed, so the note reads as empty.
    EXPECT_EQ("", slot.note());
    ASSERT_FALSE(slot.keepNote("N mine#thread\n"));
    // The link itself was replaced; its target is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(note));
    EXPECT_EQ("N mine#thread\n", slot.note());
    std::ifstream planted(elsewhere);
    std::string text((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
    EXPECT_EQ("N planted#thread\n", text);

    // Whatever lies where the note is written aside, a link, a FIFO nobody reads or a folder,
    // the write fails at once and the note stays as it was.
    const std::filesystem::path aside = note.string() + ".new";
    std::filesystem::create_symlink(elsewhere, aside);
    // Each obstacle is removed before the next is planted, so each failure comes from one kind of
    // obstacle alone.
    EXPECT_TRUE(slot.keepNote("N linked#thread\n"));
    std::filesystem::remove(aside);
    ASSERT_EQ(0, ::mkfifo(aside.c_str(), 0600));
    EXPECT_TRUE(slot.keepNote("N fifo#thread\n"));
    std::filesystem::remove(aside);
    std::filesystem::create_directory(aside);
    EXPECT_TRUE(slot.keepNote("N folder#thread\n"));
    std::filesystem::remove(aside);
    // None of the three failed writes disturbed the note written before them.
    EXPECT_EQ("N mine#thread\n", slot.note());
}

} // namespace
