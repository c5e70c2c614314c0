// The store's sign-in card and filter bar, headless: their states, texts and layout
// against a store account on a loopback store.
#include "online/FakeStore.h"
#include "store_ui/StoreFilterBar.h"
#include "store_ui/StoreSignInPanel.h"
#include <gtest/gtest.h>

namespace
{
using test::StoreHarness;
using test::waitFor;
}

TEST (StoreSignInPanel, CodeFlowCountdownAndBusyStates)
{
    StoreHarness h;
    h.store.answer ("POST", "/auth/code", "{}");
    h.store.answer ("POST", "/auth/verify", "{\"error_code\": \"invalid_code\"}", 400);
    h.settings.setValue ("storeEmail", "old@example.com");
    StoreSignInPanel panel (*h.account);
    juce::int64 now = 1'000'000;
    panel.clock = [&now] { return now; };
    panel.setSize (600, 600);
    EXPECT_EQ (panel.emailField.getText(), "old@example.com");
    EXPECT_EQ (panel.mainButton.getButtonText(), "SEND CODE");
    EXPECT_FALSE (panel.codeField.isVisible());
    EXPECT_EQ (panel.card, juce::Rectangle<int> (100, 119, 400, 362));

    // The code field takes digits, spaces and dashes, seven at most.
    panel.codeField.setText ({});
    panel.codeField.insertTextAtCaret ("12a3 4-567");
    EXPECT_EQ (panel.codeField.getText(), "123 4-5");

    panel.emailField.setText ("dj@example.com");
    panel.sendCode();
    panel.update(); // the account's change message is still on its way
    EXPECT_EQ (panel.mainButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
    EXPECT_FALSE (panel.mainButton.isEnabled());
    ASSERT_TRUE (waitFor ([&] { return panel.codeSent; }));
    EXPECT_EQ (panel.mainButton.getButtonText(), "SIGN IN");
    EXPECT_FALSE (panel.emailField.isEnabled());
    EXPECT_TRUE (panel.codeField.isVisible());
    EXPECT_EQ (panel.resendButton.getButtonText(), "Resend in 0:30");
    EXPECT_FALSE (panel.resendButton.isEnabled());
    EXPECT_EQ (panel.card.getHeight(), 430);
    now += 21'500;
    panel.update();
    EXPECT_EQ (panel.resendButton.getButtonText(), "Resend in 0:09");
    now += 9'000;
    panel.update();
    EXPECT_EQ (panel.resendButton.getButtonText(), "Resend code");
    EXPECT_TRUE (panel.resendButton.isEnabled());

    // A wrong code leaves the code row for another try.
    panel.codeField.setText ("123 456");
    panel.mainButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return h.account->notice.startsWith ("That code"); }));
    EXPECT_TRUE (panel.codeSent);
    EXPECT_EQ (h.store.requests ("/auth/verify").size(), 1u);

    // "Use another email" goes back without a change message.
    panel.otherEmailButton.triggerClick();
    test::pumpMessages (50);
    EXPECT_FALSE (panel.codeSent);
    EXPECT_TRUE (panel.codeField.getText().isEmpty());
    EXPECT_TRUE (h.account->notice.isEmpty());
    EXPECT_EQ (panel.mainButton.getButtonText(), "SEND CODE");
}

TEST (StoreSignInPanel, BrowserClaimShowsItsCodeUntilCancelled)
{
    StoreHarness h;
    h.store.answer ("POST", "/auth/app-claim", "{}", 202);
    StoreSignInPanel panel (*h.account);
    panel.setSize (500, 700);
    bool dismissed = false;
    panel.onDismiss = [&] { dismissed = true; };

    panel.browserButton.triggerClick();
    test::pumpMessages (50);
    EXPECT_FALSE (panel.browserButton.isVisible());
    EXPECT_TRUE (panel.cancelButton.isVisible());
    ASSERT_EQ (h.opened.size(), 1u);

    panel.cancelButton.triggerClick();
    test::pumpMessages (50);
    EXPECT_TRUE (panel.browserButton.isVisible());
    EXPECT_TRUE (waitFor ([&] { return ! h.account->pollerRunning(); }));

    panel.browserButton.triggerClick();
    test::pumpMessages (50);
    panel.notNowButton.triggerClick();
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
    EXPECT_EQ (bar.genreBox.getNumItems(), 22);
    EXPECT_EQ (bar.keyBox.getNumItems(), 25);
    EXPECT_EQ (bar.keyBox.getItemText (24), "12B");
    EXPECT_EQ (bar.purchasesButton.getButtonText(), "My purchases");
    EXPECT_EQ (bar.signInButton.getButtonText(), "Sign in");

    auto f = bar.filters();
    EXPECT_TRUE (f.genre.isEmpty());
    EXPECT_EQ (f.bpmMin, 0);
    EXPECT_EQ (f.bpmMax, 0);
    EXPECT_EQ (f.sort, "new");

    bar.genreBox.setSelectedItemIndex (3); // the third genre
    bar.bpmBox.setSelectedItemIndex (6);
    bar.keyBox.setSelectedItemIndex (15);
    bar.sortBox.setSelectedItemIndex (2);
    bar.priceChoice.selected = 2;
    test::pumpMessages (50);
    EXPECT_EQ (changes, 4);
    f = bar.filters();
    EXPECT_EQ (f.genre, "melodic-house");
    EXPECT_EQ (f.bpmMin, 150);
    EXPECT_EQ (f.bpmMax, 0);
    EXPECT_EQ (f.key, "8A");
    EXPECT_EQ (f.price, "paid");
    EXPECT_EQ (f.sort, "bpm");

    // The store's genre names rebuild the menu and keep the selection; update never notifies.
    h.account->genres = { { "house", "House" }, { "melodic-house", "Melodic House Music" }, { "zouk", "Zouk" } };
    bar.update();
    test::pumpMessages (50);
    EXPECT_EQ (changes, 4);
    EXPECT_EQ (bar.genreBox.getSelectedItemIndex(), 3);
    EXPECT_EQ (bar.genreBox.getItemText (3), "Melodic House Music");
    EXPECT_EQ (bar.genreBox.getItemText (22), "Zouk");

    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn();
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded; }));
    bar.showPurchases = true;
    bar.update();
    EXPECT_EQ (bar.purchasesButton.getButtonText(), "My purchases (0)");
    EXPECT_EQ (bar.signInButton.getButtonText(), "Sign out");
    EXPECT_FALSE (bar.genreBox.isEnabled());
    EXPECT_FALSE (bar.priceChoice.isEnabled());
}

TEST (StoreFilterBar, WidthsAreSharedRightToLeft)
{
    StoreHarness h;
    StoreFilterBar bar (*h.account);
    bar.setSize (1000, 48);
    EXPECT_EQ (bar.signInButton.getBounds(), juce::Rectangle<int> (912, 8, 76, 32));
    EXPECT_EQ (bar.purchasesButton.getBounds(), juce::Rectangle<int> (764, 8, 140, 32));
    // r = 976 - 76 - 8 - 140 - 12 = 740: genre 148, bpm 110, key 100, price 150, sort 170.
    EXPECT_EQ (bar.genreBox.getBounds(), juce::Rectangle<int> (12, 8, 148, 32));
    EXPECT_EQ (bar.bpmBox.getBounds(), juce::Rectangle<int> (166, 8, 110, 32));
    EXPECT_EQ (bar.keyBox.getBounds(), juce::Rectangle<int> (282, 8, 100, 32));
    EXPECT_EQ (bar.priceChoice.getBounds(), juce::Rectangle<int> (388, 8, 150, 32));
    EXPECT_EQ (bar.sortBox.getBounds(), juce::Rectangle<int> (544, 8, 170, 32));

    // A signed-in e-mail takes at most 180 pixels, before the purchases button.
    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn();
    h.settings.setValue ("storeEmail", juce::String::repeatedString ("long", 40) + "@example.com");
    bar.update();
    EXPECT_EQ (bar.purchasesButton.getBounds(), juce::Rectangle<int> (584, 8, 140, 32));

    bar.setSize (24, 30);
    for (auto* c : bar.getChildren())
        EXPECT_EQ (c->getWidth(), 0);
}
