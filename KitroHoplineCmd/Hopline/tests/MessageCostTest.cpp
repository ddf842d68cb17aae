// What a received message costs in memory, against the length of its text.
#include "Hopline/Message.h"

#include "TestSupport.h"

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KITRO_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KITRO_SANITIZER_HEAP 1
#endif
#endif
#ifdef KITRO_SANITIZER_HEAP
// The sanitizer runtimes keep their own heap, and count it here.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace hoplinetest;

namespace {

using MessageCostTest = MessagingTest;

// Bytes the heap holds for the program now.
size_t liveHeapBytes() {
#ifdef KITRO_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// What parsing `text` into a new message leaves on the heap, the message included.
size_t parsedCost(const std::string& text, std::unique_ptr<Message>& message) {
    const size_t before = liveHeapBytes();
    message = std::make_unique<Message>();
    message->parse(text.c_str());
    return liveHeapBytes() - before;
}

std::string messageText(const std::string& headerLines, size_t bodyLength = 0) {
    return "@HL>Version:2.05\nTarget:host-1.0#main\nSender:peer-1.0#main\n" + headerLines +
           "Content-Length:" + std::to_string(bodyLength) + "\n\n" + std::string(bodyLength, 'b');
}

std::string lines(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line(i);
    }
    return text;
}

std::string hex(int value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Whatever its shape, a received message costs at most ten times its text beyond what the
// fields of an empty message cost, and so does a copy of it.
TEST_F(MessageCostTest, AMessageCostsASmallMultipleOfItsText) {
    std::unique_ptr<Message> empty;
    const size_t floor = parsedCost(messageText(""), empty);
    const struct {
        const char* shape;
        std::string text;
        int32_t headers;
    } shapes[] = {
        {"the largest block's header lines",
         messageText(lines(380000, [](int i) { return hex(i, "h%05x:v\n"); })), 380000},
        {"the shortest distinct lines",
         messageText(lines(65536, [](int i) { return hex(i, "%x:\n"); })), 65536},
        {"one name over and over", messageText(lines(100000, [](int) { return "same:v\n"; })), 1},
        {"long values",
         messageText(
             lines(16, [](int i) { return hex(i, "v%d:") + std::string(65536, 'x') + "\n"; })),
         16},
        {"long names",
         messageText(lines(64, [](int i) { return std::string(4096, 'n') + hex(i, "%d:v\n"); })),
         64},
        {"protected reserved names",
         messageText(lines(1000, [](int i) { return hex(i, "@HDR>Target%d:x\n"); })), 1000},
        {"a long body", messageText("A:1\n", 1 << 20), 1},
        {"a few headers", messageText("ECHO_REQUEST:STATUS\nQUEUESTAMP:1700000000\n"), 2},
    };
    for (const auto& shape : shapes) {
        std::unique_ptr<Message> message;
        const size_t cost = parsedCost(shape.text, message);
        EXPECT_EQ(shape.headers, message->headerCount()) << shape.shape;
        EXPECT_LE(cost, floor + 10 * shape.text.size())
            << shape.shape << ": " << cost << " bytes for " << shape.text.size();

        const size_t beforeCopy = liveHeapBytes();
        const Message copy(*message);
        EXPECT_LE(liveHeapBytes() - beforeCopy, floor + 10 * shape.text.size()) << shape.shape;
    }
}

// Many headers travel whole and in their order, however many there are.
TEST_F(MessageCostTest, ManyHeadersTravelWholeAndInOrder) {
    useSecurity(true, true);
    const std::string text = messageText(lines(100000, [](int i) { return hex(i, "h%x:v\n"); }));
    Message received;
    received.parse(text.c_str());
    SoString signedText;
    ASSERT_TRUE(received.toText(signedText));
    Message again;
    again.parse(signedText.data());
    EXPECT_STREQ("", again.digestState().data());
    EXPECT_EQ(100001, again.headerCount()); // with the Sender-ID line
    // The list's head is the header added last, so it is written first.
    const std::string written = signedText.data();
    EXPECT_LT(written.find("h1869f:v\n"), written.find("h0:v\n"));
}
