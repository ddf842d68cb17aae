/*
 * Exercises the message type through its public fields and methods: defaults, the writeText and
 * toText writers, the parser, digest checks, expiry, header bookkeeping and diagnostics records.
 * Each test runs on the MessagingTest fixture, whose fake services and useSecurity switches decide
 * whether the writer adds the Sender-ID line and the MD5 line and whether the parser checks that
 * line. Many cases write a text with one Message and parse it into another, so both directions are
 * checked. The written helper blanks the time stamp, so a whole text can be compared literally.
 */
#include "Hopline/Message.h"

#include "TestSupport.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace hoplinetest;
namespace hl = VoObjects::Hopline;

namespace {

// Adds helpers that build an addressed message and turn a message into text that can be compared.
class MessageTest : public MessagingTest {
protected:
    // The wire text with its time stamp value replaced by "T", after checking that it is now.
    std::string written(const Message& message, bool signed_ = false) {
        SoString text;
        const int64_t before = hl::nowSeconds();
        // signed_ picks toText, which may put a digest line first, over writeText. The stamp is
        // checked against clock samples taken before and after, so the check still holds if a
        // second ticks over while writing.
        EXPECT_TRUE(signed_ ? message.toText(text) : message.writeText(text));
        const int64_t after = hl::nowSeconds();
        std::string out = text.data();
        const size_t at = out.find("Timestamp: ");
        if (at == std::string::npos) {
            return out;
        }
        // 11 is the length of "Timestamp: ", so valueStart is the first digit. If no line feed
        // follows, valueEnd is npos and substr takes the rest of the text.
        const size_t valueStart = at + 11;
        const size_t valueEnd = out.find('\n', valueStart);
        const int64_t stamp = std::atoll(out.substr(valueStart, valueEnd - valueStart).c_str());
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        return out.replace(valueStart, valueEnd - valueStart, "T");
    }

    // Target and sender are set because writeText refuses a message that lacks either, as
    // WriterRefusesMessagesItCannotFrame shows.
    static Message addressed(const char* type = "Quillo") {
        Message message;
        message.target.assign("kitro-7.0#thread");
        message.sender.assign("kitro-7.0#ping");
        message.type.assign(type);
        return message;
    }

    // The Sender-ID line that the writer adds when authentication is on. Its value ends in this
    // process's id, so it differs from run to run.
    const std::string senderIdLine = "Sender-ID:localhost:win" + std::to_string(::getpid());
};

} // namespace

// A new message has type "Quillo", version "2.05", no digest verdict, -1 in the three reply fields
// and a time stamp of about now.
TEST_F(MessageTest, NewMessageDefaults) {
    const Message message;
    EXPECT_STREQ("Quillo", message.type.data());
    EXPECT_STREQ("2.05", message.version().data());
    EXPECT_STREQ("", message.digestState().data());
    EXPECT_EQ(-1, message.received);
    EXPECT_EQ(-1, message.result);
    EXPECT_EQ(-1, message.error);
    EXPECT_NEAR(static_cast<double>(hl::nowSeconds()), static_cast<double>(message.timestamp), 5.0);
}

TEST_F(MessageTest, WritesTheHeaderLinesInOrder) {
    // Authentication is on and digest is off. The Sender-ID line is written, but toText adds no
    // MD5 line, so the text still starts with the version line.
    useSecurity(true, false);
    Message message = addressed("Debug");
    message.serial = 7;
    EXPECT_EQ("@HL>Version:2.05\n"
              "Target:kitro-7.0#thread\n"
              "Sender:kitro-7.0#ping\n" +
                  senderIdLine +
                  "\n"
                  "Type:Debug\n"
                  "Timestamp: T\n"
                  "Serial-Number:7\n"
                  "Content-Length:0\n"
                  "\n",
              written(message, true));

    message.timeout = 0x100000005LL; // 64-bit values travel as their low 32 bits
    message.responseRequest.assign("Timeout Result");
    message.setHeader("A", "1");
    message.setHeader("B", -2);
    // Negative values are written as unsigned 32-bit numbers: 2^32 - 1 = 4294967295 for -1 and
    // 2^32 - 5 = 4294967291 for -5.
    message.serial = -1;
    message.received = 3;
    message.result = -5;
    message.error = 9;
    message.body.assign("line one\nline two");
    // Custom headers come out newest first (B before A), between Response-Request and Timestamp.
    // Content-Length 17 counts 8 + 1 + 8 body bytes.
    EXPECT_EQ("@HL>Version:2.05\n"
              "Target:kitro-7.0#thread\n"
              "Sender:kitro-7.0#ping\n" +
                  senderIdLine +
                  "\n"
                  "Timeout:5\n"
                  "Type:Debug\n"
                  "Response-Request:Timeout Result\n"
                  "B:-2\n"
                  "A:1\n"
                  "Timestamp: T\n"
                  "Serial-Number:4294967295\n"
                  "Received:3\n"
                  "Result:4294967291\n"
                  "Error:9\n"
                  "Content-Length:17\n"
                  "\n"
                  "line one\nline two",
              written(message));
}

TEST_F(MessageTest, SignedTextBeginsWithTheDigestOfTheRest) {
    const Message message = addressed();
    SoString text;
    ASSERT_TRUE(message.toText(text));
    const std::string signedText = text.data();
    // rfind at position 0 tests for a prefix. "@HL>MD5:" is 8 characters, so the digest runs from
    // offset 8 up to the first line feed.
    ASSERT_EQ(0u, signedText.rfind("@HL>MD5:", 0));
    const size_t lineEnd = signedText.find('\n');
    const std::string rest = signedText.substr(lineEnd + 1);
    EXPECT_EQ(0u, rest.rfind("@HL>Version:2.05\n", 0));
    // The digest covers exactly the text after the MD5 line.
    EXPECT_EQ(hl::md5Digest(SoString(rest.c_str()), SoString()).data(),
              signedText.substr(8, lineEnd - 8));

    // toText appends; a failing writer appends nothing.
    SoString kept("kept");
    // Without a target, toText fails and leaves the buffer's earlier content unchanged.
    Message unaddressed;
    EXPECT_FALSE(unaddressed.toText(kept));
    EXPECT_STREQ("kept", kept.data());
}

TEST_F(MessageTest, WriterRefusesMessagesItCannotFrame) {
    Message noTarget;
    SoString out;
    EXPECT_FALSE(noTarget.writeText(out));
    // writeText keeps what it wrote up to the failing field, and each call starts its buffer
    // afresh, so the second text does not begin with the first.
    EXPECT_STREQ("@HL>Version:2.05\n", out.data());
    Message noSender;
    noSender.target.assign("kitro-7.0");
    EXPECT_FALSE(noSender.writeText(out));
    EXPECT_EQ("@HL>Version:2.05\nTarget:kitro-7.0\nSender:", std::string(out.data()));

    // Each change puts a line feed into a framed field, or a colon into a custom header name,
    // either of which would change how the text splits into header lines. Both writers must then
    // fail.
    const std::function<void(Message&)> splitters[] = {
        [](Message& m) { m.target.assign("kitro\nType:Evil"); },
        [](Message& m) { m.sender.assign("kitro\n"); },
        [](Message& m) { m.type.assign("Quillo\nContent-Length:99"); },
        [](Message& m) { m.responseRequest.assign("Result\n"); },
        [](Message& m) { m.setVersion("2.05\nTarget:x"); },
        [](Message& m) { m.setHeader("Name", "value\nTarget:x"); },
        [](Message& m) { m.setHeader("Na:me", "value"); },
        [](Message& m) { m.setHeader("Na\nme", "value"); },
    };
    for (const auto& split : splitters) {
        Message message = addressed();
        split(message);
        SoString text;
        EXPECT_FALSE(message.writeText(text));
        EXPECT_FALSE(message.toText(text));
    }
    // The body is free.
    Message withBody = addressed();
    // Line feeds, colons and blank lines in the body are accepted, because the body follows the
    // blank line and Content-Length gives its length.
    withBody.body.assign("a:b\n\nc");
    SoString text;
    EXPECT_TRUE(withBody.writeText(text));
}

TEST_F(MessageTest, ReservedCustomHeaderNamesAreProtectedByVersion) {
    useSecurity(false, false);
    Message current = addressed();
    current.setHeader("Target", "custom");
    // At version 2.05, a custom header named like a reserved one is written with the "@HDR>"
    // prefix. Parsing removes the prefix again, and the real Target field stays as it was.
    EXPECT_NE(std::string::npos, written(current).find("\n@HDR>Target:custom\n"));

    Message parsed;
    SoString text;
    ASSERT_TRUE(current.toText(text));
    parsed.parse(text.data());
    EXPECT_STREQ("kitro-7.0#thread", parsed.target.data());
    EXPECT_STREQ("custom", parsed.header("Target").data());

    Message older = addressed();
    // Version 2.0 writes the same header without the prefix.
    older.setVersion("2.0");
    older.setHeader("Target", "custom");
    EXPECT_NE(std::string::npos, written(older).find("\nTarget:custom\n"));
    // Prefixed protocol lines and Error-Code count as reserved names, while ECHO_REQUEST is an
    // ordinary custom name.
    EXPECT_TRUE(hl::isReservedHeaderName("@HL>Version"));
    EXPECT_TRUE(hl::isReservedHeaderName("Error-Code"));
    EXPECT_FALSE(hl::isReservedHeaderName("ECHO_REQUEST"));
}

TEST_F(MessageTest, RoundTripKeepsEveryField) {
    useSecurity(true, true);
    Message original = addressed("Render");
    original.timeout = 30;
    original.responseRequest.assign("Result Error");
    original.serial = -7;
    original.setHeader("ECHO_REQUEST", "STATUS");
    original.setHeader("Empty", "");
    original.body.assign("payload: with\nlines\n");
    SoString text;
    ASSERT_TRUE(original.toText(text));

    Message copy;
    const char* end = copy.parse(text.data());
    // parse returns the position after the message it read, here the end of the text.
    EXPECT_EQ(text.data() + text.length(), end);
    EXPECT_STREQ("", copy.digestState().data());
    EXPECT_STREQ("kitro-7.0#thread", copy.target.data());
    EXPECT_STREQ("kitro-7.0#ping", copy.sender.data());
    EXPECT_STREQ("Render", copy.type.data());
    EXPECT_STREQ("Result Error", copy.responseRequest.data());
    EXPECT_EQ(30, copy.timeout);
    EXPECT_EQ(-7, copy.serial);
    EXPECT_STREQ("2.05", copy.version().data());
    EXPECT_STREQ("STATUS", copy.header("ECHO_REQUEST").data());
    EXPECT_STREQ("", copy.header("Empty").data());
    // Two custom headers plus the Sender-ID line, which the parser keeps as a custom header.
    // substr(13) skips "localhost:win" to reach the process id.
    EXPECT_EQ(3, copy.headerCount()); // with the Sender-ID line
    EXPECT_EQ(std::to_string(::getpid()), std::string(copy.header("Sender-ID").data()).substr(13));
    EXPECT_STREQ("payload: with\nlines\n", copy.body.data());
    // 20 = 8 ("payload:") + 5 (" with") + 1 + 5 ("lines") + 1.
    EXPECT_EQ(20u, copy.contentLength);
}

TEST_F(MessageTest, ParsesSeveralMessagesFromOneText) {
    useSecurity(false, false);
    // The first body is cut at Content-Length 3, and the blank lines after it are skipped, so the
    // next parse starts at "Target:c".
    const std::string text = "Target:a\nSender:b\nContent-Length:3\n\nxyz\n\n\n"
                             "Target:c\nSender:d\nContent-Length:0\n\n";
    Message message;
    const char* next = message.parse(text.c_str());
    EXPECT_STREQ("a", message.target.data());
    EXPECT_STREQ("xyz", message.body.data());
    EXPECT_EQ(0u, std::string(next).rfind("Target:c", 0));
    next = message.parse(next);
    EXPECT_STREQ("c", message.target.data());
    EXPECT_STREQ("d", message.sender.data());
    EXPECT_STREQ("", message.body.data());
    // After the last message, parse returns a pointer to the terminating zero.
    EXPECT_EQ('\0', *next);
}

TEST_F(MessageTest, ParserReadsWhatIsThere) {
    useSecurity(false, false);
    const struct {
        const char* text;
        const char* target;
        const char* type;
        int64_t timeout;
        const char* body;
    } cases[] = {
        {"Timeout: 30\nType: x\n\n", "", " x", 30, ""},
        {"Target:t\nContent-Length:100\n\nshort", "t", "Quillo", 0, "short"},
        {"Target:t\nContent-Length:2\n\nabcdef", "t", "Quillo", 0, "ab"},
        {"Target:cut", "cut", "Quillo", 0, ""},
        {"Target:t\nTimeout:4294967296\n\n", "t", "Quillo", 0, ""},
        {"Target:t\nTimeout:-5\n\n", "t", "Quillo", 0, ""},
        {"Target", "", "Quillo", 0, ""},
        {"", "", "Quillo", 0, ""},
    };
    // Text fields keep a leading blank (" x") while numbers ignore it (" 30" gives 30). The body
    // takes at most Content-Length bytes and ends early at the end of the text. A time-out of 2^32
    // or below zero reads as 0, and a text with no blank line still sets what it holds.
    for (const auto& c : cases) {
        Message message;
        message.parse(c.text);
        EXPECT_STREQ(c.target, message.target.data()) << c.text;
        EXPECT_STREQ(c.type, message.type.data()) << c.text;
        EXPECT_EQ(c.timeout, message.timeout) << c.text;
        EXPECT_STREQ(c.body, message.body.data()) << c.text;
        // A text without a version line counts as version 1.0, not the 2.05 of a new message.
        EXPECT_STREQ("1.0", message.version().data()) << c.text;
    }
}

// A repeated custom header keeps the place of its first line and takes the value of its last,
// also when the block holds tens of thousands of header lines.
TEST_F(MessageTest, RepeatedCustomHeadersKeepTheirPlaceAndTakeTheLastValue) {
    useSecurity(false, false);
    Message small;
    // Without a version line the "@HDR>" prefix is removed, so B:2 and @HDR>B:4 name the same
    // header.
    small.parse("Target:t\nA:1\nB:2\nA:3\n@HDR>B:4\n\nbody");
    EXPECT_EQ(2, small.headerCount());
    EXPECT_STREQ("3", small.header("A").data());
    EXPECT_STREQ("4", small.header("B").data());
    small.sender.assign("s");
    SoString text;
    ASSERT_TRUE(small.writeText(text));
    // Writing lists newer headers first, so B coming before A shows that A kept the place of its
    // first line.
    EXPECT_LT(std::string(text.data()).find("\nB:4\n"), std::string(text.data()).find("\nA:3\n"));

    // Two rounds over 30000 names, with values 0 and then 1. Every header must end at 1, and the
    // count stays 30000.
    constexpr int kNames = 30000;
    std::string block("Target:t\nContent-Length:4\n");
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kNames; ++i) {
            block += "H" + std::to_string(i) + ":" + std::to_string(round) + "\n";
        }
    }
    block += "\nbody";
    Message large;
    large.parse(block.c_str());
    EXPECT_EQ(kNames, large.headerCount());
    EXPECT_STREQ("1", large.header("H0").data());
    EXPECT_STREQ("1", large.header("H29999").data());
    EXPECT_STREQ("body", large.body.data());
    // The copy constructor carries the whole header table.
    const Message copy(large);
    EXPECT_EQ(kNames, copy.headerCount());
}

TEST_F(MessageTest, ReplyFieldsBecomeTheType) {
    useSecurity(false, false);
    const struct {
        const char* lines;
        const char* type;
        int32_t serial;
        int32_t result;
    } cases[] = {
        {"Type:Render\nResult:12\n", "ResultRender", 12, -1},
        {"Result:12\n", "Result", 12, -1},
        {"Type:debug\nResult:12\n", "debug", 1, 12},
        {"Type:Result\nResult:12\n", "Result", 12, -1},
        {"Type:Render\nReceived:3\nResult:4\n", "ResultReceivedRender", 4, -1},
        {"Type:Render\nError:5\n", "ErrorRender", 5, -1},
    };
    // With type Render or none, each Received, Result or Error line puts its name before the type
    // and its value into the serial, so result stays -1. With Received then Result, the last value
    // (4) wins. The lower-case type "debug" keeps 12 in result and serial 1, and a type already
    // named Result gets no second prefix.
    for (const auto& c : cases) {
        Message message;
        message.parse((std::string("Target:t\nSerial-Number:1\n") + c.lines + "\n").c_str());
        EXPECT_STREQ(c.type, message.type.data()) << c.lines;
        EXPECT_EQ(c.serial, message.serial) << c.lines;
        EXPECT_EQ(c.result, message.result) << c.lines;
        // No case leaves a value in received, because it goes to the serial as Received:3 does.
        EXPECT_EQ(-1, message.received) << c.lines;
    }
}

TEST_F(MessageTest, ReusedMessageParsesAsAFreshOne) {
    useSecurity(true, false);
    Message reused;
    // The first parse fills nearly every field. The second text, parsed into the same object, must
    // give the same result as a parse into a new Message.
    reused.parse("@HL>Version:2.05\nTarget:first\nSender:s\nType:Render\nTimeout:9\n"
                 "Response-Request:Result\nX:1\nSerial-Number:5\nReceived:4\n"
                 "Content-Length:3\n\nabc");
    const char* second = "Sender:other\nContent-Length:0\n\n";
    reused.parse(second);
    Message fresh;
    fresh.parse(second);
    // Both must match, so parse clears every field that the earlier text set, custom headers and
    // the digest verdict included.
    for (const Message* message : {&reused, &fresh}) {
        EXPECT_STREQ("", message->target.data());
        EXPECT_STREQ("other", message->sender.data());
        EXPECT_STREQ("Quillo", message->type.data());
        EXPECT_STREQ("", message->responseRequest.data());
        EXPECT_EQ(0, message->timeout);
        EXPECT_EQ(0, message->serial);
        EXPECT_EQ(-1, message->received);
        EXPECT_EQ(0, message->headerCount());
        EXPECT_STREQ("", message->body.data());
        EXPECT_STREQ("1.0", message->version().data());
        EXPECT_STREQ("", message->digestState().data());
    }
}

TEST_F(MessageTest, VersionLinesAndHeaderProtection) {
    useSecurity(false, false);
    Message message;
    // A Version line without the "@HL>" prefix gives "@HL>2.0" as the version, and the "@HDR>"
    // prefix is still removed.
    message.parse("Version:2.0\n@HDR>Target:x\n\n");
    EXPECT_STREQ("@HL>2.0", message.version().data());
    EXPECT_STREQ("x", message.header("Target").data());

    // After "@HL>Version:2.0" the prefix stays part of the header's name, so "Target" finds
    // nothing.
    message.parse("@HL>Version:2.0\n@HDR>Target:x\n\n");
    EXPECT_STREQ("2.0", message.version().data());
    EXPECT_STREQ("x", message.header("@HDR>Target").data());
    EXPECT_STREQ("", message.header("Target").data());
}

TEST_F(MessageTest, DigestCheckOnReceipt) {
    useSecurity(true, true);
    Message signedMessage = addressed();
    signedMessage.body.assign("body");
    SoString text;
    ASSERT_TRUE(signedMessage.toText(text));
    const std::string good = text.data();

    Message received;
    // The good text parses with an empty verdict. Changing one body byte, or the first two digest
    // digits, gives REJECTED.
    received.parse(good.c_str());
    EXPECT_STREQ("", received.digestState().data());
    EXPECT_FALSE(received.isRejected());

    std::string tampered = good;
    tampered.replace(tampered.rfind("body"), 4, "bodY");
    received.parse(tampered.c_str());
    EXPECT_STREQ("REJECTED", received.digestState().data());
    EXPECT_TRUE(received.isRejected());

    std::string wrong = good;
    // Overwrites the first two hex digits at offset 8 with a pair different from the original, so
    // the digest no longer matches.
    wrong.replace(8, 2, wrong.compare(8, 2, "00") == 0 ? "11" : "00");
    received.parse(wrong.c_str());
    EXPECT_STREQ("REJECTED", received.digestState().data());

    // Without an MD5 line the message is accepted.
    received.parse(good.substr(good.find('\n') + 1).c_str());
    EXPECT_STREQ("", received.digestState().data());

    // After an "@HL>Digest" line, MD5 lines are not taken.
    received.parse(
        ("@HL>Digest:whatever\n@HL>MD5:00\n" + good.substr(good.find('\n') + 1)).c_str());
    EXPECT_STREQ("", received.digestState().data());

    // Authentication off and digest on: the tampered text gets the verdict NODIGEST and is not
    // rejected.
    useSecurity(false, true);
    received.parse(tampered.c_str());
    EXPECT_STREQ("NODIGEST", received.digestState().data());
    EXPECT_FALSE(received.isRejected());
}

TEST_F(MessageTest, Expiry) {
    const int64_t now = hl::nowSeconds();
    const struct {
        const char* type;
        int64_t timeout;
        int64_t timestamp;
        bool expired;
    } cases[] = {
        {"Ignore", 0, now, true},          {"Quillo", 0, now, false}, {"Quillo", 5, now, false},
        {"Quillo", 5, now - 5, true},      {"Quillo", 5, 0, false},   {"Quillo", 5, -100, false},
        {"Ignore", -1, now - 1000, false},
    };
    // Type Ignore with time-out 0 expires at once, while other types with 0 never expire. A
    // time-out of 5 expires once the stamp is 5 seconds old. A stamp of 0 or below never expires,
    // and a negative time-out keeps even Ignore alive.
    for (const auto& c : cases) {
        Message message;
        message.type.assign(c.type);
        message.timeout = c.timeout;
        message.timestamp = c.timestamp;
        EXPECT_EQ(c.expired, message.isExpired()) << c.type << " " << c.timeout;
    }
    // A parsed time-out without a time stamp starts now.
    Message parsed;
    // The stamp is zeroed first so the test sees parse set it, not the constructor's value.
    parsed.timestamp = 0;
    parsed.parse("Timeout:5\n\n");
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(parsed.timestamp), 5.0);
}

TEST_F(MessageTest, CustomTypesAndCopies) {
    Message message = addressed("Launched");
    // "Launched" with a capital letter is not a custom type, while "launched" is.
    EXPECT_FALSE(message.hasCustomType());
    message.type.assign("launched");
    EXPECT_TRUE(message.hasCustomType());

    message.setHeader("A", "1");
    message.setHeader("B", "2");
    message.setHeader("A", "3");
    message.type.assign("");
    const Message copy(message);
    // The copy reports Quillo for the emptied type.
    EXPECT_STREQ("Quillo", copy.type.data());
    EXPECT_STREQ("3", copy.header("A").data());
    SoString text;
    ASSERT_TRUE(copy.writeText(text));
    // A:3 comes before B:2, unlike the parsed case above: setting A again moved it to the newest
    // place.
    EXPECT_LT(std::string(text.data()).find("\nA:3\n"), std::string(text.data()).find("\nB:2\n"));
    message.removeHeader("B");
    // Removing an absent name changes nothing, and the copy keeps its own two headers.
    message.removeHeader("missing");
    EXPECT_EQ(1, message.headerCount());
    EXPECT_EQ(2, copy.headerCount());
}

TEST_F(MessageTest, DiagnosticsRecords) {
    Message message = addressed("Debug");
    message.serial = 42;
    // With TZ set to UTC, stamp 3600 prints as 01:00:00, and time-out 65 prints as 01:01:05, the
    // stamp plus the time-out.
    message.timestamp = 3600;
    message.timeout = 65;
    message.responseRequest.assign("Result");
    message.setHeader("ECHO_REQUEST", "STATUS");
    message.result = 7;
    message.body.assign("first line\r\nsecond"); // a CR in a value is written as a blank
    SoString out;
    message.diagnostics(out, "/base");
    // Each record is path;flag;label;value; with flag 1 where child records follow. Unset reply
    // fields print "undefined", the body record gives 18 bytes (10 + 2 + 6), and its text record
    // shows the first line only.
    EXPECT_EQ("/base/msg42;1;msg[01:00:00];00000042;\n"
              "/base/msg42/version;0;@HL>Version;2.05;\n"
              "/base/msg42/target;0;Target;kitro-7.0#thread;\n"
              "/base/msg42/sender;0;Sender;kitro-7.0#ping;\n"
              "/base/msg42/senderid;0;Sender-ID;localhost:win" +
                  std::to_string(::getpid()) +
                  ";\n"
                  "/base/msg42/timeout;0;Timeout;01:01:05;\n"
                  "/base/msg42/type;0;Type;Debug;\n"
                  "/base/msg42/request;0;Response-Request;Result\n"
                  "/base/msg42/headers;1;Headers;;\n"
                  "/base/msg42/headers/ECHO_REQUEST;0;ECHO_REQUEST;STATUS;\n"
                  "/base/msg42/timestamp;0;Timestamp;01:00:00;\n"
                  "/base/msg42/serialnumber;0;Serial-Number;42;\n"
                  "/base/msg42/received;0;Received;undefined;\n"
                  "/base/msg42/result;0;Result;7;\n"
                  "/base/msg42/error;0;Error;undefined;\n"
                  "/base/msg42/body;1;Body;18 bytes;\n"
                  "/base/msg42/body/text;0;Text;first line \n",
              std::string(out.data()));

    Message bare;
    bare.serial = 123456789;
    bare.timestamp = 0;
    bare.type.assign("");
    SoString records;
    bare.diagnostics(records, "");
    const auto lines = linesOf(records.data());
    // Serial 42 was padded to 00000042, while 123456789 is written whole. The zero stamp, zero
    // time-out and empty fields all print "undefined".
    EXPECT_EQ("/msg123456789;1;msg[00:00:00];123456789;", lines[0]);
    EXPECT_EQ("/msg123456789/timeout;0;Timeout;undefined;", lines[5]);
    EXPECT_EQ("/msg123456789/type;0;Type;undefined;", lines[6]);
    EXPECT_EQ("/msg123456789/request;0;Response-Request;undefined;", lines[7]);
    EXPECT_EQ("/msg123456789/headers;0;Headers;(no headers);", lines[8]);
    EXPECT_EQ("/msg123456789/timestamp;0;Timestamp;undefined;", lines[9]);
    EXPECT_EQ("/msg123456789/body;0;Body;(empty);", lines[14]);
}
