// The store's sign-in card and filter bar, headless: their states, texts and layout
// against a store account on a loopback store.
#include "online/FakeStore.h"
#include "store_ui/StoreFilterBar.h"
#include "store_ui/StoreSignInPanel.h"
#include "ui_script/UiControls.h"
#include <gtest/gtest.h>

namespace
{
using test::StoreHarness;
using test::waitFor;

/// The card's main key by its id: its text follows the step ("SEND CODE", "SIGN IN").
juce::TextButton& mainButton (StoreSignInPanel& panel)
{
    // findChildWithID looks at direct children alone, so the key must sit on the panel itself
    // under this id and be a TextButton: the cast result is used as it comes.
    return *dynamic_cast<juce::TextButton*> (panel.findChildWithID ("store_sign_in_main"));
}

/// The bar's account key, "Sign in" or "Sign out".
juce::TextButton& signInButton (StoreFilterBar& bar)
{
    // "Sign" is the part both texts share, so one lookup serves before and after signing in.
    return uitest::named<juce::TextButton> (bar, "Sign");
}
}

TEST (StoreSignInPanel, CodeFlowCountdownAndBusyStates)
{
    StoreHarness h;
    h.store.answer ("POST", "/auth/code", "{}");
    h.store.answer ("POST", "/auth/verify", "{\"error_code\": \"invalid_code\"}", 400);
    // Set before the panel is built, since the e-mail field is checked for it straight after
    // construction.
    h.settings.setValue ("storeEmail", "old@example.com");
    // The panel reads the time through this variable, captured by reference: adding to it moves
    // the countdown without waiting.
    juce::int64 now = 1'000'000;
    StoreSignInPanel panel (*h.account, [&now] { return now; });
    panel.setSize (600, 600);
    EXPECT_EQ (uitest::named<juce::TextEditor> (panel, "Email address").getText(), "old@example.com");
    EXPECT_EQ (mainButton (panel).getButtonText(), "SEND CODE");
    EXPECT_FALSE (uitest::named<juce::TextEditor> (panel, "6-digit code").isVisible());
    // The card is centred in the 600 x 600 panel: (600 - 400) / 2 = 100 across and (600 - 362) / 2
    // = 119 down.
    EXPECT_EQ (panel.cardArea(), juce::Rectangle<int> (100, 119, 400, 362));

    // The code field takes digits, spaces and dashes, seven at most.
    uitest::named<juce::TextEditor> (panel, "6-digit code").setText ({});
    // insertTextAtCaret runs the field's input filter as typing does. The letter goes first,
    // leaving "123 4-567", and the cut to seven characters then gives "123 4-5".
    uitest::named<juce::TextEditor> (panel, "6-digit code").insertTextAtCaret ("12a3 4-567");
    EXPECT_EQ (uitest::named<juce::TextEditor> (panel, "6-digit code").getText(), "123 4-5");

    uitest::named<juce::TextEditor> (panel, "Email address").setText ("dj@example.com");
    panel.sendCode();
    panel.update(); // the account's change message is still on its way
    // While the request is under way the key carries a single UTF-8 character and is disabled, so
    // a second press can't ask for another code.
    EXPECT_EQ (mainButton (panel).getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
    EXPECT_FALSE (mainButton (panel).isEnabled());
    // The answer arrives through the message loop, so the test has to pump until the panel has
    // moved on to the code step.
    ASSERT_TRUE (waitFor ([&] { return panel.codeWasSent(); }));
    EXPECT_EQ (mainButton (panel).getButtonText(), "SIGN IN");
    EXPECT_FALSE (uitest::named<juce::TextEditor> (panel, "Email address").isEnabled());
    EXPECT_TRUE (uitest::named<juce::TextEditor> (panel, "6-digit code").isVisible());
    // The clock hasn't moved since the code was sent, so the full 30 seconds show.
    EXPECT_EQ (uitest::named<juce::TextButton> (panel, "Resend").getButtonText(), "Resend in 0:30");
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Resend").isEnabled());
    EXPECT_EQ (panel.cardArea().getHeight(), 430);
    // 30 000 - 21 500 leaves 8 500 ms, shown as 0:09: a started second counts as a whole one.
    now += 21'500;
    panel.update();
    EXPECT_EQ (uitest::named<juce::TextButton> (panel, "Resend").getButtonText(), "Resend in 0:09");
    // Now 30 500 ms have passed, beyond the 30 seconds, so the key drops its countdown and can be
    // pressed.
    now += 9'000;
    panel.update();
    EXPECT_EQ (uitest::named<juce::TextButton> (panel, "Resend").getButtonText(), "Resend code");
    EXPECT_TRUE (uitest::named<juce::TextButton> (panel, "Resend").isEnabled());

    // A wrong code leaves the code row for another try.
    uitest::named<juce::TextEditor> (panel, "6-digit code").setText ("123 456");
    // triggerClick posts the click rather than running it, so nothing has been sent until waitFor
    // pumps messages.
    mainButton (panel).triggerClick();
    ASSERT_TRUE (waitFor ([&] { return h.account->notice().startsWith ("That code"); }));
    EXPECT_TRUE (panel.codeWasSent());
    // One press makes one request: the refused code isn't sent again by itself.
    EXPECT_EQ (h.store.requests ("/auth/verify").size(), 1u);

    // "Use another email" goes back without a change message.
    uitest::named<juce::TextButton> (panel, "Use another email").triggerClick();
    // A fixed pump, as there is no change message to wait for here. Going back must also empty the
    // code field and the account's notice, or the next address would start with leftovers.
    test::pumpMessages (50);
    EXPECT_FALSE (panel.codeWasSent());
    EXPECT_TRUE (uitest::named<juce::TextEditor> (panel, "6-digit code").getText().isEmpty());
    EXPECT_TRUE (h.account->notice().isEmpty());
    EXPECT_EQ (mainButton (panel).getButtonText(), "SEND CODE");
}

TEST (StoreSignInPanel, BrowserClaimShowsItsCodeUntilCancelled)
{
    StoreHarness h;
    h.store.answer ("POST", "/auth/app-claim", "{}", 202);
    StoreSignInPanel panel (*h.account);
    panel.setSize (500, 700);
    bool dismissed = false;
    panel.onDismiss = [&] { dismissed = true; };

    uitest::named<juce::TextButton> (panel, "Continue in browser").triggerClick();
    test::pumpMessages (50);
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Continue in browser").isVisible());
    EXPECT_TRUE (uitest::named<juce::TextButton> (panel, "Cancel").isVisible());
    ASSERT_EQ (h.opened.size(), 1u);

    uitest::named<juce::TextButton> (panel, "Cancel").triggerClick();
    test::pumpMessages (50);
    EXPECT_TRUE (uitest::named<juce::TextButton> (panel, "Continue in browser").isVisible());
    // Cancel has to end the polling too, not just swap the buttons. The poller may take a moment
    // to stop, so this waits for it.
    EXPECT_TRUE (waitFor ([&] { return ! h.account->pollerRunning(); }));

    // A second claim is opened so that "Not now" is pressed while one is under way: it must both
    // close the card and drop the claim.
    uitest::named<juce::TextButton> (panel, "Continue in browser").triggerClick();
    test::pumpMessages (50);
    uitest::named<juce::TextButton> (panel, "Not now").triggerClick();
    EXPECT_TRUE (waitFor ([&] { return dismissed; }));
    EXPECT_TRUE (h.account->browserClaim().isEmpty());
}

TEST (StoreFilterBar, MenusFiltersAndButtonsFollowTheAccount)
{
    StoreHarness h;
    StoreFilterBar bar (*h.account);
    int changes = 0;
    bar.onChange = [&] { ++changes; };
    bar.setSize (1000, 48);
    // Item 0 stands for no filter, followed by 21 genres.
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Genre").getNumItems(), 22);
    // One item for no filter, then 24 keys in the order 1A, 1B, 2A and so on, so the last, 12B, is
    // at index 24.
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Key").getNumItems(), 25);
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Key").getItemText (24), "12B");
    EXPECT_EQ (uitest::named<juce::TextButton> (bar, "My purchases").getButtonText(), "My purchases");
    EXPECT_EQ (signInButton (bar).getButtonText(), "Sign in");

    auto f = bar.filters();
    EXPECT_TRUE (f.genre.isEmpty());
    // 0 at either end means no limit on that side.
    EXPECT_EQ (f.bpmMin, 0);
    EXPECT_EQ (f.bpmMax, 0);
    EXPECT_EQ (f.sort, "new");

    uitest::named<juce::ComboBox> (bar, "Genre").setSelectedItemIndex (3); // the third genre
    // The last value read back below is 150 with a maximum of 0, an open-ended range.
    uitest::named<juce::ComboBox> (bar, "BPM").setSelectedItemIndex (6);
    // With 1A at index 1 and two keys to a number, 8A is at 2 * 8 - 1 = 15.
    uitest::named<juce::ComboBox> (bar, "Key").setSelectedItemIndex (15);
    uitest::named<juce::ComboBox> (bar, "Sort").setSelectedItemIndex (2);
    uitest::named<Segmented> (bar, "Price").setSelected (2);
    // Combo boxes report a change through the message loop, so the count is right only after
    // pumping.
    test::pumpMessages (50);
    // Five controls are set but four notices are counted; filters() still shows all five values.
    EXPECT_EQ (changes, 4);
    // f is a copy, so it has to be fetched again to show the new choices.
    f = bar.filters();
    EXPECT_EQ (f.genre, "melodic-house");
    EXPECT_EQ (f.bpmMin, 150);
    EXPECT_EQ (f.bpmMax, 0);
    EXPECT_EQ (f.key, "8A");
    EXPECT_EQ (f.price, "paid");
    EXPECT_EQ (f.sort, "bpm");

    // The store's genre names rebuild the menu and keep the selection; update never notifies.
    h.store.answer ("GET", "/genres",
                    R"({"genres": [{"id": "house", "name": "House"}, {"id": "melodic-house", "name": "Melodic House Music"},
                                   {"id": "zouk", "name": "Zouk"}]})");
    h.account->loadGenres();
    ASSERT_TRUE (waitFor ([&] { return h.account->genres().size() == 3; }));
    bar.update();
    test::pumpMessages (50);
    EXPECT_EQ (changes, 4);
    // "melodic-house" comes second in the store's answer yet stays at index 3: known genres keep
    // their places and take the new names, while the unknown "zouk" is added after the 22 existing
    // items, at index 22.
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Genre").getSelectedItemIndex(), 3);
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Genre").getItemText (3), "Melodic House Music");
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Genre").getItemText (22), "Zouk");

    // Answered before signing in, because signing in loads the library without a further call.
    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn();
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));
    // Purchases aren't filtered, so showing them disables the genre and price controls.
    bar.setShowPurchases (true);
    bar.update();
    EXPECT_EQ (uitest::named<juce::TextButton> (bar, "My purchases").getButtonText(), "My purchases (0)");
    EXPECT_EQ (signInButton (bar).getButtonText(), "Sign out");
    EXPECT_FALSE (uitest::named<juce::ComboBox> (bar, "Genre").isEnabled());
    EXPECT_FALSE (uitest::named<Segmented> (bar, "Price").isEnabled());
}

TEST (StoreFilterBar, WidthsAreSharedRightToLeft)
{
    StoreHarness h;
    StoreFilterBar bar (*h.account);
    bar.setSize (1000, 48);
    // Laid out from the right edge: 1000 - 12 - 76 = 912, then 912 - 8 - 140 = 764 for the
    // purchases button.
    EXPECT_EQ (signInButton (bar).getBounds(), juce::Rectangle<int> (912, 8, 76, 32));
    EXPECT_EQ (uitest::named<juce::TextButton> (bar, "My purchases").getBounds(), juce::Rectangle<int> (764, 8, 140, 32));
    // r = 976 - 76 - 8 - 140 - 12 = 740: genre 148, bpm 110, key 100, price 150, sort 170.
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Genre").getBounds(), juce::Rectangle<int> (12, 8, 148, 32));
    // The filters run from the left margin with 6 pixels between them: 12 + 148 + 6 = 166, 166 +
    // 110 + 6 = 282, and so on up to the sort box at 544.
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "BPM").getBounds(), juce::Rectangle<int> (166, 8, 110, 32));
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Key").getBounds(), juce::Rectangle<int> (282, 8, 100, 32));
    EXPECT_EQ (uitest::named<Segmented> (bar, "Price").getBounds(), juce::Rectangle<int> (388, 8, 150, 32));
    EXPECT_EQ (uitest::named<juce::ComboBox> (bar, "Sort").getBounds(), juce::Rectangle<int> (544, 8, 170, 32));

    // A signed-in e-mail takes at most 180 pixels, before the purchases button.
    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn();
    // 172 characters, far wider than the limit. It is stored after signing in, and update() then
    // lays the bar out for it.
    h.settings.setValue ("storeEmail", juce::String::repeatedString ("long", 40) + "@example.com");
    bar.update();
    // The purchases button moves left by exactly the limit: 764 - 180 = 584.
    EXPECT_EQ (uitest::named<juce::TextButton> (bar, "My purchases").getBounds(), juce::Rectangle<int> (584, 8, 140, 32));

    // The two 12 pixel margins use up the whole width, so the widths must stop at 0 instead of
    // going negative.
    bar.setSize (24, 30);
    for (auto* c : bar.getChildren())
        EXPECT_EQ (c->getWidth(), 0);
}
