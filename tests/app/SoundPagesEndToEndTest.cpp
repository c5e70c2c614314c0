// The pads screen's sound and kit pages in the real program under a display, playing
// into a private JACK server with its dummy backend. A generated kit of sixteen drum
// voices is on disk before the start; the UI script opens every page by its tab, changes
// one control on each by its name, and the saved kit file afterwards holds every change.
// Screenshots of each page are kept in the build folder for a person to look at.
#include <gtest/gtest.h>
#include "PadsEndToEnd.h"
#include "sampler/Kit.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;
namespace sm = ombrex::sampler;

juce::String pageShot (const juce::String& name)
{
    return "shot:" + pads_e2e::shotPath (name);
}

/// Sixteen kick voices at full level on bank A.
sm::Kit sixteenKicks()
{
    sm::Kit kit;
    for (int p = 0; p < sm::padsPerBank; ++p)
    {
        auto& pad = kit.banks[0].pads[(size_t) p];
        pad.instrument = true;
        pad.engine = ombrex::inst::Engine::kick;
        pad.params = ombrex::inst::defaultPatch (ombrex::inst::Engine::kick).knobs;
        pad.name = "Kick " + juce::String (p + 1);
        pad.gain = 1.0;
    }
    return kit;
}
}

TEST (EndToEndPads, SoundAndKitPagesSaveEveryChange)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto sampler = data.file ("Sampler");
    ASSERT_TRUE (sampler.createDirectory());
    ASSERT_TRUE (sampler.getChildFile ("kit.json").replaceWithText (juce::JSON::toString (sixteenKicks().toVar())));

    // Each page is opened by its tab and one control on it is used by its name or
    // tooltip, each step once that control shows; menus are answered with keys once their
    // items show. The results are checked on the saved file.
    const juce::StringArray steps {
        "click:@Shape",
        "click:@Low",
        pageShot ("page-shape.png"),
        "key:3",
        "click:@Inst",
        "click:@Bell",
        pageShot ("page-inst.png"),
        "click:@Arp",
        "click:@Arp+on",
        pageShot ("page-arp.png"),
        "key:4",
        "click:@Synth",
        "click:@Make+sound",
        pageShot ("page-synth.png"),
        "click:@Buses",
        "click:@Effect+1+of",
        // The first item (Filter), then Return.
        "find:@#1",
        "key:down",
        "key:return",
        pageShot ("page-buses.png"),
        "click:@Duck",
        "click:@None",
        "find:@#2",
        "key:down",
        "key:down",
        "key:return",
        pageShot ("page-duck.png"),
        "key:escape",
        // Closes the ducking editor if Escape did not (a click outside it only closes it).
        "click:@Buses",
        "click:@Master",
        "click:@Glue:+a+gentle",
        pageShot ("page-master.png"),
        // The synth page's wave keys would answer to "Square" too.
        "click:@Shape",
        "click:@Modulators",
        "click:@Square",
        pageShot ("page-modulators.png"),
        "click:@Perform",
        "click:@Scene+1:",
        pageShot ("page-perform.png"),
        "click:@Mixer",
        "click:@Each+pad,10,0",
        pageShot ("page-mixer.png"),
        "click:@Song",
        "click:@Add+bank",
        pageShot ("page-song.png"),
        "dump",
    };
    juce::String output;
    {
        Program app (data.folder, "pads", decks_e2e::jackEnvironment (jack));
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;
        // A step naming a control that never shows fails here.
        ASSERT_TRUE (pads_e2e::runSteps (app, steps));
        EXPECT_EQ (e2e::closeUntilExit (app, display, display.waitFor ("Tamberlo", app.pid, 30000)), 0) << app.output;
        output = app.output;
    }

    const auto kit = sm::Kit::fromVar (juce::JSON::parse (sampler.getChildFile ("kit.json")));
    ASSERT_FALSE (kit.banks.empty()) << output;
    const auto& pads = kit.banks[0].pads;
    EXPECT_EQ (pads[0].shape.filter, 1) << "Shape: the low-pass filter\n" << output;
    EXPECT_EQ (pads[2].engine, ombrex::inst::Engine::bell) << "Inst: the bell";
    EXPECT_TRUE (pads[2].arp.on) << "Arp: on";
    EXPECT_EQ (pads[3].name, "Synth Bass") << "Synth: the made sound";
    EXPECT_TRUE (pads[3].sample.isNotEmpty());
    EXPECT_EQ (kit.buses[0].chain[0].kind, sm::EffectKind::filter) << "Buses: the chain's first effect";
    EXPECT_EQ (kit.buses[0].duck.fromKind, sm::Duck::fromBus) << "Duck: from the bass bus\n" << output;
    EXPECT_EQ (kit.buses[0].duck.fromIndex, 1);
    EXPECT_TRUE (kit.master.glue) << "Master: glue";
    EXPECT_EQ (kit.mods[0].shape, sm::Modulator::Shape::square) << "Modulators: square";
    EXPECT_TRUE (kit.scenes[0].used) << "Perform: scene 1 saved";
    EXPECT_LT (pads[8].gain, 0.9) << "Mixer: pad 9's fader pressed at half height";
    EXPECT_GT (pads[8].gain, 0.1);
    ASSERT_EQ (kit.song.size(), 1u) << "Song: bank A added";
    EXPECT_EQ (kit.song[0].bank, 0);
}
