// The first press that needs MIC 1, in the real program under a display, playing into a
// private JACK server with its dummy backend (whose capture ports feed the input). On a
// fresh start MIC 1 is off; the pads' "Record input" and the groove's "Record take" each
// switch it on through the live decks and record on that first press: the pad and the
// phrase land in the files the studio saves. A screenshot of the pads screen with the
// recorded pad is kept in the build folder for a person to look at.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "sampler/Groove.h"
#include "sampler/Kit.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/// What the program says when MIC 1 is off, missing or refused.
const char* const microphoneMessages[] = { "Turn on MIC 1", "No microphone input", "Microphone access is off" };

bool saidMicrophoneMessage (const juce::String& output)
{
    for (auto* message : microphoneMessages)
        if (output.contains (message))
            return true;
    return false;
}

/// Reads the program's output while waiting, bounded, until the condition on the files
/// holds; a microphone message ends the wait at once.
bool waitWhileRunning (Program& app, const std::function<bool()>& done, int ms = 90000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
    {
        if (done() || saidMicrophoneMessage (app.output))
            break;
        app.waitForOutput ("[no such line]", 250);
    }
    return done();
}

void expectNoMicrophoneMessage (const juce::String& output)
{
    EXPECT_FALSE (saidMicrophoneMessage (output)) << output;
}
}

TEST (EndToEndMicrophone, FirstRecordInputSwitchesMic1OnAndRecordsAPad)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto kitFile = data.file ("Sampler").getChildFile ("kit.json");
    auto recordedPad = [&kitFile]() -> juce::String {
        if (! kitFile.existsAsFile())
            return {};
        const auto kit = ombrex::sampler::Kit::fromVar (juce::JSON::parse (kitFile));
        if (kit.banks.empty())
            return {};
        for (const auto& pad : kit.banks[0].pads)
            if (pad.name.startsWith ("Input ") && pad.sample.isNotEmpty())
                return pad.sample;
        return {};
    };

    Program app (data.folder, "pads", decks_e2e::jackEnvironment (jack));
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.step ("click:@Record+input", 60000)) << app.output;
    ASSERT_TRUE (waitWhileRunning (app, [&] { return recordedPad().isNotEmpty(); })) << "no pad recorded\n" << app.output;
    expectNoMicrophoneMessage (app.output);
    EXPECT_TRUE (data.file ("Sampler").getChildFile ("Samples").getChildFile (recordedPad()).existsAsFile());
    e2e::screenshot ("mic-first-record-input");
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

TEST (EndToEndMicrophone, FirstRecordTakeSwitchesMic1OnAndRecordsAPhrase)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    // A two-bar groove: a take from its start runs to its end (4 s at 120 BPM) and lands by itself.
    ombrex::sampler::Groove seed;
    seed.bars = 2;
    const auto grooveFile = data.file ("Groove").getChildFile ("groove.json");
    ASSERT_TRUE (grooveFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (grooveFile.replaceWithText (juce::JSON::toString (seed.toVar())));
    auto phrases = [&grooveFile] {
        const auto groove = ombrex::sampler::Groove::fromVar (juce::JSON::parse (grooveFile));
        juce::StringArray names;
        for (const auto& p : groove.phrases)
            names.add (p.name);
        return names;
    };

    auto environment = decks_e2e::jackEnvironment (jack, "1440x820");
    Program app (data.folder, "groove", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    // A new recording lane is armed; the take's button turns to "Stop take" once the take
    // is on its way, which it is only with MIC 1 on.
    ASSERT_TRUE (app.step ("click:@Add+recording+track", 60000)) << app.output;
    ASSERT_TRUE (app.step ("click:@Record+take", 60000)) << app.output;
    ASSERT_TRUE (app.step ("find:@Stop+take", 60000)) << app.output;
    ASSERT_TRUE (waitWhileRunning (app, [&] { return phrases().contains ("Rec 1 take 1"); }))
        << phrases().joinIntoString ("|") << "\n"
        << app.output;
    expectNoMicrophoneMessage (app.output);
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
