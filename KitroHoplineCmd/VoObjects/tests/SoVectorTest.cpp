/*
 * Checks that SoVector holds element pointers and hands them back, starts with room for 32 and
 * grows by 32, keeps insertion order and answers out-of-range indexes with null.
 */
#include "VoObjects/SoVector.h"

#include <gtest/gtest.h>

using VoObjects::SoVector;

TEST(SoVector, GrowsBy32AndKeepsOrder) {
    int values[40] = {};
    SoVector<int> vector;
    EXPECT_EQ(32, vector.capacity());
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(&values[i], vector.push(&values[i]));
    }
    EXPECT_EQ(64, vector.capacity());
    EXPECT_EQ(33, vector.count());
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(&values[i], vector.Get(i));
    }
}

TEST(SoVector, RemovalHandsElementsBackAndClosesGaps) {
    int values[4] = {};
    SoVector<int> vector;
    for (int& value : values) {
        vector.push(&value);
    }
    // Index -1 and count() both lie outside the range and give null; removing a pointer that is
    // not held changes nothing.
    EXPECT_EQ(nullptr, vector.removeAt(-1));
    EXPECT_EQ(nullptr, vector.removeAt(vector.count()));
    EXPECT_EQ(nullptr, vector.Get(-1));
    EXPECT_EQ(nullptr, vector.Get(4));
    int absent = 0;
    vector.remove(&absent);
    EXPECT_EQ(4, vector.count());

    EXPECT_EQ(&values[1], vector.removeAt(1));
    vector.remove(&values[3]);
    ASSERT_EQ(2, vector.count());
    EXPECT_EQ(&values[0], vector.Get(0));
    EXPECT_EQ(&values[2], vector.Get(1));
}
