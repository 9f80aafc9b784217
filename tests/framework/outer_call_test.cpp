#include "framework/outer_call.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OuterCall, ATeardownWaitsForTheOutermostCallAndRunsInTheOrderAsked) {
    std::string log;
    fw::OuterCall::defer([&] { log += "now "; });
    EXPECT_EQ(log, "now ") << "without a call under way, at once";
    {
        const fw::OuterCall outer;
        {
            const fw::OuterCall nested;  // the host calling us back from inside its answer
            EXPECT_TRUE(fw::OuterCall::active());
            fw::OuterCall::defer([&] {
                log += "first ";
                // A teardown that asks for another (a plug-in closing its editor) waits for it
                // no longer than the outermost call.
                EXPECT_TRUE(fw::OuterCall::active());
                fw::OuterCall::defer([&] { log += "third "; });
            });
            fw::OuterCall::defer([&] { log += "second "; });
        }
        EXPECT_EQ(log, "now ") << "the nested call returned, the outer one has not";
    }
    EXPECT_EQ(log, "now first second third ");
    EXPECT_FALSE(fw::OuterCall::active());
}

}  // namespace
