// Reading the identity library's token replies and account texts.
#include "SelvraConnect.h"
#include "SelvraSession.h"

#include <gtest/gtest.h>

namespace {

SelvraReplyValues parsed(const std::string& reply) {
    SelvraReplyValues values;
    parseSelvraReply(reply, values);
    return values;
}

TEST(SelvraReplyTest, ReadsTheThreeMembers) {
    const SelvraReplyValues values =
        parsed(R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600,)"
               R"("email":"ada@example.com","scope":"openid,cirrova"})");
    EXPECT_EQ(values.accessToken, "tok-1");
    EXPECT_EQ(values.tokenType, "bearer");
    EXPECT_EQ(values.accountId, "ada@example.com");
}

TEST(SelvraReplyTest, BlanksAndColonsFollowTheSimpleSplitting) {
    // A blank after the colon stays in the value; a blank before the key hides the key.
    SelvraReplyValues values = parsed(R"({"access_token": "tok", "token_type":"bearer"})");
    EXPECT_EQ(values.accessToken, " tok");
    EXPECT_EQ(values.tokenType, "");
    // A value holding a colon gives three parts and is ignored.
    values = parsed(R"({"email":"mailto:ada@example.com","access_token":"a"})");
    EXPECT_EQ(values.accountId, "");
    EXPECT_EQ(values.accessToken, "a");
    // The last of two keeps its value; quotation marks inside are dropped.
    values = parsed(R"({"token_type":"one","token_type":"t\"w\"o"})");
    EXPECT_EQ(values.tokenType, "t\\w\\o");
}

TEST(SelvraReplyTest, MissingMembersLeaveEarlierValues) {
    SelvraReplyValues values;
    values.accessToken = "kept";
    parseSelvraReply("{\"error\":\"denied\"}", values);
    parseSelvraReply("", values);
    parseSelvraReply("{{[[,,]]}}", values);
    EXPECT_EQ(values.accessToken, "kept");
}

TEST(SelvraUserIdTest, TakesTheFirstUserIdUnchanged) {
    EXPECT_EQ(SelvraConnect::extractUserId("<UserInfo><UserID>u-1</UserID></UserInfo>"), "u-1");
    EXPECT_EQ(SelvraConnect::extractUserId("<UserID> a&amp;b </UserID><UserID>x</UserID>"),
              " a&amp;b ");
    EXPECT_EQ(SelvraConnect::extractUserId("<UserInfo><Email>a@x</Email></UserInfo>"), "");
    EXPECT_EQ(SelvraConnect::extractUserId("<UserID></UserID>"), "");
    EXPECT_EQ(SelvraConnect::extractUserId("</UserID><UserID>u"), "");
    EXPECT_EQ(SelvraConnect::extractUserId(""), "");
}

} // namespace
