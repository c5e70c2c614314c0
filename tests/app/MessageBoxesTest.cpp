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

juce::StringArray buttonTexts (juce::AlertWindow& box)
{
    juce::StringArray texts;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}
}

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
        juce::StringArray buttons;
    };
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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shot);
        auto box = AppState::makeBox (c.notice, nullptr);
        EXPECT_EQ (box->getAlertType(), c.icon);
        EXPECT_EQ (box->getName(), c.notice.title);
        EXPECT_EQ (buttonTexts (*box), c.buttons);
        if (c.notice.link.isNotEmpty())
        {
            // The link can be selected and copied, not edited.
            auto* field = box->getTextEditor ("link");
            ASSERT_NE (field, nullptr);
            EXPECT_EQ (field->getText(), c.notice.link);
            EXPECT_TRUE (field->isReadOnly());
        }
        const auto image = test::paintComponent (*box);
        // The icon's faint disc: blue for information, orange for a failure.
        const auto disc = image.getPixelAt (28, 43);
        if (c.icon == juce::MessageBoxIconType::WarningIcon)
            EXPECT_GT (disc.getRed(), disc.getBlue() + 10);
        else
            EXPECT_GT (disc.getBlue(), disc.getRed());
        writeShot (image, c.shot);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
