// The message box the application state opens for each kind of box, built headless in the
// program's look and feel; each is also written to build/shots/boxes for a person to look at.
#include "app_state/AppState.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/Theme.h"
#include "../ui/TestImages.h"
#include <gtest/gtest.h>

namespace
{
void writeShot (const juce::Image& image, const juce::String& name)
{
    EXPECT_TRUE (test::writeShot (image, "boxes", name, Theme::background)) << name;
}

// Collects the button labels from the box's direct children; the cast skips the others, such as
// the link's text field. They keep the child order, so a caller's comparison checks the buttons'
// order as well as their wording.
juce::StringArray buttonTexts (juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}
}

// Each case goes through AppState::makeBox, and the finished box is checked twice: by its
// properties (icon type, title, buttons, link field) and by a pixel of its painted image. The
// second check catches a look and feel that draws the wrong colour for a correct icon type.
TEST (MessageBoxes, EachKindGetsItsIconAndOnlyFailuresTheWarning)
{
    test::ensureAScreen();
    OmbrexLookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    struct Case
    {
        const char* shot;
        ombrex::Notice notice;
        juce::MessageBoxIconType icon;
        // Expected labels from first to last; an extra button such as "Copy link" comes before
        // "OK".
        juce::StringArray buttons;
    };
    // Between them the cases cover a plain notice of each kind, one with a link and one with a
    // settings button, as the last two each add a button to the box.
    const Case cases[] = {
        { "guidance-no-empty-pad",
          ombrex::Notice::guidance ("No empty pad", "No empty pad in this bank: clear one or add a bank."),
          juce::MessageBoxIconType::InfoIcon,
          { "OK" } },
        { "guidance-mic-off",
          ombrex::Notice::guidance ("MIC 1 is off",
                                    "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an "
                                    "input."),
          juce::MessageBoxIconType::InfoIcon,
          { "OK" } },
        { "success-rendered",
          ombrex::Notice::success ("Rendered", "The pattern is a loop on pad 5."),
          juce::MessageBoxIconType::InfoIcon,
          { "OK" } },
        { "failure",
          ombrex::Notice::failure ("Couldn't save the resampled sound."),
          juce::MessageBoxIconType::WarningIcon,
          { "OK" } },
        { "guidance-checkout-link",
          { ombrex::BoxKind::guidance, "Your browser didn't open",
            juce::String::fromUTF8 ("Tamberlo couldn't open the checkout page in a web browser. Open this link in one to pay "
                                    "for \xe2\x80\x9cNight Drive\xe2\x80\x9d; the track downloads here once it's paid."),
            "https://tamberlo.app/checkout/c_5Hq2Lr8x" },
          juce::MessageBoxIconType::InfoIcon,
          { "Copy link", "OK" } },
        { "guidance-sound-server",
          AppState::soundServerNotice (SoundServerProbe::Answer::silent, {}, 3000),
          juce::MessageBoxIconType::InfoIcon,
          { juce::String::fromUTF8 ("Audio Settings\xe2\x80\xa6"), "OK" } },
    };
    for (const auto& c : cases)
    {
        // Names the case in every failure below, since all cases share the same lines.
        SCOPED_TRACE (c.shot);
        auto box = AppState::makeBox (c.notice, nullptr);
        EXPECT_EQ (box->getAlertType(), c.icon);
        // JUCE keeps an alert window's title as its component name.
        EXPECT_EQ (box->getName(), c.notice.title);
        EXPECT_EQ (buttonTexts (*box), c.buttons);
        if (c.notice.link.isNotEmpty())
        {
            // The link can be selected and copied, not edited.
            auto* field = box->getTextEditor ("link");
            // Fatal, unlike the checks around it, because the next lines dereference the field.
            ASSERT_NE (field, nullptr);
            EXPECT_EQ (field->getText(), c.notice.link);
            EXPECT_TRUE (field->isReadOnly());
        }
        const auto image = test::paintComponent (*box);
        // The icon's faint disc: blue for information, orange for a failure.
        const auto disc = image.getPixelAt (28, 43);
        // The warning needs red to lead blue by more than 10: red 60 over blue 50 fails, 61
        // passes. For information any lead of blue is enough.
        if (c.icon == juce::MessageBoxIconType::WarningIcon)
            EXPECT_GT (disc.getRed(), disc.getBlue() + 10);
        else
            EXPECT_GT (disc.getBlue(), disc.getRed());
        writeShot (image, c.shot);
    }
    // The default look and feel is the local lnf, so JUCE's own is put back before lnf is
    // destroyed and other tests run.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Calls soundServerNotice directly and checks the notice's fields without building a box. Only the
// silent and failed answers give a notice; for the others an empty title means there is nothing to
// tell.
TEST (MessageBoxes, TheSoundServerBoxSaysWhatPlaysMeanwhileAndOffersTheAudioSettings)
{
    using Answer = SoundServerProbe::Answer;
    struct Case
    {
        Answer answer;
        juce::String device;
        // The wait appears in the text in seconds: 3000 gives "3 seconds", 2500 "2.5 seconds" and
        // 1000 the singular "1 second". The failed answer's text leaves it out.
        int waitMs;
        // The text in says is only how the message begins; its ending depends on the device and is
        // checked in the loop.
        juce::String title, says;
    };
    const Case cases[] {
        { Answer::silent,
          {},
          3000,
          "The sound server doesn't answer",
          "Tamberlo waited 3 seconds for the JACK sound server and started without sound." },
        { Answer::silent, "HDA Intel PCH", 2500, "The sound server doesn't answer",
          juce::String::fromUTF8 ("Tamberlo waited 2.5 seconds for the JACK sound server and plays through \xe2\x80\x9cHDA Intel "
                                  "PCH\xe2\x80\x9d for now.") },
        { Answer::silent,
          {},
          1000,
          "The sound server doesn't answer",
          "Tamberlo waited 1 second for the JACK sound server and started without sound." },
        { Answer::failed,
          {},
          3000,
          "The sound server couldn't be reached",
          "Tamberlo couldn't reach the JACK sound server and started without sound." },
        { Answer::answers, {}, 3000, {}, {} },
        { Answer::noServer, {}, 3000, {}, {} },
        { Answer::unchecked, {}, 3000, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (SoundServerProbe::describe (c.answer) + juce::String (" ") + c.device);
        const auto notice = AppState::soundServerNotice (c.answer, c.device, c.waitMs);
        // Compared before the skip below, so a case with an empty title still proves that its
        // answer yields none.
        EXPECT_EQ (notice.title, c.title);
        if (c.title.isEmpty())
            continue;
        // A plain sentence, not a failure's title over what to do.
        EXPECT_EQ (notice.kind, ombrex::BoxKind::guidance);
        EXPECT_TRUE (notice.message.startsWith (c.says)) << notice.message;
        // Without a device the sound comes as soon as the server answers; a device that plays
        // meanwhile stays until the user chooses.
        EXPECT_TRUE (notice.message.endsWith (c.device.isEmpty()
                                                  ? "It connects to the server as soon as the server answers."
                                                  : "Once the server answers, choose your output in the audio settings."))
            << notice.message;
        // The same target and button are expected with or without a device, and for a silent as
        // for a failed server.
        EXPECT_EQ (notice.settingsTarget, "General:find=Audio");
        EXPECT_EQ (notice.settingsButton, juce::String::fromUTF8 ("Audio Settings\xe2\x80\xa6"));
    }
}
