// The sell-beat form headless: its menus and texts, the remembered settings and the checks
// that stop it before any file is made.
#include "TestSupport.h"
#include "core/UsageEvents.h"
#include "online/FakeStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include "app_state/AppState.h"
#include "store_ui/SellBeat.h"
#include "ui_script/UiControls.h"
#include "ui/OmbrexLookAndFeel.h"
#include "../ui/TestImages.h"
#include <gtest/gtest.h>

namespace
{
/** An application state with a studio whose bank A has a short pattern, and a store. */
struct SellFixture : ::testing::Test
{
    test::TempDataFolder data;
    test::FakeStore store;
    juce::StringArray errors, infos; ///< boxes that stopped the sale; results as "title: text"
    // Every notice in the order it came, with its kind, which the two text lists above don't keep.
    std::vector<ombrex::Notice> boxes;
    std::unique_ptr<AppState> state;
    SamplerStudio* studio = nullptr;
    std::vector<juce::String> opened;
    // Takes the place of the system's password store: the account reads and writes its token
    // through the keeper in SetUp. It starts out empty, so the tests begin signed out.
    juce::String token;

    void SetUp() override
    {
        // Unit tests run without a display; an alert window lays itself out on the
        // screen it would open on, so the desktop gets one screen of its own.
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        // The list of displays belongs to the whole process, so the screen is added just when
        // there is none. A second test finds the one from the first.
        if (displays.displays.isEmpty())
        {
            juce::Displays::Display screen;
            screen.totalArea = screen.userArea = { 0, 0, 1920, 1080 };
            screen.isMain = true;
            screen.scale = 1.0;
            screen.dpi = 96.0;
            displays.displays.add (screen);
        }
        state = std::make_unique<AppState> ([this] (const ombrex::Notice& notice) {
            // Whatever isn't a success goes to the errors, guidance included.
            if (notice.kind == ombrex::BoxKind::success)
                infos.add (notice.title + ": " + notice.message);
            else
                errors.add (notice.message);
            boxes.push_back (notice);
        });
        studio = &state->sampler();
        // This is a copy: the edits below reach the studio when loadKit hands the kit back.
        auto kit = studio->kit();
        auto& bank = kit.banks[0];
        bank.pads[0].sample = "kick.wav";
        bank.pads[0].sampled = true;
        bank.pads[0].name = "Vinyl kick";
        bank.pads[1].sample = "snare.wav";
        bank.pads[1].sampled = true; // sampled, but no step within the pattern
        bank.steps[0][0] = 100;
        bank.steps[1][40] = 100;
        bank.length = 16;
        studio->files().loadKit (kit);
        StoreAccount::TokenKeeper keeper;
        keeper.read = [this] { return token; };
        keeper.write = [this] (const juce::String& t) { token = t; };
        StoreAccount::Seams seams;
        // Records the page and reports success, so no browser is opened. The argument true keeps
        // the query in the address, which the sign-in check needs.
        seams.openBrowser = [this] (const juce::URL& page) {
            opened.push_back (page.toString (true));
            return true;
        };
        state->replaceStore (std::make_unique<StoreAccount> (state->settings(), keeper, seams));
    }

    // The state goes first, while all members still live: its callbacks refer to them, and the
    // token, declared after the state, would otherwise be destroyed before it.
    void TearDown() override { state.reset(); }
};
}

TEST (SellBeatForm, PricesLengthsAndPayouts)
{
    // Dollar signs, commas and outer spaces are ignored, and empty text or a word gives 0. One
    // decimal counts as tenths, so "2.5" is 250 cents.
    const std::pair<const char*, int> prices[] = { { "19.99", 1999 },   { "$19.99", 1999 },      { " 0.99 ", 99 },
                                                   { "1,999", 199900 }, { "$1,999.50", 199950 }, { "", 0 },
                                                   { "free", 0 },       { "2.5", 250 } };
    for (auto [typed, expected] : prices)
        EXPECT_EQ (SellBeat::cents (typed), expected) << typed;

    auto menu = SellBeat::lengths (16, 120.0);
    EXPECT_EQ (menu.texts.joinIntoString ("|"), "1 bar (0:02)|2 bars (0:04)|4 bars (0:08)|8 bars (0:16)|16 bars (0:32)");
    // A bar at 120 BPM lasts 2 seconds. The choice falls on the first length that reaches 30
    // seconds: 8 bars give 16, 16 bars give 32, which is index 4.
    EXPECT_EQ (menu.selected, 4);
    menu = SellBeat::lengths (64, 120.0);
    // 64 steps are 4 bars, and the menu doubles from there. 16 bars, the first to reach 30
    // seconds, are now at index 2.
    EXPECT_EQ (menu.bars, juce::Array<int> ({ 4, 8, 16, 32, 64 }));
    EXPECT_EQ (menu.selected, 2);
    // A pattern without a length still counts as one bar, so the menu doesn't start at 0.
    EXPECT_EQ (SellBeat::lengths (0, 120.0).bars[0], 1);
    // Four beats at 40 BPM last 6 seconds; at the 30 BPM passed in they would last 8.
    EXPECT_EQ (SellBeat::lengths (16, 30.0).texts[0], "1 bar (0:06)"); // counted at 40 BPM
    // A bar at 250 BPM lasts 0.96 seconds, so even 16 bars come to 15.36.
    EXPECT_EQ (SellBeat::lengths (16, 250.0).selected, 4);             // none reaches 30 s: the last

    EXPECT_EQ (SellBeat::payoutSentence (1999), "You get about $17.20 per lease after card fees and Tamberlo's 10%. ");
    // When the fees leave nothing of the price, the sentence says $0.00 and not a negative amount.
    EXPECT_EQ (SellBeat::payoutSentence (20), "You get about $0.00 per lease after card fees and Tamberlo's 10%. ");
}

TEST_F (SellFixture, TheFormShowsTheBankAndRemembersWhatWasTyped)
{
    const auto sampled = SellBeat::sampledText (studio->kit(), 0);
    // The snare is sampled too but isn't named, because its one step, 40, lies past the pattern's
    // 16.
    EXPECT_EQ (sampled.first, "Sampled sounds (Vinyl kick): I hold the rights to them");
    EXPECT_TRUE (sampled.second);

    {
        SellBeat::Window window (*state, *studio);
        EXPECT_EQ (window.getTextEditorContents ("title"), studio->files().sessionName()) << "nothing typed yet";
        EXPECT_EQ (window.getComboBoxComponent ("genre")->getText(), "Hip-Hop");
        EXPECT_EQ (window.getComboBoxComponent ("length")->getText(), "16 bars (0:32)");
        EXPECT_TRUE (uitest::named<juce::ToggleButton> (window, "Sampled sounds").getToggleState());
        EXPECT_TRUE (uitest::named<juce::ToggleButton> (window, "Include the stems").getToggleState());
        EXPECT_FALSE (uitest::named<juce::ToggleButton> (window, "Include the Pads project").getToggleState());
        // The same amount as for 1999 cents above, so a new form starts with a lease price of
        // $19.99.
        EXPECT_TRUE (uitest::named<juce::Label> (window, "Note").getText().startsWith ("You get about $17.20 per lease"));
        EXPECT_TRUE (uitest::named<juce::Label> (window, "Note").getText().endsWith ("You'll sign in first."));

        // The first entry is the free one. The notification is synchronous, so the form has
        // already reacted when the next line looks at the lease field; no message loop runs here
        // to deliver a later one.
        window.getComboBoxComponent ("price")->setSelectedItemIndex (0, juce::sendNotificationSync);
        EXPECT_FALSE (window.getTextEditor ("lease")->isEnabled());
        EXPECT_FALSE (uitest::named<juce::Label> (window, "Note").getText().contains ("You get about"));

        // Confirmation box off: refused, but what was typed is kept.
        window.getTextEditor ("title")->setText ("  Night Drive ");
        window.getTextEditor ("exclusive")->setText ("$75");
        // Calls what follows the closing of the box directly: 1 is the Sell button, 0 is Cancel.
        window.finish (1, nullptr);
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], "Confirm the beat is yours to sell (the last box), then choose Sell again.");
        EXPECT_EQ (state->settings()->getValue ("sell.lastTitle"), "Night Drive");
        // The fallback is true, so a false result shows that the setting was really stored.
        EXPECT_FALSE (state->settings()->getBoolValue ("sell.paid", true));
        EXPECT_EQ (state->settings()->getValue ("sell.exclusive"), "$75");
    }
    {
        SellBeat::Window window (*state, *studio);
        EXPECT_EQ (window.getTextEditorContents ("title"), "Night Drive");
        EXPECT_EQ (window.getComboBoxComponent ("price")->getSelectedItemIndex(), 0);
        EXPECT_EQ (window.getTextEditorContents ("exclusive"), "$75");

        // One cent below the lowest price allowed. The last box is ticked on the next line, so the
        // check for it passes and the price check is reached.
        window.getTextEditor ("exclusive")->setText ("49.99");
        uitest::named<juce::ToggleButton> (window, "The beat is mine").setToggleState (true, juce::dontSendNotification);
        window.finish (1, nullptr);
        EXPECT_EQ (errors[1], "The exclusive price is $50 to $2,000.");

        // Signed out: the browser sign-in starts instead of any render.
        window.getTextEditor ("exclusive")->setText ("");
        window.finish (1, nullptr);
        ASSERT_EQ (opened.size(), 1u);
        EXPECT_TRUE (opened[0].startsWith ("https://site.test/store/connect?claim="));
        // What to do before selling: guidance, not a result.
        ASSERT_EQ (boxes.size(), 3u);
        EXPECT_EQ (boxes[2].kind, ombrex::BoxKind::guidance);
        EXPECT_EQ (boxes[2].title + ": " + boxes[2].message,
                   "Sign in first: Tamberlo is opening your Tamberlo account's sign-in page in your browser. When "
                   "you're signed in, choose Sell this beat again.");
        EXPECT_TRUE (infos.isEmpty());
        window.finish (0, nullptr); // Cancel does nothing
        EXPECT_EQ (boxes.size(), 3u);
    }
    {
        auto* account = state->store();
        // Hands the account a sign-in answer directly, without a browser. The form made after it
        // names the email where it said before that signing in comes first.
        account->accept (juce::JSON::parse (R"({"token": "tok", "user": {"email": "dj@example.com"}})"), "email");
        SellBeat::Window window (*state, *studio);
        EXPECT_TRUE (uitest::named<juce::Label> (window, "Note").getText().endsWith ("Selling as dj@example.com."));
        account->signOut();
    }
}

TEST_F (SellFixture, EachTickBoxShowsItsTextOnceAndWhole)
{
    // Enough sampled pads for the sampled-sounds line to need a second line.
    auto kit = studio->kit();
    auto& bank = kit.banks[0];
    // Six pads join the kick, each with a step inside the pattern, as pads without one aren't
    // named. The names count from 1, so pad index 2 becomes "chop 3".
    for (int p = 2; p < 8; ++p)
    {
        bank.pads[(size_t) p].sample = "chop.wav";
        bank.pads[(size_t) p].sampled = true;
        bank.pads[(size_t) p].name = "Night Drive chop " + juce::String (p + 1);
        bank.steps[(size_t) p][0] = 100;
    }
    studio->files().loadKit (kit);
    OmbrexLookAndFeel lnf;
    // Set before the window is made, so that the form is laid out and drawn with it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    {
        SellBeat::Window window (*state, *studio);
        // The sampled sounds, the stems, the Pads project and the confirmation.
        const auto boxes = test::tickBoxesOf (window);
        ASSERT_EQ (boxes.size(), 4u);
        for (auto* box : boxes)
            EXPECT_EQ (test::timesShown (window, box->getButtonText()), 1) << box->getButtonText();

        // The long line gets a second line instead of being squeezed or cut: its box
        // holds two lines of ink, inside its bounds.
        auto& sampled = uitest::named<juce::ToggleButton> (window, "Sampled sounds");
        EXPECT_TRUE (sampled.getButtonText().startsWith ("Sampled sounds (Vinyl kick, Night Drive chop 3"));
        // The box for the stems has a single line and serves as the measure: the sampled-sounds
        // box must be taller.
        EXPECT_GT (sampled.getHeight(), uitest::named<juce::ToggleButton> (window, "Include the stems").getHeight());
        const auto image = test::paintComponent (sampled);
        // Pixels count as ink from an alpha above 150, so faint edges of letters don't.
        const auto lines = test::inkLines (image, 28, [] (juce::Colour p) { return p.getAlpha() > 150; });
        ASSERT_EQ (lines.size(), 2u);
        // Ink in the first or last row would mean that a line of text is cut off there.
        EXPECT_GT (lines.front().getStart(), 0);
        EXPECT_LT (lines.back().getEnd(), sampled.getHeight());
        EXPECT_LE (test::litColumns (image).second, sampled.getWidth() - 2);
    }
    // Taken back before lnf goes out of scope, as JUCE keeps just a pointer to it. The block above
    // has already destroyed the window that used it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
