/*
 * Tests the parameter layer: each typed parameter (float, integer, boolean, enumerated) wraps a
 * Param that stores a normalised value and a modulation offset. Every reading, whether plain
 * value, host units or text, is derived from that pair after clamping. Writes go through
 * set_plain, set_normalized or set_modulation, which refuse non-finite input and bump an optional
 * shared change counter only when they store. A ParamTable maps ids, their hashes and the param
 * objects onto one another. One test drives two threads at once to show that readers still see one
 * consistent pair.
 */
#include "framework/params.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <emmintrin.h>
#include <string>
#include <thread>

namespace {

// Three variants, so the enum's normalised positions are 0, 0.5 and 1; the second string of each
// pair is the id, which the state tests show is what gets saved.
constexpr std::array<fw::EnumVariant, 3> kSources = {{
    {"Audio", "audio"}, {"MIDI", "midi"}, {"Note", "note"}}};

// Formatter for Grit: at or below -60 it yields the word Off. ValueTexts shows the unit is still
// appended to it, and TextParsing shows that word cannot be parsed back.
std::string grit_text(float value) { return value <= -60.0f ? "Off" : std::to_string(int(value)); }

// One parameter of each kind, built fresh by every test so that no test sees another's writes.
struct Fixture {
    fw::FloatParam edge{{.name = "Edge", .default_value = 15.0f,
                         .range = fw::FloatRange::linear(5.0f, 50.0f), .unit = " %"}};
    // Skew 0.5 means normalised = ((plain - 4) / 60)^0.5. The default 12 gives sqrt(8 / 60) ≈
    // 0.3651, and normalised 0.5 gives 4 + 60 × 0.25 = 19.
    fw::FloatParam tone{{.name = "Tone", .default_value = 12.0f,
                         .range = fw::FloatRange::skewed(4.0f, 64.0f, 0.5f), .unit = " \xC3\x97" "f0"}};
    fw::FloatParam grit{{.name = "Grit", .default_value = -9.0f,
                         .range = fw::FloatRange::linear(-60.0f, 0.0f), .unit = " dB",
                         .format = grit_text}};
    // Sixteen values from 1 to 16 give the 15 steps checked below.
    fw::IntParam steps{{.name = "Steps", .default_value = 4, .min = 1, .max = 16, .unit = ""}};
    fw::BoolParam snap{{.name = "Snap", .default_value = true}};
    fw::EnumParam source{{.name = "Pitch source", .default_index = 0, .variants = kSources}};
};

// The exact numbers pin the hash function; the empty id hashes to zero, and a long id still stays
// below bit 31.
TEST(ParamHash, ThirtyOneBitHashOfTheIdText) {
    EXPECT_EQ(fw::param_hash("mix"), 108124u);
    EXPECT_EQ(fw::param_hash("source"), 1250977819u);
    EXPECT_EQ(fw::param_hash(""), 0u);
    EXPECT_LT(fw::param_hash("a-rather-long-parameter-id-that-wraps"), 0x80000000u);
}

TEST(Param, DefaultsAndHostUnits) {
    Fixture f;
    EXPECT_FLOAT_EQ(f.edge.value(), 15.0f);
    EXPECT_NEAR(f.tone.param().default_normalized(), 0.3651f, 1e-4f);
    EXPECT_FLOAT_EQ(f.tone.value(), 12.0f);
    EXPECT_EQ(f.steps.param().step_count(), 15u);
    // Host units count steps above the minimum, so the default 4 is 3 steps above 1 and reaches
    // the host as 3.0, not as the plain value.
    EXPECT_EQ(f.steps.param().to_host(f.steps.param().default_normalized()), 3.0);
    EXPECT_EQ(f.source.param().to_host(f.source.param().normalized()), 0.0);
    EXPECT_EQ(f.snap.param().to_host(f.snap.param().normalized()), 1.0);
}

TEST(Param, StepsSnapAndFloatsFollowTheirRange) {
    Fixture f;
    // from_host rounds 7.4 host steps to 7, which is plain 1 + 7 = 8; to_host then gives back the
    // whole step 7.
    EXPECT_TRUE(f.steps.param().set_normalized(*f.steps.param().from_host(7.4)));
    EXPECT_EQ(f.steps.value(), 8);
    EXPECT_EQ(f.steps.param().to_host(f.steps.param().normalized()), 7.0);
    f.tone.param().set_normalized(1.0f);
    EXPECT_FLOAT_EQ(f.tone.value(), 64.0f);
    f.tone.param().set_normalized(0.5f);
    EXPECT_FLOAT_EQ(f.tone.value(), 4.0f + 60.0f * 0.25f);
    // Normalised input past the top is clamped, so 2.0 reads as the maximum 50.
    f.edge.param().set_normalized(2.0f);
    EXPECT_FLOAT_EQ(f.edge.value(), 50.0f);
    // 0.4 here, and 0.5 in ValueTexts, both read as off.
    f.snap.param().set_normalized(0.4f);
    EXPECT_FALSE(f.snap.value());
}

// A stored value outside the range would reach the engine as a setting it refuses; it takes the
// value the host sees instead.
TEST(Param, StoredPlainValuesAreBroughtIntoTheRange) {
    Fixture f;
    // Plain values are clamped into the range instead of refused: 40 becomes 16 (normalised 1) and
    // -3 becomes 1. An enum index clamps the same way, 7 to the last index 2 and -1 to 0.
    f.steps.param().set_plain(40);
    EXPECT_EQ(f.steps.value(), 16);
    EXPECT_EQ(f.steps.param().normalized(), 1.0f);
    f.steps.param().set_plain(-3);
    EXPECT_EQ(f.steps.value(), 1);
    f.edge.param().set_plain(70.0);
    EXPECT_FLOAT_EQ(f.edge.value(), 50.0f);
    f.edge.param().set_plain(-1e30);
    EXPECT_FLOAT_EQ(f.edge.value(), 5.0f);
    f.tone.param().set_plain(100.0);
    EXPECT_FLOAT_EQ(f.tone.value(), 64.0f);
    f.source.param().set_plain(7);
    EXPECT_EQ(f.source.index(), 2);
    f.source.param().set_plain(-1);
    EXPECT_EQ(f.source.index(), 0);
}

TEST(Param, NonFiniteValuesNeverEnter) {
    Fixture f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each refused write returns false, and the default 15 stays, as the last check shows. 1e39 is
    // finite as a double but would become infinity as a float.
    EXPECT_FALSE(f.edge.param().set_plain(nan));
    EXPECT_FALSE(f.edge.param().set_plain(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(f.edge.param().set_plain(1e39));  // no float holds it
    EXPECT_FALSE(f.edge.param().set_normalized(nan));
    EXPECT_FALSE(f.edge.param().set_modulation(nan));
    // For NaN, from_host returns no value at all, so the caller has nothing to set.
    EXPECT_FALSE(f.edge.param().from_host(std::nan("")).has_value());
    EXPECT_FLOAT_EQ(f.edge.value(), 15.0f);
}

TEST(Param, ModulationIsAnOffsetInTheNormalisedDomain) {
    Fixture f;
    // The offset is added to the normalised value: 0.5 + 0.25 = 0.75, while the unmodulated value
    // stays 0.5. An offset of 1.0 would give 1.5, which is clamped to 1.
    f.edge.param().set_normalized(0.5f);
    EXPECT_TRUE(f.edge.param().set_modulation(*f.edge.param().modulation_from_host(0.25)));
    EXPECT_FLOAT_EQ(f.edge.param().normalized(), 0.75f);
    EXPECT_FLOAT_EQ(f.edge.param().unmodulated_normalized(), 0.5f);
    f.edge.param().set_modulation(1.0f);
    EXPECT_FLOAT_EQ(f.edge.param().normalized(), 1.0f);
    // Stepped: the host's amount is in steps.
    f.steps.param().set_modulation(*f.steps.param().modulation_from_host(2.0));
    EXPECT_EQ(f.steps.value(), 6);
    EXPECT_EQ(f.steps.param().unmodulated_plain(), 4.0);
}

TEST(Param, EveryStoredChangeCountsAndARefusedOneDoesNot) {
    Fixture f;
    // Each of the three stored writes adds one, whichever setter made it. The two refused writes
    // add nothing, and tone never registered this counter.
    std::atomic<uint64_t> changes{0};
    f.edge.param().count_changes_in(&changes);
    f.steps.param().count_changes_in(&changes);
    f.edge.param().set_plain(20.0);
    f.edge.param().set_normalized(0.5f);
    f.steps.param().set_modulation(0.25f);
    EXPECT_EQ(changes.load(), 3u);
    f.edge.param().set_normalized(std::numeric_limits<float>::quiet_NaN());
    f.edge.param().set_plain(std::numeric_limits<double>::infinity());
    f.tone.param().set_plain(30.0);  // not counted into this counter
    EXPECT_EQ(changes.load(), 3u);
}

// Everything a reader can see of a parameter: the engine's value, the normalised value that the
// editor and the host's get_value report, the unmodulated pair a state save writes, and the
// modulation.
struct Seen {
    double plain;
    float normalized;
    double unmodulated_plain;
    float unmodulated_normalized;
    float offset;
    bool operator==(const Seen&) const = default;
};

// Takes every reading at one point so that whole rounds can be compared field by field with the
// defaulted operator==.
Seen seen(const fw::Param& p) {
    return {p.plain(), p.normalized(), p.unmodulated_plain(), p.unmodulated_normalized(),
            p.modulation_offset()};
}

// Waits for another thread's step: a short spin, then the core is handed over, so that two
// threads on a busy machine still meet often.
template <class Ready>
void wait_for(Ready ready) {
    // The first 64 polls spin with a pause hint; each later poll yields the thread.
    for (int spins = 0; !ready(); ++spins) {
        if (spins < 64) {
            _mm_pause();
        } else {
            std::this_thread::yield();
        }
    }
}

// The editor writes on the main thread while the host's automation and modulation arrive on the
// audio thread. In every round both write at once, each starting a little later or earlier than
// the other; afterwards every reader must see one whole value: exactly what a single writer would
// have left with the unmodulated value and the modulation that stand.
TEST(Param, TwoWritersAtOnceLeaveOneWholeValue) {
    // A million rounds give the two writers many chances to overlap at different offsets.
    constexpr int kRounds = 1'000'000;
    Fixture f;
    const fw::Param& tone = f.tone.param();  // skewed: the plain and normalised values differ
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    // Each round the audio side waits for go, delays 0 to 23 pauses depending on the round, and
    // writes 0.75 and an offset (0.125 on odd rounds, 0 on even ones). It then stores done with
    // release, so the main thread's acquire load sees both writes.
    std::thread audio([&] {
        for (int round = 1; round <= kRounds; ++round) {
            wait_for([&] { return go.load(std::memory_order_acquire) == round; });
            for (int i = 0; i < (round * 7) % 24; ++i) _mm_pause();
            tone.set_normalized(0.75f);
            tone.set_modulation((round & 1) != 0 ? 0.125f : 0.0f);
            done.store(round, std::memory_order_release);
        }
    });
    // The value a single writer leaves, to compare with.
    fw::FloatParam single{{.name = "Tone", .default_value = 12.0f,
                           .range = fw::FloatRange::skewed(4.0f, 64.0f, 0.5f), .unit = ""}};
    int torn = 0;
    Seen first_torn{};
    for (int round = 1; round <= kRounds; ++round) {
        go.store(round, std::memory_order_release);
        // The main side delays 0 to 15 pauses, so which writer goes first changes from round to
        // round.
        for (int i = 0; i < (round * 5) % 16; ++i) _mm_pause();
        tone.set_normalized(0.25f);
        wait_for([&] { return done.load(std::memory_order_acquire) == round; });

        // A round is whole when the unmodulated value is one of the two written and every reading
        // equals what single derives from that value and offset. Only the first torn round is
        // kept, for the failure message.
        const Seen now = seen(tone);
        single.param().set_normalized(now.unmodulated_normalized);
        single.param().set_modulation(now.offset);
        const bool whole = (now.unmodulated_normalized == 0.25f || now.unmodulated_normalized == 0.75f) &&
                           now == seen(single.param());
        if (!whole && torn++ == 0) first_torn = now;
    }
    audio.join();
    EXPECT_EQ(torn, 0) << "first torn round: plain " << first_torn.plain << ", normalised "
                       << first_torn.normalized << ", unmodulated " << first_torn.unmodulated_plain
                       << " / " << first_torn.unmodulated_normalized << ", offset "
                       << first_torn.offset;
}

TEST(Param, ValueTexts) {
    Fixture f;
    struct Case {
        const char* name;
        const fw::Param& param;
        float normalized;
        const char* text;
    };
    // Text is the formatted value followed by the unit: edge half is 5 + 45 × 0.5 = 27.5, tone
    // half is 19, and grit's Off still gets " dB". Enums take index round(n × 2): 0.5 gives MIDI,
    // 0.75 rounds 1.5 up to Note, and 0.2 rounds 0.4 down to Audio.
    const Case cases[] = {
        {"edge default", f.edge.param(), f.edge.param().default_normalized(), "15 %"},
        {"edge half", f.edge.param(), 0.5f, "27.5 %"},
        {"tone top", f.tone.param(), 1.0f, "64 \xC3\x97" "f0"},
        {"tone half", f.tone.param(), 0.5f, "19 \xC3\x97" "f0"},
        {"grit formatter", f.grit.param(), 0.0f, "Off dB"},
        {"steps", f.steps.param(), 1.0f, "16"},
        {"bool on", f.snap.param(), 1.0f, "On"},
        {"bool off", f.snap.param(), 0.5f, "Off"},
        {"enum middle", f.source.param(), 0.5f, "MIDI"},
        {"enum rounds", f.source.param(), 0.75f, "Note"},
        {"enum low", f.source.param(), 0.2f, "Audio"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.param.text(c.normalized), c.text) << c.name;
}

TEST(Param, TextParsing) {
    Fixture f;
    struct Case {
        const char* name;
        const fw::Param& param;
        const char* text;
        std::optional<float> normalized;
    };
    // Parsing yields a normalised value, so 15 on edge is (15 - 5) / 45. The unit is matched with
    // its leading space, so "15%" fails, while outer blanks and a repeated unit are accepted. inf
    // clamps to 1, but NaN fails. Integers refuse fractions, and 5 steps is 4/15. Booleans take On
    // or True in any case and read anything else as off. Enums match the display name exactly, not
    // the lower-case id.
    const Case cases[] = {
        {"edge bare", f.edge.param(), "15", 10.0f / 45.0f},
        {"edge unit", f.edge.param(), "15 %", 10.0f / 45.0f},
        {"edge blanks", f.edge.param(), "  15 %  ", 10.0f / 45.0f},
        {"edge repeated unit", f.edge.param(), "15 % %", 10.0f / 45.0f},
        {"edge clamps", f.edge.param(), "70", 1.0f},
        {"edge inf clamps", f.edge.param(), "inf", 1.0f},
        {"edge nan", f.edge.param(), "NaN", std::nullopt},
        {"edge glued unit", f.edge.param(), "15%", std::nullopt},
        {"edge words", f.edge.param(), "fifteen", std::nullopt},
        {"grit off fails", f.grit.param(), "Off", std::nullopt},
        {"grit -60", f.grit.param(), "-60", 0.0f},
        {"steps", f.steps.param(), "5", 4.0f / 15.0f},
        {"steps clamps", f.steps.param(), "99", 1.0f},
        {"steps fraction", f.steps.param(), "5.5", std::nullopt},
        {"bool on", f.snap.param(), "ON", 1.0f},
        {"bool true", f.snap.param(), " True ", 1.0f},
        {"bool other", f.snap.param(), "yes", 0.0f},
        {"enum exact", f.source.param(), "MIDI", 0.5f},
        {"enum case", f.source.param(), "midi", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto normalized = c.param.parse(c.text);
        ASSERT_EQ(normalized.has_value(), c.normalized.has_value()) << c.name;
        if (normalized) {
            EXPECT_FLOAT_EQ(*normalized, *c.normalized) << c.name;
        }
    }
}

TEST(ParamTable, FindsByHashIdAndObject) {
    Fixture f;
    // Hashes follow the order the entries are given in, so index 1 is steps. find_id returns the
    // entry itself, group included, and a param missing from the table has no hash.
    fw::ParamTable table({{"edge", &f.edge.param(), ""}, {"steps", &f.steps.param(), "Group"}});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.hash(1), fw::param_hash("steps"));
    EXPECT_EQ(table.find(fw::param_hash("edge")), &f.edge.param());
    EXPECT_EQ(table.find(12345), nullptr);
    EXPECT_EQ(table.index_of(fw::param_hash("steps")), 1u);
    EXPECT_EQ(table.hash_of(&f.steps.param()), fw::param_hash("steps"));
    EXPECT_EQ(table.hash_of(&f.tone.param()), std::nullopt);
    ASSERT_NE(table.find_id("steps"), nullptr);
    EXPECT_EQ(table.find_id("steps")->group, "Group");
    EXPECT_EQ(table.find_id("nope"), nullptr);
}

}  // namespace
