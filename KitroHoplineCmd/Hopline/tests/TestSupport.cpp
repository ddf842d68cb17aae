/*
 * Implements the recording fake services and the fixture that isolates each test. SetUp gives each
 * test a new temporary folder as XDG_CONFIG_HOME and sets the time zone to UTC, so clock times
 * print the same everywhere. It then plugs in the fake and releases the message globals so they
 * are rebuilt from it. TearDown undoes these steps in reverse.
 */
#include "TestSupport.h"

#include "Hopline/MessageGlobals.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>

namespace hoplinetest {

// Returns false without recording anything when mainEndpoint is off. onNotice runs before the
// notice is stored, so a hook sees only earlier notices.
bool FakeMessaging::sendThroughMainEndpoint(Message& message) {
    if (!mainEndpoint) {
        return false;
    }
    if (onNotice) {
        onNotice();
    }
    notices.push_back(std::string(message.target.data()) + "|" + message.sender.data() + "|" +
                      message.type.data() + "|" + std::to_string(message.serial));
    return true;
}

void FakeMessaging::forwardCopy(const Message& message, const char* command,
                                const SoString& queueName, const char* note) {
    forwards.push_back(std::string(command) + "|" + queueName.data() + "|" + note + "|" +
                       message.type.data() + "|" + std::to_string(message.serial));
}

void MessagingTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hopline-test-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    folder_ = pattern;
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    VoObjects::Hopline::plugServices(&services_);
    VoObjects::HoplineData::MessageGlobals::release();
}

void MessagingTest::TearDown() {
    VoObjects::HoplineData::MessageGlobals::release();
    VoObjects::Hopline::plugServices(nullptr);
    std::filesystem::remove_all(folder_);
}

void MessagingTest::useSecurity(bool authentication, bool digest) {
    services_.directory = true;
    services_.authentication = authentication;
    services_.digest = digest;
    // Releasing makes the next use of the globals read the new switches from the fake.
    VoObjects::HoplineData::MessageGlobals::release();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Because the loop runs while start <= size, a text ending in a line feed, or an empty text,
    // yields a final empty line.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace hoplinetest
