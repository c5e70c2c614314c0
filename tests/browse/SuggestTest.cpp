// What fits next: the ranking over a small generated library (keys around the Camelot
// wheel, tempos, energies, measured vocals) and the choice of the deck the audience hears.
#include "browse/Suggest.h"
#include <gtest/gtest.h>

using ombrex::MusicalKey;
using ombrex::SuggestCandidate;
using ombrex::Suggest::DeckHearing;

namespace
{
std::optional<MusicalKey> camelot (const char* text)
{
    return MusicalKey::fromCamelot (text);
}

SuggestCandidate track (const char* id, std::optional<double> bpm, const char* key, double energy = 0.5,
                        std::optional<double> vocals = std::nullopt)
{
    return { id, bpm, key != nullptr ? camelot (key) : std::nullopt, energy, vocals };
}

/** Twelve tracks: neighbours of 8A on the wheel and off it, tempo neighbours and
    misfits, energies and vocal measurements. */
std::vector<SuggestCandidate> library()
{
    return {
        track ("same", 128.0, "8A", 0.5, 0.6),     // same key, tempo, energy
        track ("up", 128.0, "9A", 0.5, 0.05),      // one step round the wheel
        track ("down", 128.0, "7A", 0.5),          // one step the other way
        track ("relative", 128.0, "8B", 0.5, 0.3), // the relative major
        track ("far", 128.0, "10A", 0.5),          // two steps: does not mix
        track ("keyless", 128.0, nullptr, 0.5),
        track ("slower", 126.0, "8A", 0.5),  // 1.5625 % off
        track ("edge", 135.0, "8A", 0.5),    // 5.46875 % off
        track ("toofast", 136.0, "8A", 0.5), // 6.25 % off
        track ("half", 64.0, "8A", 0.5),     // half tempo counts as 0 %
        track ("double", 256.0, "8A", 0.0),  // double tempo, energy 0.5 away
        track ("notempo", std::nullopt, "8A", 0.5),
    };
}

std::vector<std::string> idsOf (const std::vector<std::pair<std::string, double>>& ranked)
{
    std::vector<std::string> ids;
    for (auto& r : ranked)
        ids.push_back (r.first);
    return ids;
}
}

TEST (Suggest, RanksTheLibraryForEachPlayingTrack)
{
    struct Case
    {
        const char* name;
        SuggestCandidate reference;
        int vocals;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // 128 BPM 8A: same key and tempo first (half and same tie: byte order), then
        // 1.5625 % off, the energy 0.5 away, the wheel neighbours, 5.5 % off.
        { "8A at 128", track ("ref", 128.0, "8A"), 0, { "half", "same", "slower", "double", "down", "relative", "up", "edge" } },
        { "with vocals only", track ("ref", 128.0, "8A"), 1, { "same", "relative" } },
        { "instrumentals only", track ("ref", 128.0, "8A"), 2, { "up" } },
        // A reference without a tempo keeps every tempo, with Y 0.5 (0.3 without one).
        { "8A without tempo",
          track ("ref", std::nullopt, "8A"),
          0,
          { "edge", "half", "same", "slower", "toofast", "notempo", "double", "down", "relative", "up" } },
        // A reference without a key keeps every key at X 0.3, tempo still applies.
        { "keyless at 128",
          track ("ref", 128.0, nullptr),
          0,
          { "down", "far", "half", "keyless", "relative", "same", "up", "slower", "double", "edge" } },
        // 9A mixes with 8A, 10A, 9B: here 8A tracks and 10A.
        { "9A at 128", track ("ref", 128.0, "9A"), 0, { "up", "far", "half", "same", "slower", "double", "edge" } },
        // The reference's own id never comes back.
        { "the reference itself",
          track ("same", 128.0, "8A"),
          0,
          { "half", "slower", "double", "down", "relative", "up", "edge" } },
        { "vocal choice out of range ranks as any",
          track ("ref", 128.0, "8A"),
          3,
          { "half", "same", "slower", "double", "down", "relative", "up", "edge" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (idsOf (ombrex::Suggest::rank (c.reference, library(), { c.vocals })), c.expected) << c.name;
}

TEST (Suggest, ScoresFollowTheWeights)
{
    auto scoreOf = [] (const SuggestCandidate& ref, const SuggestCandidate& c) {
        const auto r = ombrex::Suggest::rank (ref, { c }, {});
        return r.empty() ? -1.0 : r.front().second;
    };
    EXPECT_DOUBLE_EQ (scoreOf (track ("r", 124.0, "8A"), track ("c", 124.0, "8A")), 1.0);
    EXPECT_NEAR (scoreOf (track ("r", std::nullopt, "8A", 0.5), track ("c", 120.0, "8A", 1.0)), 0.725, 1e-12);
    EXPECT_NEAR (scoreOf (track ("r", 128.0, "8A"), track ("c", 126.0, "8A")), 0.45 + 0.35 * (1.0 - 1.5625 / 6.0) + 0.2, 1e-12);
    EXPECT_NEAR (scoreOf (track ("r", 128.0, "8A"), track ("c", 135.0, "8A")), 0.45 + 0.35 * (1.0 - 5.46875 / 6.0) + 0.2, 1e-12);
    EXPECT_EQ (scoreOf (track ("r", 128.0, "8A"), track ("c", 120.0, "8A")), -1.0);
    // Energies a whole unit apart add nothing.
    EXPECT_NEAR (scoreOf (track ("r", 128.0, "8A", 0.0), track ("c", 128.0, "8A", 1.0)), 0.8, 1e-12);
}

TEST (Suggest, KeepsTheOrderOfEqualScoresByIdBytesAndEveryResult)
{
    std::vector<SuggestCandidate> many;
    for (int i = 0; i < 80; ++i)
        many.push_back (track (i % 2 == 0 ? "b" : "a", 128.0, "8A"));
    many.push_back (track ("ab", 128.0, "8A"));
    many.push_back (track ("\xc3\xa9", 128.0, "8A")); // a byte above ASCII goes after "b"
    const auto ranked = ombrex::Suggest::rank (track ("ref", 128.0, "8A"), many, {});
    ASSERT_EQ (ranked.size(), 82u);
    EXPECT_EQ (ranked[0].first, "a");
    EXPECT_EQ (ranked[40].first, "ab");
    EXPECT_EQ (ranked[41].first, "b");
    EXPECT_EQ (ranked.back().first, "\xc3\xa9");
}

TEST (Suggest, WheelPositionsPutRelativeKeysTogether)
{
    EXPECT_EQ (ombrex::Suggest::wheelPosition (*camelot ("8A")), ombrex::Suggest::wheelPosition (*camelot ("8B")));
    for (int n = 1; n <= 12; ++n)
    {
        const auto a = *camelot ((std::to_string (n) + "A").c_str());
        const auto next = *camelot ((std::to_string (n % 12 + 1) + "A").c_str());
        const int d = std::abs (ombrex::Suggest::wheelPosition (a) - ombrex::Suggest::wheelPosition (next));
        EXPECT_EQ (std::min (d, 12 - d), 1) << n;
    }
}

TEST (Suggest, ReferenceDeckIsTheOneHeardMost)
{
    struct Case
    {
        const char* name;
        double crossfader;
        DeckHearing a, b;
        int expected;
    };
    const Case cases[] = {
        { "centre, both playing alike: A wins the tie", 0.0, { true, true, 0.8 }, { true, true, 0.8 }, 0 },
        { "fader at B, A playing, B paused but open", 1.0, { true, true, 1.0 }, { true, false, 0.5 }, 1 },
        { "fader at B, B paused and closed", 1.0, { true, true, 1.0 }, { true, false, 0.0 }, 0 },
        { "only B holds a track", -1.0, { false, false, 0.0 }, { true, false, 0.0 }, 1 },
        { "neither holds a track", 0.0, { false, true, 1.0 }, { false, true, 1.0 }, -1 },
        { "centre, B louder", 0.0, { true, true, 0.5 }, { true, true, 0.9 }, 1 },
        { "fader beyond B is clamped", 5.0, { true, true, 1.0 }, { true, true, 0.2 }, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ombrex::Suggest::referenceDeck (c.crossfader, c.a, c.b), c.expected) << c.name;
}
