#pragma once
#include "online/StoreAccount.h"
#include "ui/SettingsForm.h"

/** The card the Find music page shows when the user must sign in to the store: a code
    by e-mail or a browser sign-in. It holds no sign-in logic: it calls the store account,
    follows its change messages and shows its notice, busy state and pending claim.
    Message thread only. */
class StoreSignInPanel : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    /// The clock gives milliseconds since 1970; empty: the system clock.
    explicit StoreSignInPanel (StoreAccount& account, std::function<juce::int64()> clock = {});
    ~StoreSignInPanel() override;

    /// Set by the owner: "Not now" closes the panel.
    std::function<void()> onDismiss;

    /// Brings texts, visibility and enabled states up to date, lays out and repaints.
    void update();
    /// Asks the account to e-mail a code to the address typed.
    void sendCode();

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /// Whether a code was e-mailed and the panel waits for it.
    bool codeWasSent() const noexcept { return codeSent; }
    /// The card the panel draws its form on.
    juce::Rectangle<int> cardArea() const noexcept { return card; }
    /// Gives the panel's secondary buttons (browser, cancel, not now) the owner's look.
    void styleButtons (const std::function<void (juce::TextButton&)>& style);

private:
    StoreAccount& account;
    std::function<juce::int64()> clock;
    SettingsTextField emailField { "Email address" };
    SettingsTextField codeField { "6-digit code" };
    juce::TextButton mainButton, browserButton { "Continue in browser (Google)" }, otherEmailButton { "Use another email" },
        resendButton { "Resend code" }, cancelButton { "Cancel" }, notNowButton { "Not now" };
    SettingsLink privacyLink;
    bool codeSent = false;
    juce::int64 resendAt = 0;
    juce::Rectangle<int> card, noticeArea, orArea, claimArea;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void timerCallback() override { update(); }
    juce::int64 now() const { return clock ? clock() : juce::Time::currentTimeMillis(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreSignInPanel)
};
