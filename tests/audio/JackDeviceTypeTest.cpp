// The checked JACK device type over a stand-in for the framework's: the JACK library is
// reached only once the probe says the server answers, an answer and a scan serve the
// framework's back-to-back calls at the start, and port changes are passed on.
#include "audio/JackDeviceType.h"
#include <gtest/gtest.h>
#include <vector>

namespace
{
using Answer = SoundServerProbe::Answer;

/// Stands in for the framework's JACK type: counts what reaches the JACK library.
class LibraryType : public juce::AudioIODeviceType
{
public:
    struct Calls
    {
        int scans = 0, opens = 0;
    };
    explicit LibraryType (Calls& c) : juce::AudioIODeviceType ("JACK"), calls (c) {}
    void scanForDevices() override { ++calls.scans; }
    juce::StringArray getDeviceNames (bool) const override { return { "system" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        ++calls.opens;
        return nullptr;
    }
    /// A device's ports changed.
    void announce() { callDeviceChangeListeners(); }

private:
    Calls& calls;
};

/// Answers from a list, the last one for good.
struct Answers
{
    std::vector<Answer> queue;
    int asked = 0;
    Answer next() { return queue[(size_t) std::min (asked++, (int) queue.size() - 1)]; }
};

struct Listener : juce::AudioIODeviceType::Listener
{
    int changes = 0;
    void audioDeviceListChanged() override { ++changes; }
};
}

TEST (JackDeviceType, OnlyAServerThatAnswersIsTalkedTo)
{
    struct Case
    {
        Answer answer;
        bool reached;
    };
    const Case cases[] {
        { Answer::answers, true },   { Answer::unchecked, true }, { Answer::silent, false },
        { Answer::noServer, false }, { Answer::failed, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (SoundServerProbe::describe (c.answer));
        LibraryType::Calls calls;
        Answers answers { { c.answer } };
        JackDeviceType type (std::make_unique<LibraryType> (calls), [&] { return answers.next(); });
        EXPECT_EQ (type.getTypeName(), "JACK");
        type.scanForDevices();
        EXPECT_EQ (type.getDeviceNames (false), c.reached ? juce::StringArray ("system") : juce::StringArray());
        EXPECT_EQ (type.getDefaultDeviceIndex (false), c.reached ? 0 : -1);
        EXPECT_EQ (type.createDevice ("system", {}), nullptr);
        EXPECT_EQ (calls.scans, c.reached ? 1 : 0);
        EXPECT_EQ (calls.opens, c.reached ? 1 : 0);
        EXPECT_EQ (type.lastAnswer(), c.answer);
        // One answer served the scan and the opening right after it.
        EXPECT_EQ (answers.asked, 1);
    }
}

TEST (JackDeviceType, AnswersAndScansAreKeptForAMomentOnly)
{
    {
        // The framework's start: two scans and an opening in a row, one probe, one scan.
        LibraryType::Calls calls;
        Answers answers { { Answer::answers } };
        JackDeviceType type (
            std::make_unique<LibraryType> (calls), [&] { return answers.next(); }, 600000);
        type.scanForDevices();
        type.scanForDevices();
        type.createDevice ("system", {});
        EXPECT_EQ (answers.asked, 1);
        EXPECT_EQ (calls.scans, 1);
        EXPECT_EQ (calls.opens, 1);
    }
    {
        // Nothing kept: each call asks again, and a server that answers again is scanned.
        LibraryType::Calls calls;
        Answers answers { { Answer::silent, Answer::answers } };
        JackDeviceType type (
            std::make_unique<LibraryType> (calls), [&] { return answers.next(); }, 0);
        type.scanForDevices();
        EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
        EXPECT_EQ (calls.scans, 0);
        type.scanForDevices();
        EXPECT_EQ (type.getDeviceNames (false), juce::StringArray ("system"));
        type.createDevice ("system", {});
        EXPECT_EQ (answers.asked, 3);
        EXPECT_EQ (calls.scans, 1);
        EXPECT_EQ (calls.opens, 1);
    }
    {
        // An answer taken from elsewhere serves the next scan.
        LibraryType::Calls calls;
        Answers answers { { Answer::silent } };
        JackDeviceType type (
            std::make_unique<LibraryType> (calls), [&] { return answers.next(); }, 600000);
        type.takeAnswer (Answer::answers);
        type.scanForDevices();
        EXPECT_EQ (answers.asked, 0);
        EXPECT_EQ (calls.scans, 1);
    }
}

TEST (JackDeviceType, PortChangesReachItsListeners)
{
    LibraryType::Calls calls;
    auto library = std::make_unique<LibraryType> (calls);
    auto* inner = library.get();
    JackDeviceType type (std::move (library), [] { return Answer::answers; });
    Listener listener;
    type.addListener (&listener);
    inner->announce();
    EXPECT_EQ (listener.changes, 1);
    type.removeListener (&listener);
}
