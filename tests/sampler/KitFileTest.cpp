// The kit file: its layout, round trips, older and partial files, and bad input.
#include "SamplerFixtures.h"
#include "TestSupport.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include "sampler/SectionRecords.h"
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
// A refusal fails the test but does not stop it, and the caller then gets a void value. Only 300
// characters are printed, as some tests pass very long texts.
juce::var parse (const std::string& text)
{
    juce::var v;
    const auto result = ombrex::sampler::json::parse (text.data(), text.size(), v);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << text.substr (0, 300);
    return v;
}

/// The kit read from framework values and straight from the parsed text: the two must
/// agree on every field, whatever the text holds.
Kit kitFrom (const std::string& text)
{
    // If the text is refused, fromValues comes from a void value and direct stays a default kit.
    // The failure is then reported by the expectations on the two readings.
    const auto fromValues = Kit::fromVar (parse (text));
    Kit direct;
    const auto read = ombrex::sampler::json::read (text.data(), text.size(), [&direct] (const ombrex::sampler::json::In& root) {
        direct = Kit::fromJson (root);
        return juce::Result::ok();
    });
    EXPECT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_TRUE (direct == fromValues) << text.substr (0, 300);
    return direct;
}

// Names come in the object's own order, so comparing with a list checks the order too. Anything
// that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

juce::StringArray list (std::initializer_list<const char*> items)
{
    juce::StringArray a;
    for (auto* s : items)
        a.add (s);
    return a;
}
}

TEST (KitFile, FullKitRoundTripsByteForByte)
{
    const auto kit = test::fullKit (26, 2, 16);
    const auto text = ombrex::sampler::json::toText (kit.toVar());
    const auto back = kitFrom (text);
    EXPECT_TRUE (back == kit);
    // Runs only when the kits differ, to name the bank and the part of it that does. It indexes
    // back by the original's bank count.
    for (size_t b = 0; b < kit.banks.size() && ! (back == kit); ++b)
    {
        EXPECT_TRUE (back.banks[b].pads == kit.banks[b].pads) << "bank " << b;
        EXPECT_TRUE (back.banks[b].locks == kit.banks[b].locks) << "bank " << b;
        EXPECT_TRUE (back.banks[b].knobs == kit.banks[b].knobs) << "bank " << b;
        EXPECT_TRUE (back.banks[b].automation == kit.banks[b].automation) << "bank " << b;
    }
    // Writing the kit again must give the same bytes, so that loading and saving an unchanged kit
    // leaves its file unchanged.
    EXPECT_EQ (ombrex::sampler::json::toText (back.toVar()), text);
}

TEST (KitFile, WritesTheLayoutAndKeyOrder)
{
    // Two-space indents, CR LF, integral doubles with ".0", keys in their fixed order.
    const auto padText = ombrex::sampler::json::toText (padToVar (Pad()));
    // A default pad writes only these keys. Sections such as "eq", "arp", "fxRack" and
    // "instrument" are left out until they hold something, as the pads further down show.
    EXPECT_EQ (padText,
               "{\r\n  \"name\": \"\",\r\n  \"sample\": \"\",\r\n  \"start\": 0.0,\r\n  \"end\": 1.0,\r\n"
               "  \"mode\": 0,\r\n  \"pitch\": 0.0,\r\n  \"gain\": 0.8,\r\n  \"reverse\": false,\r\n"
               "  \"choke\": 0,\r\n  \"bus\": 0,\r\n  \"sync\": false,\r\n  \"sourceBpm\": 0.0,\r\n"
               "  \"sourceKey\": \"\"\r\n}");

    const auto kit = test::fullKit (3, 1, 2);
    const auto text = ombrex::sampler::json::toText (kit.toVar());
    // The first LF must directly follow the first CR. A text without line ends fails too: the left
    // side is npos, while npos + 1 wraps round to 0.
    EXPECT_EQ (text.find ('\n'), text.find ("\r\n") + 1);
    EXPECT_EQ (text.find ("\\u"), std::string::npos); // text is plain UTF-8
    EXPECT_NE (text.find ("M\xc3\xbasica \xe2\x99\xaa"), std::string::npos);
    EXPECT_NE (text.find ("\\\"quoted\\\" \\\\ tab\\t"), std::string::npos);

    const auto v = parse (text);
    EXPECT_EQ (keysOf (v),
               list ({ "bpm", "swing", "volume", "buses", "master", "effects", "mods", "scenes", "song", "songLoop", "banks" }));
    const auto& bank = v["banks"][0];
    EXPECT_EQ (keysOf (bank), list ({ "pads", "steps", "length", "muted", "automation", "locks" }));
    // Bank 1 adds "layer", "mixMute" and "solo", which bank 0 leaves out. Optional keys keep their
    // fixed place between the others and are not appended at the end.
    EXPECT_EQ (keysOf (v["banks"][1]),
               list ({ "pads", "steps", "length", "layer", "muted", "mixMute", "solo", "automation", "locks" }));
    EXPECT_EQ (keysOf (bank["pads"][3]),
               list ({ "name", "sample", "start", "end", "mode", "pitch", "gain", "reverse", "choke", "bus", "pan", "shape",
                       "sync", "sourceBpm", "sourceKey", "instrument" }));
    EXPECT_EQ (keysOf (bank["pads"][0]),
               list ({ "name", "sample", "start", "end", "mode", "pitch", "gain", "reverse", "choke", "bus", "shape", "sync",
                       "sourceBpm", "sourceKey", "eq", "fxRack", "arp" }));
    EXPECT_EQ (keysOf (bank["locks"][0]),
               list ({ "pad", "step", "pitch", "filter", "pan", "fx", "chance", "ratchet", "when", "len", "nudge", "knobs" }));
    EXPECT_EQ (keysOf (bank["automation"][0]), list ({ "target", "index", "values" }));
    EXPECT_EQ (bank["automation"][0]["values"].size(), 64);
    // Two hex digits for each of the bank's 16 steps make 32 characters. An automation lane, by
    // contrast, always writes its 64 values.
    EXPECT_EQ (bank["steps"][0].toString().length(), 32);
    EXPECT_EQ (keysOf (bank["pads"][3]["instrument"]), list ({ "engine", "params" }));
    // An unused scene is written as null, so the scenes after it keep their positions.
    EXPECT_TRUE (v["scenes"][1].isVoid());
    EXPECT_EQ (keysOf (v["scenes"][0]), list ({ "buses", "master", "mods" }));
    EXPECT_EQ (keysOf (v["buses"][1]),
               list ({ "name", "lowCut", "highCut", "low", "mid", "midHz", "high", "level", "pan", "mute", "chain", "duck" }));
    EXPECT_EQ (keysOf (v["buses"][0]).size(), 11); // no ducking source, no "duck"
    EXPECT_EQ (v["buses"][2]["duck"]["from"].toString(), "pad:401");
    EXPECT_EQ (v["buses"][1]["duck"]["from"].toString(), "bus:0");
    EXPECT_EQ (keysOf (v["mods"][0]),
               list ({ "shape", "sync", "beats", "hz", "depth", "retrigger", "steps", "target", "targetIndex", "crossFrom",
                       "crossRate", "crossAmount" }));
    // An index is written as an integer, without the ".0" that whole doubles get.
    EXPECT_TRUE (v["mods"][0]["targetIndex"].isInt());
    EXPECT_EQ (keysOf (v["master"]), list ({ "glue", "glueAmount", "limiter", "effects" }));
    EXPECT_EQ (keysOf (v["effects"]), list ({ "filter", "echo", "reverb", "crush", "order" }));
    EXPECT_EQ (v["effects"]["order"][0].toString(), "crush");
}

TEST (KitFile, StepsLocksKnobsAndLanesInTheirCompactForms)
{
    Kit kit;
    auto& bank = kit.banks[0];
    bank.steps[0][0] = 110;
    bank.steps[0][1] = 5;
    bank.steps[0][16] = 99; // beyond the length: never written
    bank.locks[2][3].len = 48;
    bank.locks[2][40].pitch = 5; // beyond the length
    bank.knobs[5][1].values[2] = 127;
    bank.knobs[5][1].values[7] = 254;
    AutomationLane lane;
    lane.target = { ModTargetKind::busMid, 2 };
    lane.values[0] = 0.12345f;
    lane.values[1] = 1.0f;
    bank.automation.push_back (lane);
    bank.automation.push_back ({}); // target none: dropped on reading

    const auto v = kit.toVar();
    // 110 is 6e and 5 is 05 in hex, followed by 14 empty steps to fill the bank's 16.
    EXPECT_EQ (v["banks"][0]["steps"][0].toString(), "6e05" + juce::String::repeatedString ("00", 14));
    const auto& locks = v["banks"][0]["locks"];
    // One record for pad 2, step 3, and one for pad 5, step 1, which has only knobs set. The lock
    // at step 40 lies past the bank's 16 steps and is not written.
    ASSERT_EQ (locks.size(), 2);
    // A lock record writes its basic keys even when only len was changed. "nudge" and "knobs" are
    // added only when they are used.
    EXPECT_EQ (keysOf (locks[0]), list ({ "pad", "step", "pitch", "filter", "pan", "fx", "chance", "ratchet", "when", "len" }));
    EXPECT_EQ (locks[0]["when"].toString(), "always");
    EXPECT_EQ ((int) locks[1]["pad"], 5);
    const auto& knobs = locks[1]["knobs"];
    // An untouched knob is written as -1, and a set one as its byte divided by 254, so 127 gives
    // 0.5 and 254 gives 1.0.
    EXPECT_EQ ((double) knobs[0], -1.0);
    EXPECT_EQ ((double) knobs[2], 0.5);
    EXPECT_EQ ((double) knobs[7], 1.0);
    // Lane values are rounded to three decimals, so this one reads back as 0.123f and not as the
    // 0.12345f that was set.
    EXPECT_EQ ((double) v["banks"][0]["automation"][0]["values"][0], 0.123);
    // The writer keeps a lane without a target. The reader is the one that drops it, which is why
    // one lane of the two remains below.
    EXPECT_EQ (v["banks"][0]["automation"][1]["target"].toString(), "none");

    const auto back = Kit::fromVar (parse (ombrex::sampler::json::toText (v)));
    const auto& b = back.banks[0];
    EXPECT_EQ (b.steps[0][0], 110);
    EXPECT_EQ (b.steps[0][16], 0);
    EXPECT_EQ (b.locks[2][3].len, 48);
    EXPECT_EQ (b.locks[2][40], StepLock());
    EXPECT_EQ (b.knobs[5][1], bank.knobs[5][1]);
    ASSERT_EQ (b.automation.size(), 1u);
    EXPECT_EQ (b.automation[0].values[0], 0.123f);

    // Every knob byte comes back although it passes through three decimals.
    for (int byte = 0; byte <= 254; ++byte)
    {
        Kit k;
        k.banks[0].knobs[0][0].values[0] = (uint8_t) byte;
        EXPECT_EQ (Kit::fromVar (parse (ombrex::sampler::json::toText (k.toVar()))).banks[0].knobs[0][0].values[0], byte);
    }
}

TEST (KitFile, OlderAndPartialFilesReadWithTheirDefaults)
{
    struct Case
    {
        const char* name;
        std::string json;
        std::function<void (const Kit&)> check;
    };
    // Each text goes through kitFrom, so besides its own check every case also requires both
    // readers to give the same kit.
    const Case cases[] = {
        { "not an object", "[1, 2]", [] (const Kit& k) { EXPECT_TRUE (k == Kit()); } },
        { "no banks", R"({"bpm": 90, "buses": []})",
          [] (const Kit& k) {
              // Missing and empty "banks" both give one default bank, so code that uses banks[0]
              // finds one after any reading.
              EXPECT_EQ (k.banks.size(), 1u);
              EXPECT_EQ (k.bpm, 90.0);
              EXPECT_EQ (k.buses, Kit::defaultBuses());
          } },
        { "empty banks", R"({"buses": [], "banks": []})", [] (const Kit& k) { EXPECT_EQ (k.banks.size(), 1u); } },
        { "older single effect: echo", R"({"fx": 2, "fxAmount": 0.3, "banks": [{}]})",
          [] (const Kit& k) {
              // An older file has one effect for the whole kit, and it lands in the first slot of
              // bus 0 alone. Its amount of 0.3 arrives as the echo's third number, while the
              // reverb case below takes its 0.2 as both the first and the third.
              EXPECT_EQ (k.buses[0].chain[0], (Effect { EffectKind::echo, 0.5, 0.4, 0.3, true }));
              EXPECT_EQ (k.buses[1].chain[0], Effect());
          } },
        { "older single effect: none", R"({"fx": 0})", [] (const Kit& k) { EXPECT_EQ (k.buses[0].chain[0], Effect()); } },
        { "older single effect: filter by default", R"({"fxAmount": 7})",
          [] (const Kit& k) {
              // Without "fx" the older effect is a filter, and an amount of 7 is limited to 1.
              EXPECT_EQ (k.buses[0].chain[0], (Effect { EffectKind::filter, 1.0, 0.16, 1.0, true }));
          } },
        { "older single effect: reverb", R"({"fx": 3, "fxAmount": 0.2})",
          [] (const Kit& k) {
              EXPECT_EQ (k.buses[0].chain[0], (Effect { EffectKind::reverb, 0.2, 0.4, 0.2, true }));
          } },
        { "older single effect: crush", R"({"fx": 9, "fxAmount": 0.6})",
          [] (const Kit& k) {
              // The older numbers seen here are 0 for none, 2 for echo and 3 for reverb. A number
              // as high as 9 still gives an effect, the crush.
              EXPECT_EQ (k.buses[0].chain[0], (Effect { EffectKind::crush, 0.6, 0.6, 1.0, true }));
          } },
        { "a top-level rack stops the conversion and wins over the master's",
          R"({"fx": 2, "effects": {"reverb": {"on": true}}, "master": {"effects": {"echo": {"on": true}}}})",
          [] (const Kit& k) {
              // Any top-level "effects" means the file is not of the single-effect kind, so "fx"
              // is ignored. The rack is taken whole from the top level: the echo that only the
              // master's rack switches on stays off.
              EXPECT_EQ (k.buses[0].chain[0], Effect());
              EXPECT_TRUE (k.master.effects.slots[2].on);
              EXPECT_FALSE (k.master.effects.slots[1].on);
          } },
        { "bank lengths", R"({"buses": [], "banks": [{"length": 20}, {"length": 40}, {"length": 63}, {"length": 100},
                                                     {"length": 0}, {"length": -17}, {"length": 64.9}, {}]})",
          [] (const Kit& k) {
              // Lengths are cut down to a multiple of 16 and kept within 16 to 64. So 63 gives 48
              // and not 64, and 64.9 loses its fraction first.
              const int expected[] = { 16, 32, 48, 64, 16, 16, 64, 16 };
              ASSERT_EQ (k.banks.size(), 8u);
              for (size_t i = 0; i < 8; ++i)
                  EXPECT_EQ (k.banks[i].length, expected[i]) << i;
          } },
        { "steps strings",
          R"({"buses": [], "banks": [{"length": 40, "steps": [")" + std::string (80, '1')
              + R"(", "6E", "ff", "g5zz", 7, "123"]}]})",
          [] (const Kit& k) {
              // A length of 40 becomes 32, yet step 39 is still read. The string is not cut at the
              // bank's length, so steps beyond it stay in memory and are only left out on writing.
              const auto& s = k.banks[0].steps;
              EXPECT_EQ (s[0][39], 0x11);
              EXPECT_EQ (s[0][40], 0);
              // Upper-case digits count as well, and values stop at 127, so "ff" does not give
              // 255.
              EXPECT_EQ (s[1][0], 110);
              EXPECT_EQ (s[2][0], 127);
              // A character that is no hex digit counts as 0, so "g5" is 0x05. In "123" the last
              // digit has no partner and is dropped.
              EXPECT_EQ (s[3][0], 5);
              EXPECT_EQ (s[3][1], 0);
              EXPECT_EQ (s[4][0], 0);
              EXPECT_EQ (s[5][0], 0x12);
              EXPECT_EQ (s[5][1], 0);
          } },
        { "lock records", R"({"buses": [], "banks": [{"locks": [
              {"pad": 0, "step": 70, "pitch": 3}, {"pad": -1, "step": 0, "pitch": 3}, {"step": 1, "pitch": 3},
              {"pad": 1, "step": 2, "len": 600, "when": "Fill", "ratchet": 0, "nudge": -30},
              {"pad": 1, "step": 3, "when": "notFill", "knobs": [0.5, -1, 2, 0.0019, 0.002]},
              {"pad": 1, "step": 3, "knobs": [-1, 0.25]},
              {"pad": 2, "step": 40, "pitch": -20}]}]})",
          [] (const Kit& k) {
              const auto& b = k.banks[0];
              // A record whose step is out of range is skipped, not moved to the nearest step.
              // Step 70 must leave the last step, 63, alone.
              EXPECT_EQ (b.locks[0][63], StepLock());
              EXPECT_EQ (b.locks[1][2].len, 384);
              // Names match exactly, so "Fill" is unknown and falls back to 0, which is written as
              // "always".
              EXPECT_EQ (b.locks[1][2].when, 0);
              EXPECT_EQ (b.locks[1][2].ratchet, 1);
              EXPECT_EQ (b.locks[1][2].nudge, -11);
              EXPECT_EQ (b.locks[1][3].when, 0); // the later record for the step wins
              const auto& knobs = b.knobs[1][3].values;
              // Knobs are merged across records for the same step, unlike the other fields, which
              // the later record replaces. Its -1 leaves the 0.5 from the earlier record in place,
              // and its 0.25 fills the knob that record had left unset.
              EXPECT_EQ (knobs[0], 127); // kept from the earlier record
              EXPECT_EQ (knobs[1], 64);  // 63.5 rounds to even
              EXPECT_EQ (knobs[2], 254);
              // The boundary between bytes 0 and 1: 0.0019 times 254 is 0.48 and rounds to 0,
              // while 0.002 times 254 is 0.51 and rounds to 1.
              EXPECT_EQ (knobs[3], 0);
              EXPECT_EQ (knobs[4], 1);
              EXPECT_EQ (b.locks[2][40].pitch, -12); // beyond the length, kept in memory
          } },
        { "automation lanes", R"({"buses": [], "banks": [{"automation": [
              {"target": "padpitch", "index": 3, "values": [1]}, {"target": "busMid"},
              {"target": "rackLevel", "index": 2, "values": [2, -1, 0.25, "x"]}]}]})",
          [] (const Kit& k) {
              const auto& lanes = k.banks[0].automation;
              // The first lane is gone because "padpitch" does not match the exact spelling
              // "padPitch". A lane with a known target stays, even without an index or values.
              ASSERT_EQ (lanes.size(), 2u);
              EXPECT_EQ (lanes[0].target, (ModTarget { ModTargetKind::busMid, -1 })); // no index: aimed at nothing
              EXPECT_EQ (lanes[0].values, AutomationLane().values);
              EXPECT_EQ (lanes[1].values[0], 1.0f);
              EXPECT_EQ (lanes[1].values[1], 0.0f);
              EXPECT_EQ (lanes[1].values[2], 0.25f);
              EXPECT_EQ (lanes[1].values[3], 0.0f);
          } },
        { "songs", R"({"buses": [], "banks": [{}, {}, {}], "song": [{"bank": 5}, {"bank": 2, "repeats": 0},
                                                                   {"bank": 1, "repeats": 99}, {"bank": -4}]})",
          [] (const Kit& k) {
              // There are three banks, so the entry for bank 5 is dropped, while bank -4 is raised
              // to 0 and kept. Repeats are held within 1 to 16.
              ASSERT_EQ (k.song.size(), 3u);
              EXPECT_EQ (k.song[0], (SongEntry { 2, 1 }));
              EXPECT_EQ (k.song[1], (SongEntry { 1, 16 }));
              EXPECT_EQ (k.song[2], (SongEntry { 0, 1 }));
          } },
        { "older pads", R"({"buses": [], "banks": [{"pads": [{"fx": true}, {}, {"fx": false, "bus": 3},
              {"start": 0.6, "end": 0.2}, {"start": -1, "end": 7}, {"sourceBpm": -90, "decay": 9}]}]})",
          [] (const Kit& k) {
              const auto& p = k.banks[0].pads;
              // Older pads have "fx" in place of "bus": true means bus 0, and false or no key
              // means bus 1. Where "bus" is present it decides, as on the third pad.
              EXPECT_EQ (p[0].bus, 0);
              EXPECT_EQ (p[1].bus, 1);
              EXPECT_EQ (p[2].bus, 3);
              EXPECT_EQ (p[3].start, 0.6);
              // The end may not lie before the start, so 0.2 is raised to 0.6. The start stays as
              // it was written.
              EXPECT_EQ (p[3].end, 0.6);
              EXPECT_EQ (p[4].start, 0.0);
              EXPECT_EQ (p[4].end, 1.0);
              EXPECT_EQ (p[5].sourceBpm, 0.0);
          } },
        { "instrument pads", R"({"buses": [], "banks": [{"pads": [
              {"instrument": {"engine": "fm", "params": {"index_decay": 0.9, "ratio": 3, "junk": 1}}},
              {"instrument": {"engine": "FM", "params": {"ratio": 0.5}}},
              {"instrument": "bass"}, {"instrument": {"engine": "hats"}}]}]})",
          [] (const Kit& k) {
              const auto& p = k.banks[0].pads;
              EXPECT_TRUE (p[0].instrument);
              EXPECT_EQ (p[0].engine, ombrex::inst::Engine::fm);
              // Parameters are matched by name and stored by position: "ratio" is slot 0 and
              // limited to 1, and "index_decay" is slot 2. Names the engine does not have, like
              // "junk", are skipped.
              EXPECT_EQ (p[0].params[0], 1.0f);
              EXPECT_EQ (p[0].params[1], 0.4f); // the engine's default
              EXPECT_EQ (p[0].params[2], 0.9f);
              EXPECT_EQ (p[0].params[6], 0.0f);
              // An engine name that is not matched exactly turns the whole section off, and the
              // 0.5 given for "ratio" is not kept either.
              EXPECT_FALSE (p[1].instrument);
              EXPECT_EQ (p[1].params, Pad().params);
              EXPECT_FALSE (p[2].instrument);
              EXPECT_TRUE (p[3].instrument);
              EXPECT_EQ (p[3].params[1], 0.6f);
          } },
        { "pad sections", R"({"buses": [], "banks": [{"pads": [{"shape": {"decay": 0, "release": 0.001, "filter": 9},
              "eq": {"midHz": 50, "midQ": 99, "low": -40}, "arp": {"pattern": "Up", "rate": "1/8T", "scale": "blues",
              "gate": 0, "octaves": 5, "root": 12}, "fxRack": {"order": ["crush", "crush", "nope"]}}]}]})",
          [] (const Kit& k) {
              const auto& p = k.banks[0].pads[0];
              EXPECT_EQ (p.shape.decay, 0.01);
              EXPECT_EQ (p.shape.release, 0.005);
              EXPECT_EQ (p.shape.filter, 3);
              EXPECT_EQ (p.eq.midHz, 100.0);
              EXPECT_EQ (p.eq.midQ, 10.0);
              EXPECT_EQ (p.eq.low, -15.0);
              EXPECT_EQ (p.arp.pattern, arp::Pattern::up);
              EXPECT_EQ (p.arp.rate, arp::Rate::eighthTriplet);
              EXPECT_EQ (p.arp.scale, 9);
              EXPECT_EQ (p.arp.gate, 1);
              EXPECT_EQ (p.arp.octaves, 3);
              EXPECT_EQ (p.arp.root, 11);
              // Each known effect is swapped into the next free place. Starting from 0, 1, 2, 3,
              // crush (3) changes places with 0, which gives 3, 1, 2, 0 and not 3, 0, 1, 2. The
              // repeated and the unknown name change nothing, so each effect still appears exactly
              // once.
              EXPECT_EQ (p.fxRack.order, (std::array<int, 4> { 3, 1, 2, 0 }));
          } },
        { "scenes", R"({"buses": [], "scenes": [null, {"buses": [{"name": "Kicks"}]}, 5, {}, {}, {}, {}, {}, {}, {}]})",
          [] (const Kit& k) {
              EXPECT_FALSE (k.scenes[0].used);
              EXPECT_TRUE (k.scenes[1].used);
              EXPECT_EQ (k.scenes[1].buses[0].name, "Kicks");
              // Only the first bus is named in the text. The others are filled from the default
              // buses, so every scene that is read has a full set.
              EXPECT_EQ (k.scenes[1].buses[3].name, "Vox");
              EXPECT_FALSE (k.scenes[2].used);
              // An empty object counts as a used scene with defaults. Null, or a value that is no
              // object, such as the 5, leaves the scene unused.
              EXPECT_TRUE (k.scenes[7].used);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (kitFrom (c.json));
    }
}

TEST (KitFile, LimitsCutOffTheExcess)
{
    juce::String banks, song, lanes;
    // Bank 25 gets a length of its own, so that the test can tell the first 26 banks were kept and
    // not just some 26.
    for (int i = 0; i < 30; ++i)
        banks << (i > 0 ? "," : "") << "{\"length\": " << (i == 25 ? 48 : 16) << "}";
    // The bank numbers stay below 26, so every entry names a bank that is kept. Otherwise entries
    // would go for their missing bank, and the count would not show the limit of 64.
    for (int i = 0; i < 70; ++i)
        song << (i > 0 ? "," : "") << "{\"bank\": " << (i % 26) << "}";
    for (int i = 0; i < 20; ++i)
        lanes << (i > 0 ? "," : "") << "{\"target\": \"padPan\", \"index\": " << i << "}";
    const auto kit = kitFrom (
        ("{\"buses\": [], \"banks\": [" + banks + "], \"song\": [" + song + "], \"scenes\": [{},{},{},{},{},{},{},{},{},{}]}")
            .toStdString());
    EXPECT_EQ (kit.banks.size(), 26u);
    EXPECT_EQ (kit.banks[25].length, 48);
    EXPECT_EQ (kit.song.size(), 64u);
    const auto lanesKit = kitFrom (("{\"banks\": [{\"automation\": [" + lanes + "]}]}").toStdString());
    ASSERT_EQ (lanesKit.banks[0].automation.size(), 16u);
    EXPECT_EQ (lanesKit.banks[0].automation[15].target.index, 15);
}

TEST (SectionRecords, ReadersClampAndFallBack)
{
    // The position chooses the default name when the text gives none that can be used. A position
    // past the last bus takes the last name, "Vox".
    auto bus = [] (const std::string& text, int position) { return busFromVar (parse (text), position); };
    EXPECT_EQ (bus (R"({"duck": {"from": "pad:999"}})", 0).duck.fromIndex, 415);
    EXPECT_EQ (bus (R"({"duck": {"from": "pad:999"}})", 0).duck.fromKind, Duck::fromPad);
    EXPECT_EQ (bus (R"({"duck": {"from": "bus:7"}})", 0).duck.fromIndex, 3);
    // The source's kind and its number are read separately. Without a readable number the kind
    // stays and the index is 0, while an unknown kind like "deck" means no source at all.
    EXPECT_EQ (bus (R"({"duck": {"from": "bus:x"}})", 0).duck, (Duck { Duck::fromBus, 0 }));
    EXPECT_EQ (bus (R"({"duck": {"from": "deck:1", "ratio": 50}})", 0).duck, (Duck { Duck::noSource, 0, -24, 20 }));
    EXPECT_EQ (bus (R"({"name": "abcdefghijklmnopqrstuvwxyz0123"})", 0).name, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ (bus (R"({"name": ""})", 5).name, "Vox");
    // A number is no name, so position 1 supplies "Bass". The level of 3 and the low cut of 1 are
    // limited to values that equal the Bus defaults, so only the name differs from a new bus.
    EXPECT_EQ (bus (R"({"name": 12, "level": 3, "lowCut": 1})", 1), ([] {
                   Bus b;
                   b.name = "Bass";
                   return b;
               }()));

    // A bus without a ducking source writes no "duck" and reads back the defaults.
    Bus plain;
    plain.name = "Drums";
    plain.duck.threshold = -3; // not written without a source
    EXPECT_FALSE (busToVar (plain).getDynamicObject()->hasProperty ("duck"));
    EXPECT_EQ (busFromVar (parse (ombrex::sampler::json::toText (busToVar (plain))), 0).duck, Duck());

    const auto one = chainFromVar (parse (R"([{"kind": "echo", "amount": 2}])"));
    EXPECT_EQ (one[0], (Effect { EffectKind::echo, 1.0, 0.5, 1.0, true }));
    EXPECT_EQ (one[1], Effect());
    // An entry that cannot be used still takes up its slot. "Reverb" with a capital gives no
    // effect in slot 1, and "x" leaves slot 2 at the default, but neither moves the later entries
    // forward.
    const auto five = chainFromVar (parse (R"([{}, {"kind": "Reverb"}, "x", {"kind": "crush"}, {"kind": "crush"}])"));
    EXPECT_EQ (five[1].kind, EffectKind::none);
    EXPECT_EQ (five[2], Effect());

    const auto rack = rackFromVar (parse (R"({"order": ["crush", "nope", "crush"], "echo": {"on": true, "amount": -3}})"));
    EXPECT_EQ (rack.order, (std::array<int, 4> { 3, 1, 2, 0 }));
    EXPECT_EQ (rack.slots[1], (FxRack::Slot { true, 0.0 }));
    EXPECT_EQ (rackFromVar (parse (R"({"order": []})")).order, FxRack::defaultOrder);

    Master master;
    EXPECT_FALSE (masterToVar (master).getDynamicObject()->hasProperty ("effects"));
    // Any difference from the default rack, however small, brings "effects" into the file. The
    // value must then survive the text exactly, as the comparison of the whole master requires.
    master.effects.slots[0].amount = 0.5000001;
    EXPECT_TRUE (masterToVar (master).getDynamicObject()->hasProperty ("effects"));
    EXPECT_EQ (masterFromVar (parse (ombrex::sampler::json::toText (masterToVar (master)))), master);
    EXPECT_EQ (masterFromVar (juce::var (3)), Master());

    auto mod = [] (const std::string& text) { return modFromVar (parse (text)); };
    // A target of "none" discards its index, so there is a single form of having no target and it
    // compares equal to the default.
    EXPECT_EQ (mod (R"({"target": "none", "targetIndex": 3})").target, ModTarget());
    // Target indices are kept as written, out of range too (they then aim at nothing).
    EXPECT_EQ (mod (R"({"target": "padPan", "targetIndex": 999})").target, (ModTarget { ModTargetKind::padPan, 999 }));
    EXPECT_EQ (mod (R"({"target": "busMid", "targetIndex": -7})").target, (ModTarget { ModTargetKind::busMid, -7 }));
    EXPECT_EQ (mod (R"({"target": "effectAmount", "targetIndex": 12})").target, (ModTarget { ModTargetKind::effectAmount, 12 }));
    EXPECT_EQ (mod (R"({"target": "instParam", "targetIndex": 5000})").target, (ModTarget { ModTargetKind::instParam, 5000 }));
    EXPECT_EQ (mod (R"({"target": "rackLevel", "targetIndex": 4})").target, (ModTarget { ModTargetKind::rackLevel, 4 }));
    // A missing index becomes -1, which aims at nothing. Reading it as 0 would aim the modulator
    // at the first bus.
    EXPECT_EQ (mod (R"({"target": "busMid"})").target, (ModTarget { ModTargetKind::busMid, -1 }));
    EXPECT_EQ (mod (R"({"crossFrom": 9})").crossFrom, 3);
    EXPECT_EQ (mod (R"({"crossFrom": -5})").crossFrom, -1);
    EXPECT_EQ (mod (R"({"shape": "Square", "retrigger": "bar"})").shape, Modulator::Shape::sine);
    EXPECT_EQ (mod (R"({"shape": "square", "retrigger": "bar"})").retrigger, Modulator::Retrigger::bar);
    // The text has more values than there are steps. The extra ones are 0.7, so a reader that let
    // them wrap or shift would not leave 1.0 in the last step checked.
    const auto steps = mod (R"({"steps": [2, -2, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.7, 0.7, 0.7, 0.7]})").steps;
    EXPECT_EQ (steps[0], 1.0);
    EXPECT_EQ (steps[1], -1.0);
    EXPECT_EQ (steps[2], 0.5);
    EXPECT_EQ (steps[15], 1.0);

    std::vector<ChainPreset> presets { { "Wet", {} }, { "", {} }, { "Dry", {} } };
    presets[0].chain[2].kind = EffectKind::reverb;
    const auto back = chainPresetsFromVar (parse (ombrex::sampler::json::toText (chainPresetsToVar (presets))));
    ASSERT_EQ (back.size(), 2u); // the nameless entry is skipped
    EXPECT_EQ (back[0], presets[0]);
    EXPECT_EQ (back[1].name, "Dry");
}

TEST (KitFile, TargetIndicesAreKeptAsReadAndWrittenBack)
{
    // Each kind with indices inside its range, just past it, and far outside it either way.
    const char* const kinds[] = { "padPitch", "padCutoff", "padResonance", "padPan",       "padLevel",  "busLow",   "busMid",
                                  "busHigh",  "busLevel",  "busPan",       "effectAmount", "instParam", "rackLevel" };
    // The highest valid index for each entry of kinds, so both arrays must change together.
    const int highest[] = { 415, 415, 415, 415, 415, 3, 3, 3, 3, 3, 11, 3327, 3 };
    for (int k = 0; k < (int) std::size (kinds); ++k)
    {
        // Both arrays follow the order of ModTargetKind starting at value 1. A kind added in the
        // middle of the enum has to be added at the same place here.
        const auto kind = (ModTargetKind) (k + 1);
        // 999 is out of range for a pad or a bus but valid for "instParam", so the expected answer
        // is worked out from highest for each kind and not fixed for each index.
        for (const int index : { 0, highest[k], highest[k] + 1, 999, -7, -1, 1 << 24, std::numeric_limits<int>::max(),
                                 std::numeric_limits<int>::min() })
        {
            const auto what = std::string (kinds[k]) + " " + std::to_string (index);
            const bool inRange = index >= 0 && index <= highest[k];
            const auto i = std::to_string (index);
            const auto target = std::string (R"("target": ")") + kinds[k] + "\"";
            // The same target goes into the three places that hold one: the kit's modulators, a
            // scene's modulators and an automation lane. The lane's key is "index", the others use
            // "targetIndex".
            const auto text = R"({"mods": [{)" + target + R"(, "targetIndex": )" + i + R"(}], "scenes": [{"mods": [{)" + target
                + R"(, "targetIndex": )" + i + R"(}]}], "banks": [{"automation": [{)" + target + R"(, "index": )" + i + "}]}]}";

            const auto kit = kitFrom (text);
            const ModTarget read { kind, index };
            EXPECT_EQ (kit.mods[0].target, read) << what;
            EXPECT_EQ (kit.scenes[0].mods[0].target, read) << what;
            // A lane aimed at nothing must not be dropped on reading, or saving the kit would lose
            // it. Only lanes with no target or an unknown one are left out.
            ASSERT_EQ (kit.banks[0].automation.size(), 1u) << what;
            EXPECT_EQ (kit.banks[0].automation[0].target, read) << what;
            EXPECT_EQ (targetInRange (read), inRange) << what;

            const auto written = kit.toVar();
            EXPECT_EQ (written["mods"][0]["target"].toString(), kinds[k]) << what;
            EXPECT_EQ ((int) written["mods"][0]["targetIndex"], index) << what;
            EXPECT_EQ ((int) written["scenes"][0]["mods"][0]["targetIndex"], index) << what;
            EXPECT_EQ ((int) written["banks"][0]["automation"][0]["index"], index) << what;
            EXPECT_TRUE (kitFrom (ombrex::sampler::json::toText (written)) == kit) << what << ": a second round changes nothing";
        }
    }
    EXPECT_FALSE (targetInRange ({ ModTargetKind::none, -1 }));
    EXPECT_FALSE (targetInRange ({ ModTargetKind::none, 0 }));
}

TEST (KitFile, HostileFilesReadSafely)
{
    struct Case
    {
        const char* name;
        std::string json;
        std::function<void (const Kit&)> check;
    };
    std::string manyLocks = R"({"buses": [], "banks": [{"locks": [)";
    // All the records are for the same pad and step, and the last one wins. Its chance is 199999 %
    // 101 = 19, which shows that the array was read to its end.
    for (int i = 0; i < 200000; ++i)
        manyLocks += (i > 0 ? "," : "") + std::string (R"({"pad": 15, "step": 63, "chance": )") + std::to_string (i % 101) + "}";
    manyLocks += "]}]}";
    const Case cases[] = {
        { "wrong types", R"({"bpm": "fast", "swing": true, "volume": [1], "buses": {"a": 1}, "master": 4, "mods": "x",
                            "scenes": 5, "song": [1, "a", null], "songLoop": 0, "banks": "many"})",
          [] (const Kit& k) {
              EXPECT_EQ (k.bpm, 120.0);
              EXPECT_EQ (k.swing, 0.0);
              EXPECT_EQ (k.volume, 0.85);
              EXPECT_EQ (k.master, Master());
              // The number 0 is not taken for false. A value of the wrong type gives the default,
              // which is true here.
              EXPECT_TRUE (k.songLoop);
              EXPECT_EQ (k.banks.size(), 1u);
              EXPECT_EQ (k.song.size(), 3u); // entries that are not records take the defaults
          } },
        { "wrong types inside banks", R"({"buses": [], "banks": [7, {"pads": [null, "x", {"name": 5, "gain": "loud",
              "reverse": 1, "sample": ["a"]}], "steps": {}, "locks": [1, [2], {"pad": "0", "step": 0}],
              "automation": [{"target": 3}], "muted": "all", "layer": "yes"}]})",
          [] (const Kit& k) {
              ASSERT_EQ (k.banks.size(), 2u);
              // A bank entry that is no object still takes its position as a default bank.
              // Dropping it would shift the banks that follow and the song entries that name them.
              EXPECT_TRUE (k.banks[0] == Bank());
              // A copy, so that the one expected difference can be put back before the whole bank
              // is compared with a default one.
              auto second = k.banks[1];
              EXPECT_EQ (second.pads[2].bus, 1); // a pad record without "bus" or "fx" is an older pad
              second.pads[2].bus = 0;
              EXPECT_TRUE (second == Bank());
          } },
        { "out-of-range values", R"({"bpm": 1e308, "swing": -5, "volume": 1e999, "buses": [{"lowCut": -1e300,
              "pan": 99}], "banks": [{"length": 1e20, "muted": 4294967295, "pads": [{"pitch": 1e10, "choke": -9,
              "mode": 3.99, "gain": -0.0, "end": -1e-320}], "locks": [{"pad": 1e10, "step": 0}, {"pad": 0,
              "step": 0, "len": -1e300, "chance": 1e300}]}], "song": [{"bank": 99999999999, "repeats": -1e18}]})",
          [] (const Kit& k) {
              EXPECT_EQ (k.bpm, 250.0);
              EXPECT_EQ (k.swing, 0.0);
              EXPECT_EQ (k.volume, 0.85); // beyond a double: ignored
              EXPECT_EQ (k.buses[0].lowCut, 20.0);
              EXPECT_EQ (k.buses[0].pan, 1.0);
              const auto& b = k.banks[0];
              // A number like 1e20 has to be limited while it is still a double, since converting
              // a double to an int that cannot hold it is undefined. The same goes for the lock's
              // len of -1e300, which becomes 1.
              EXPECT_EQ (b.length, 64);
              EXPECT_EQ (b.muted, 0xffff);
              EXPECT_EQ (b.pads[0].pitch, 24.0);
              EXPECT_EQ (b.pads[0].choke, 0);
              EXPECT_EQ (b.pads[0].mode, 2);
              EXPECT_EQ (b.pads[0].end, 0.0);
              EXPECT_EQ (b.locks[0][0].len, 1);
              EXPECT_EQ (b.locks[0][0].chance, 100);
              EXPECT_TRUE (k.song.empty()); // bank 25 does not exist
          } },
        { "file names that leave the folder", R"({"buses": [], "banks": [{"pads": [{"sample": "../../etc/passwd"},
              {"sample": "/etc/passwd"}, {"sample": ".."}, {"sample": "."}, {"sample": "a\\b.wav"},
              {"sample": "tab\there.wav"}, {"sample": "Kick 0a1b2c3d.wav"}, {"sample": "..wav"}]}]})",
          [] (const Kit& k) {
              const auto& p = k.banks[0].pads;
              // The first six names have a path separator, are "." or "..", or contain a control
              // character: in a raw string the \t reaches the parser as a JSON escape for a tab.
              // "..wav" passes because leading dots alone do not leave the folder.
              for (int i = 0; i < 6; ++i)
                  EXPECT_TRUE (p[(size_t) i].sample.isEmpty()) << i;
              EXPECT_EQ (p[6].sample, "Kick 0a1b2c3d.wav");
              EXPECT_EQ (p[7].sample, "..wav");
          } },
        { "a huge lock array", manyLocks, [] (const Kit& k) { EXPECT_EQ (k.banks[0].locks[15][63].chance, 199999 % 101); } },
        { "text escapes", R"({"buses": [{"name": "A\u0000B\ud800C\ud83c\udfb5"}]})",
          [] (const Kit& k) {
              // A NUL and half of a surrogate pair each become U+FFFD, while the complete pair
              // joins into one character of four bytes. The literal is split because B and C are
              // hex digits and would extend the escape before them.
              EXPECT_EQ (k.buses[0].name,
                         juce::String (juce::CharPointer_UTF8 ("A\xef\xbf\xbd"
                                                               "B\xef\xbf\xbd"
                                                               "C\xf0\x9f\x8e\xb5")));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (kitFrom (c.json));
    }
}

TEST (KitFile, MalformedTextIsRefusedWithAReason)
{
    struct Case
    {
        std::string text;
        // A fragment looked for anywhere in the message, so the surrounding wording may change
        // without breaking the cases.
        const char* reason;
    };
    // Only opening brackets, far more than the depth limit. The depth must be checked on the way
    // in, because a parser that recursed to the end of this text could exhaust the stack.
    std::string deep (100000, '[');
    std::string wide = "{";
    for (int i = 0; i < 300; ++i)
        wide += (i > 0 ? "," : "") + std::string ("\"k") + std::to_string (i) + "\": 1";
    wide += "}";
    const Case cases[] = {
        { "", "not a JSON object" },
        { "17", "not a JSON object" },
        { "{\"bpm\": 1.}", "not well-formed" },
        { "{\"bpm\": -}", "not well-formed" },
        { "{\"bpm\": 01}", "not well-formed" },
        { "{\"bpm\": 120", "not well-formed" },
        { "{\"bpm\": 120,}", "not well-formed" },
        { "{'bpm': 120}", "not well-formed" },
        { "{\"a\": \"\\x\"}", "not well-formed" },
        { "{\"a\": \"\\u12\"}", "not well-formed" },
        { "{\"a\": \"line\nbreak\"}", "not well-formed" },
        { "{\"a\": tru}", "not well-formed" },
        { "{} {}", "content after its end" },
        { "{\"a\": \"\xc3\x28\"}", "not valid UTF-8" },
        { "{\"a\": \"\xed\xa0\x80\"}", "not valid UTF-8" },
        { "{\"a\": \"\xc0\xaf\"}", "not valid UTF-8" },
        { deep, "nests deeper" },
        { wide, "more than 256 members" },
    };
    // Holds one zero more than maxValues, so the text is well-formed and only the count can refuse
    // it.
    std::string many = "[";
    for (int i = 0; i < ombrex::sampler::json::maxValues; ++i)
        many += "0,";
    many += "0]";
    // maxDepth brackets around one empty array. The innermost array holds no values but still
    // counts as a level, so this is one level too deep.
    std::string emptyDeep =
        std::string (ombrex::sampler::json::maxDepth, '[') + "[]" + std::string (ombrex::sampler::json::maxDepth, ']');
    const Case limits[] = { { many, "more than 4000000 values" }, { emptyDeep, "nests deeper" } };
    auto refused = [] (const Case& c) {
        // Starts with a value, so that the void result below shows parse clearing it on failure
        // instead of leaving the old content in place.
        juce::var v (5);
        const auto result = ombrex::sampler::json::parse (c.text.data(), c.text.size(), v);
        EXPECT_TRUE (result.failed()) << c.text.substr (0, 40);
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.text.substr (0, 40) << ": " << result.getErrorMessage();
        EXPECT_TRUE (v.isVoid());
        // Read without framework values, the text is refused for the same reason.
        bool called = false;
        // The callback must not run on refused text. Code that fills a kit inside it can therefore
        // rely on the whole document having been accepted.
        const auto direct =
            ombrex::sampler::json::read (c.text.data(), c.text.size(), [&called] (const ombrex::sampler::json::In&) {
                called = true;
                return juce::Result::ok();
            });
        EXPECT_EQ (direct.getErrorMessage(), result.getErrorMessage());
        EXPECT_FALSE (called);
    };
    for (const auto& c : cases)
        refused (c);
    for (const auto& c : limits)
        refused (c);
    // A byte-order mark at the start is skipped on reading, although the kit writer never puts one
    // there.
    const std::string bom = "\xef\xbb\xbf{\"bpm\": 99}";
    EXPECT_EQ (kitFrom (bom).bpm, 99.0);
    // One byte above the limit and nothing but spaces. Getting the size as the reason shows that
    // the length is checked before the content.
    std::string huge ((size_t) ombrex::sampler::json::maxFileBytes + 1, ' ');
    juce::var v;
    EXPECT_TRUE (ombrex::sampler::json::parse (huge.data(), huge.size(), v).getErrorMessage().contains ("larger than"));
}

TEST (KitFile, DamagedFileIsKeptAsideAndTheKitUntouched)
{
    test::TempDataFolder data;
    const auto file = data.file ("Sampler").getChildFile ("kit.json");
    Kit kit;
    kit.bpm = 101;

    // A missing file is an outcome of its own, apart from damage, and leaves the caller's kit as
    // it was.
    EXPECT_EQ (readKitFile (file, kit).outcome, FileRead::missing);
    EXPECT_EQ (kit.bpm, 101.0);

    ASSERT_TRUE (writeKitFile (file, test::fullKit (2, 3, 1)).isEmpty());
    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    EXPECT_EQ (raw[0], '{'); // no byte-order mark
    const auto bytes = raw.toString();
    // With every CR LF pair removed, any line feed still there would have been written without its
    // CR.
    EXPECT_FALSE (bytes.replace ("\r\n", "").containsChar ('\n'));
    Kit read;
    EXPECT_EQ (readKitFile (file, read).outcome, FileRead::read);
    EXPECT_TRUE (read == test::fullKit (2, 3, 1));

    const juce::String damagedText = "{\"bpm\": 99, \"banks\": [";
    file.replaceWithText (damagedText);
    const auto result = readKitFile (file, kit);
    EXPECT_EQ (result.outcome, FileRead::damaged);
    EXPECT_EQ (kit.bpm, 101.0);
    // The message names both the file that failed and the name it was kept under, so whoever reads
    // it can find the old data.
    EXPECT_TRUE (result.error.contains ("kit.json could not be read")) << result.error;
    EXPECT_TRUE (result.error.contains (result.keptAs.getFileName())) << result.error;
    // The damaged file is moved, not copied, so the next save cannot overwrite it. Its text is
    // kept byte for byte.
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (result.keptAs.getFileName().startsWith ("kit damaged "));
    EXPECT_EQ (result.keptAs.loadFileAsString(), damagedText);

    // A session file that cannot be read stays where it is when asked.
    const auto session = data.file ("My kit.json");
    // An array is well-formed and json::parse accepts it, but a kit file must hold an object, so
    // this counts as damaged. The last argument, false, turns off the moving aside.
    session.replaceWithText ("[1, 2]");
    EXPECT_EQ (readKitFile (session, kit, false).outcome, FileRead::damaged);
    EXPECT_TRUE (session.existsAsFile());
}

TEST (SamplerJson, ValuesReadAlikeFromFrameworkValuesAndTheDocument)
{
    // Each text's member "v" read through both forms; "w" is never there. Objects are
    // small or, as the last one, larger than the members a look-up keeps at hand.
    std::string wide = "{";
    // Puts "v" in twice, as 4 after the member k20 and as 5 at the end, so both readers must also
    // choose the same one of two equal names in a large object.
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string (i) + "\": " + std::to_string (i) + (i == 20 ? ", \"v\": 4, " : ", ");
    wide += "\"v\": 5}";
    const std::string texts[] = {
        R"({"v": 7})",
        R"({"v": -2147483649})",
        R"({"v": 2147483648})",
        R"({"v": 9223372036854775807})",
        R"({"v": 18446744073709551615})",
        R"({"v": 99999999999999999999})",
        R"({"v": -99999999999999999999})",
        R"({"v": 2.75})",
        R"({"v": -2.75})",
        R"({"v": 1e308})",
        R"({"v": 1e999})",
        R"({"v": -1e999})",
        R"({"v": 1e-999})",
        R"({"v": "12"})",
        R"({"v": "a\u0000b"})",
        R"({"v": ""})",
        R"({"v": true})",
        R"({"v": false})",
        R"({"v": null})",
        R"({"v": []})",
        R"({"v": [1, "x", null]})",
        R"({"v": {}})",
        R"({"v": {"v": 1}})",
        R"({"v": 1, "v": "twice"})",
        R"({"v": "twice", "v": 3.5})",
        R"({})",
        R"([1, 2])",
        wide,
    };
    const ombrex::sampler::json::Key v ("v"), w ("w");
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto values = parse (text);
        const ombrex::sampler::json::In fromValues (values);
        const auto read = ombrex::sampler::json::read (text.data(), text.size(), [&] (const ombrex::sampler::json::In& root) {
            // Compares a member that may be there, one that never is, and the root itself, which
            // is an array in one of the texts.
            for (const auto& [a, b] :
                 { std::pair (ombrex::sampler::json::member (fromValues, v), ombrex::sampler::json::member (root, v)),
                   std::pair (ombrex::sampler::json::member (fromValues, w), ombrex::sampler::json::member (root, w)),
                   std::pair (fromValues, root) })
            {
                // The fallbacks -3.5 and -3 do not occur as values in the texts, so a reader that
                // falls back where the other finds a number gives a different result.
                EXPECT_EQ (ombrex::sampler::json::number (a, -3.5), ombrex::sampler::json::number (b, -3.5));
                EXPECT_EQ (ombrex::sampler::json::integer (a, -3), ombrex::sampler::json::integer (b, -3));
                // Asked with both fallbacks, because one alone can hide a difference: with true, a
                // real true and a value of the wrong type look the same.
                EXPECT_EQ (ombrex::sampler::json::boolean (a, true), ombrex::sampler::json::boolean (b, true));
                EXPECT_EQ (ombrex::sampler::json::boolean (a, false), ombrex::sampler::json::boolean (b, false));
                EXPECT_EQ (ombrex::sampler::json::text (a), ombrex::sampler::json::text (b));
                EXPECT_EQ (ombrex::sampler::json::fileName (a), ombrex::sampler::json::fileName (b));
                EXPECT_EQ (ombrex::sampler::json::isObject (a), ombrex::sampler::json::isObject (b));
                EXPECT_EQ (ombrex::sampler::json::size (a), ombrex::sampler::json::size (b));
                EXPECT_EQ (ombrex::sampler::json::has (a, v), ombrex::sampler::json::has (b, v));
                std::vector<double> elementsA, elementsB;
                // Visits at most two elements, so [1, "x", null] gives 1 and -1, the fallback for
                // text, and never reaches the null.
                ombrex::sampler::json::forEach (a, 2, [&elementsA] (const ombrex::sampler::json::In& e) {
                    elementsA.push_back (ombrex::sampler::json::number (e, -1));
                });
                ombrex::sampler::json::forEach (b, 2, [&elementsB] (const ombrex::sampler::json::In& e) {
                    elementsB.push_back (ombrex::sampler::json::number (e, -1));
                });
                EXPECT_EQ (elementsA, elementsB);
            }
            return juce::Result::ok();
        });
        EXPECT_TRUE (read.wasOk()) << read.getErrorMessage();
    }
}

TEST (KitFile, RichKitReadsAlikeFromFrameworkValuesAndTheDocument)
{
    // Every section filled, and the same text with odd members: repeated names, numbers
    // beyond range, text where numbers belong and numbers where text belongs.
    auto kit = test::fullKit (26, 1, 16, 5);
    // Bank 25 is the last of the 26, and 16 is the most repeats an entry may have, so both entries
    // sit at the edge of what reading keeps.
    kit.song = { { 3, 2 }, { 25, 16 } };
    kit.scenes[2] = { true, Kit::defaultBuses(), {}, {} };
    kit.scenes[2].buses[1].duck = { Duck::fromPad, 37 };
    const auto text = ombrex::sampler::json::toText (kit.toVar());
    test::TempDataFolder data;
    const auto file = data.file ("Sampler").getChildFile ("kit.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    Kit read;
    ASSERT_EQ (readKitFile (file, read).outcome, FileRead::read);
    EXPECT_TRUE (read == kitFrom (text));
    EXPECT_TRUE (read == kit);

    auto odd = text;
    // Most replacements contain the text that was searched for, so each search resumes after the
    // inserted part, or it would find the same place for ever. A repeated name sets a bad value
    // before the good one. A name such as "x" takes over the old value, so that the bad one stands
    // alone.
    for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>> {
             { "\"bpm\": ", "\"bpm\": 1e999, \"bpm\": " },
             { "\"gain\": ", "\"gain\": \"0.5\", \"gain\": " },
             { "\"pitch\": ", "\"pitch\": 99999999999999999999, \"x\": " },
             { "\"name\": ", "\"name\": 17, \"y\": " },
             { "\"chance\": ", "\"chance\": -1e999, \"z\": " },
             { "\"len\": ", "\"len\": 18446744073709551615, \"len2\": " },
             { "\"steps\": ", "\"steps\": null, \"steps\": " } })
        for (size_t at = odd.find (from); at != std::string::npos; at = odd.find (from, at + to.size()))
            odd.replace (at, from.size(), to);
    // Guards the table itself: if the key spelling or the spacing changed, no replacement would
    // match and the last check would only repeat the first.
    EXPECT_NE (odd, text);
    // The returned kit is not needed, since kitFrom itself checks that both readers agree. Which
    // values the odd members lead to is left to the other tests.
    kitFrom (odd);
}
