/*
 * Checks that dsp::Result holds either a value with a null error() or the exact error pointer
 * given to dsp::Error, and that a default dsp::Status is ok.
 */
#include "plugins/common/dsp/result.h"

#include <gtest/gtest.h>

TEST(Result, CarriesValueOrStaticMessage) {
    dsp::Result<int> good = 7;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    EXPECT_EQ(good.error(), nullptr);

    static const char* const kText = "unsupported sample rate";
    dsp::Result<int> bad = dsp::Error{kText};
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), kText);

    dsp::Status fine;
    EXPECT_TRUE(fine.ok());
    dsp::Status failed = dsp::Error{kText};
    EXPECT_STREQ(failed.error(), "unsupported sample rate");
}
