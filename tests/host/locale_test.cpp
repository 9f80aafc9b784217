// Numbers at the host boundary read and write the same in a comma-decimal locale, which a host
// sets for the whole process when it calls setlocale(LC_ALL, "") in Germany: the saved state with
// its pattern and editor size, and the parameter texts.

#include "tests/comma_locale.h"
#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <string>

namespace hosttest {
namespace {

TEST(Locale, StateAndParameterTextsReadTheSameWithACommaDecimalMark) {
    const testlocale::CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << testlocale::CommaLocale::kMissing;
    }
    std::string json(DEFAULT_STATE_JSON);
    json = replaced(json, R"("mix":{"f32":100.0})", R"("mix":{"f32":37.5})");
    json = replaced(json, R"("tone":{"f32":12.0})", R"("tone":{"f32":12.25})");
    json = replaced(json, R"("edge":{"f32":15.0})", R"("edge":{"f32":1.5e1})");
    json = replaced(json, R"(\"gains\":[0.0,-14.0,)", R"(\"gains\":[-2.75,-1.4e1,)");
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->load(state_stream(json))) << locale.name();

    std::string expected = replaced(json, R"("edge":{"f32":1.5e1})", R"("edge":{"f32":15.0})");
    expected = replaced(expected, R"(\"gains\":[-2.75,-1.4e1,)", R"(\"gains\":[-2.75,-14.0,)");
    const auto saved = instance->save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(state_json(*saved), expected) << locale.name();
    EXPECT_EQ(instance->param_value(pid("mix")), 0.375);

    EXPECT_EQ(instance->value_to_text(pid("mix"), 0.375).value_or(""), "37.5 %");
    EXPECT_EQ(instance->value_to_text(pid("grit"), 0.5).value_or(""), "-30.0 dB");
    EXPECT_EQ(instance->text_to_value(pid("mix"), "12.5 %"), 0.125);
    EXPECT_EQ(instance->text_to_value(pid("mix"), "12,5 %"), std::nullopt)
        << "the host's texts use a point, whatever the locale";

    // An instance reading what this one wrote, in the same locale.
    auto other = new_instance();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->load(*saved));
    EXPECT_EQ(other->save(), saved);
}

}  // namespace
}  // namespace hosttest
