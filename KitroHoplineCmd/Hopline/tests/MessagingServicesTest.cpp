/*
 * Checks probe, which writes one message from a caller to a target through the fake's shared
 * stream. A probe to the caller's own name succeeds without writing anything. For another target
 * it succeeds only when that name is held and the stream is shared, signs the text when the
 * switches ask for it, and picks another sender name when caller#type is held.
 */
#include "Hopline/MessagingServices.h"

#include "TestSupport.h"

using namespace hoplinetest;

namespace {

using MessagingServicesTest = MessagingTest;

} // namespace

TEST_F(MessagingServicesTest, ProbeReachesOnlyHeldEndpoints) {
    const SoString caller("kitro-7.0");
    EXPECT_TRUE(services_.probe(caller, 3, caller, "ping"));
    EXPECT_FALSE(services_.probe(caller, 3, SoString("belv-1.0#thread"), "ping"));
    services_.heldNames = {"belv-1.0#thread"};
    services_.sharedStream = false;
    EXPECT_FALSE(services_.probe(caller, 3, SoString("belv-1.0#thread"), "ping"));
    EXPECT_TRUE(services_.written.empty());
}

TEST_F(MessagingServicesTest, ProbeWritesOneSignedMessage) {
    useSecurity(true, true);
    services_.heldNames = {"belv-1.0#thread"};
    EXPECT_TRUE(services_.probe(SoString("kitro-7.0"), 3, SoString("belv-1.0#thread"), "ping"));
    ASSERT_EQ(1u, services_.written.size());
    EXPECT_EQ("belv-1.0#thread", services_.written[0].first);
    const std::string& text = services_.written[0].second;
    EXPECT_EQ(0u, text.rfind("@HL>MD5:", 0));

    Message received;
    received.parse(text.c_str());
    EXPECT_STREQ("", received.digestState().data());
    EXPECT_STREQ("belv-1.0#thread", received.target.data());
    EXPECT_STREQ("kitro-7.0#ping", received.sender.data());
    EXPECT_STREQ("ping", received.type.data());
    EXPECT_EQ(3, received.serial);
}

TEST_F(MessagingServicesTest, ProbeTriesOtherSenderNamesWhileTheFirstIsHeld) {
    useSecurity(false, false);
    services_.heldNames = {"belv-1.0", "kitro-7.0#Quillo"};
    EXPECT_TRUE(services_.probe(SoString("kitro-7.0"), 0, SoString("belv-1.0"), "Quillo"));
    ASSERT_EQ(1u, services_.written.size());
    Message received;
    received.parse(services_.written[0].second.c_str());
    const std::string sender = received.sender.data();
    EXPECT_EQ(0u, sender.rfind("kitro-7.0_", 0)) << sender;
    // sender.size() - 7 is where the 7-character "#Quillo" must begin, so the sender ends in it
    // after a "kitro-7.0_" stem.
    EXPECT_EQ(sender.size() - 7, sender.rfind("#Quillo"));
}
