// MIC 1 for the studio's inputs: a press that needs it asks the host to switch it on and
// goes ahead when the answer lands, once, and only while the studio exists; an answer
// that is not "on" says why in the user's words and arms nothing.
#include "StudioFixture.h"

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
/// A studio whose host switches MIC 1 on only when the test answers for it.
struct StudioMicrophoneTest : StudioTest
{
    std::vector<std::function<void (MicAnswer)>> questions;

    void SetUp() override
    {
        switchMicOn = [this] (std::function<void (MicAnswer)> answered) { questions.push_back (std::move (answered)); };
        StudioTest::SetUp();
    }

    /// Answers the one question asked, switching the engine's MIC 1 on with an "on".
    void answer (MicAnswer a)
    {
        ASSERT_EQ (questions.size(), 1u);
        auto answered = std::move (questions.front());
        questions.clear();
        harness.engine.mic (0).setOn (a == MicAnswer::on);
        answered (a);
    }

    void monitorLane (int lane)
    {
        studio->grooveEdits().selectTrack (lane);
        studio->grooveEdits().editTrack (lane, [] (GrooveTrack& t) { t.monitor = true; });
    }
};
}

TEST_F (StudioMicrophoneTest, RecordInputSwitchesMic1OnAndArmsWhenTheAnswerLands)
{
    studio->sampling().recordInput (0, 2);
    EXPECT_EQ (questions.size(), 1u);
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value()) << "nothing armed before MIC 1 is on";
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");

    // Presses while the answer is on its way ask nothing more: the latest press is the
    // one that goes ahead, and a monitored lane's wish to hear the input leaves it waiting.
    studio->sampling().recordInput (3, 1);
    monitorLane (1);
    EXPECT_EQ (questions.size(), 1u);

    answer (MicAnswer::on);
    ASSERT_TRUE (studio->sampling().pendingCapture().has_value());
    const auto& pending = *studio->sampling().pendingCapture();
    EXPECT_EQ (pending.source, 3) << "the microphone capture";
    EXPECT_EQ (pending.pad, 3);
    EXPECT_EQ (pending.label, "Input 1 bar");
    EXPECT_TRUE (studio->sampling().micCapture().isArmed());
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");

    // On already: a press goes ahead at once without asking.
    studio->sampling().recordInput (5, 4);
    EXPECT_TRUE (questions.empty());
    EXPECT_EQ (studio->sampling().pendingCapture()->pad, 5);
}

TEST_F (StudioMicrophoneTest, AnAnswerOtherThanOnSaysWhyAndArmsNothing)
{
    const auto record = "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input.";
    const auto hear = "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record or hear an input: allow the "
                      "microphone if asked.";
    const auto noInput = "No microphone input: choose one in Settings > General > Microphone, then try again.";
    const auto refused = "Microphone access is off: allow Tamberlo to use the microphone in your system's privacy or sound "
                         "settings, then try again.";
    struct Case
    {
        MicAnswer answer;
        bool lane; ///< a monitored lane asks instead of "Record input"
        const char* message;
    };
    for (const auto& c : { Case { MicAnswer::noInput, false, noInput }, Case { MicAnswer::refused, false, refused },
                           Case { MicAnswer::unavailable, false, record }, Case { MicAnswer::noInput, true, noInput },
                           Case { MicAnswer::refused, true, refused }, Case { MicAnswer::unavailable, true, hear } })
    {
        SCOPED_TRACE (c.message);
        errors.clear();
        if (c.lane)
            monitorLane (1);
        else
            studio->sampling().recordInput (0, 1);
        answer (c.answer);
        EXPECT_EQ (errors, juce::StringArray { c.message });
        EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
        EXPECT_FALSE (studio->sampling().micCapture().isArmed());
    }

    // After a refusal the next press asks again.
    studio->sampling().recordInput (0, 1);
    EXPECT_EQ (questions.size(), 1u);
}

TEST_F (StudioMicrophoneTest, AnAnswerAfterTheStudioIsGoneDoesNothing)
{
    studio->sampling().recordInput (0, 1);
    ASSERT_EQ (questions.size(), 1u);
    auto answered = std::move (questions.front());
    studio.reset();
    harness.engine.mic (0).setOn (true);
    answered (MicAnswer::on); // under the sanitizers a use of the gone studio fails here
    EXPECT_TRUE (errors.isEmpty());
}
