// The second half's sample storage: what was appended stays in order when the storage grows past
// the room made for it at first (a file longer than its header says).
#include "SampleStore.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace chromaprint {
namespace {

TEST(SampleStoreTest, KeepsEverySampleInOrderWhenItGrowsPastItsFirstRoom) {
    std::vector<int16_t> tBlock(1000);
    SampleStore tStore;
    ASSERT_TRUE(tStore.Reserve(2500));
    for (int16_t iBlock = 0; iBlock < 10; ++iBlock) {
        std::iota(tBlock.begin(), tBlock.end(), static_cast<int16_t>(iBlock * 1000));
        ASSERT_TRUE(tStore.Append(tBlock.data(), tBlock.size()));
    }

    ASSERT_EQ(tStore.Size(), 10000u);
    for (size_t uiSample = 0; uiSample < tStore.Size(); ++uiSample) {
        ASSERT_EQ(tStore.Data()[uiSample], static_cast<int16_t>(uiSample)) << uiSample;
    }
}

} // namespace
} // namespace chromaprint
