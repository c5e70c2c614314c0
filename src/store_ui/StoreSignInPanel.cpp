/*
 * Draws and runs a sign-in form in two stages, switched by one flag: first the address is editable
 * and the main button asks for a code, then the address is locked and the same button checks the
 * code typed. The handlers call the store account, whose change messages lead back to update(), as
 * does a one-second timer while the panel is showing. update() re-reads the account and sets
 * texts, visibility and enabled states, then runs resized() and repaint(). resized() stores the
 * rectangles paint() draws into, so a layout has to come before painting.
 */
#include "store_ui/StoreSignInPanel.h"
#include "ui/Theme.h"

namespace
{
void quiet (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void linkStyle (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOffId, Theme::accentBlue.brighter (0.35f));
}
}

// The style runs at once and isn't stored, so it must not be empty. It lands on top of the look
// the constructor gave these three buttons.
void StoreSignInPanel::styleButtons (const std::function<void (juce::TextButton&)>& style)
{
    for (auto* b : { &browserButton, &cancelButton, &notNowButton })
        style (*b);
}

StoreSignInPanel::StoreSignInPanel (StoreAccount& a, std::function<juce::int64()> c)
    : account (a), clock (std::move (c)), privacyLink ("Privacy", juce::URL (StoreAccount::site() + "/privacy"))
{
    mainButton.setComponentID ("store_sign_in_main");
    mainButton.setColour (juce::TextButton::buttonColourId, Theme::deckB.darker (0.1f));
    mainButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    for (auto* b : { &browserButton, &cancelButton, &notNowButton })
        quiet (*b);
    linkStyle (otherEmailButton);
    linkStyle (resendButton);
    privacyLink.setJustificationType (juce::Justification::centredLeft);
    emailField.setTitle ("Email address");
    codeField.setTitle ("6-digit code");
    // Seven characters leave room for six digits and one separator, as in "123-456"; the text goes
    // to the account with the separator still in it.
    codeField.setInputRestrictions (7, "0123456789 -");

    emailField.setText (account.email(), false);

    emailField.onReturnKey = [this] { sendCode(); };
    // Return goes through the button rather than straight to the account: JUCE drops a triggered
    // click on a disabled button, so nothing is sent while update() has it disabled as busy.
    codeField.onReturnKey = [this] { mainButton.triggerClick(); };
    mainButton.onClick = [this] {
        if (! codeSent)
            sendCode();
        else
            account.verifyCode (emailField.getText(), codeField.getText(), {});
    };
    resendButton.onClick = [this] { sendCode(); };
    // The flag is cleared and update() run before the focus moves, because the address field is
    // disabled until then and JUCE gives no focus to a disabled component.
    otherEmailButton.onClick = [this] {
        codeSent = false;
        codeField.clear();
        account.clearNotice();
        update();
        emailField.grabKeyboardFocus();
    };
    browserButton.onClick = [this] {
        account.startBrowserSignIn();
        update();
    };
    cancelButton.onClick = [this] { account.cancelBrowserSignIn(); };
    notNowButton.onClick = [this] {
        account.cancelBrowserSignIn();
        if (onDismiss)
            onDismiss();
    };

    for (auto* c :
         std::initializer_list<juce::Component*> { &emailField, &codeField, &mainButton, &browserButton, &otherEmailButton,
                                                   &resendButton, &cancelButton, &notNowButton, &privacyLink })
        addAndMakeVisible (c);
    account.addChangeListener (this);
    update();
}

StoreSignInPanel::~StoreSignInPanel()
{
    // The account is held by reference and must outlive the panel; without this line a later
    // change message would reach a destroyed listener.
    account.removeChangeListener (this);
}

void StoreSignInPanel::sendCode()
{
    // The answer can come after the panel is gone, so the callback holds a SafePointer and not
    // this. A failed request leaves the form in the stage it was in.
    juce::Component::SafePointer<StoreSignInPanel> safe (this);
    account.requestCode (emailField.getText(), [safe] (bool ok) {
        if (safe == nullptr || ! ok)
            return;
        safe->codeSent = true;
        safe->resendAt = safe->now() + 30000;
        // update() makes the code field visible; the focus call below would do nothing on a hidden
        // field.
        safe->update();
        safe->codeField.grabKeyboardFocus();
    });
}

void StoreSignInPanel::update()
{
    const bool claimPending = account.browserClaim().isNotEmpty();
    emailField.setEnabled (! codeSent);
    codeField.setVisible (codeSent);
    otherEmailButton.setVisible (codeSent);
    resendButton.setVisible (codeSent);

    // Rounds up to whole seconds: 1 ms left gives 1 and 0 ms left gives 0, so the button opens no
    // earlier than resendAt. The initial resendAt of 0 lies far in the past and gives no wait.
    const auto secondsLeft = (resendAt - now() + 999) / 1000;
    if (secondsLeft < 1)
    {
        resendButton.setButtonText ("Resend code");
        resendButton.setEnabled (! account.busy());
    }
    else
    {
        resendButton.setButtonText ("Resend in 0:" + juce::String (secondsLeft).paddedLeft ('0', 2));
        resendButton.setEnabled (false);
    }

    mainButton.setButtonText (account.busy() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))
                                             : juce::String (codeSent ? "SIGN IN" : "SEND CODE"));
    mainButton.setEnabled (! account.busy());
    browserButton.setVisible (! claimPending);
    cancelButton.setVisible (claimPending);
    // Called by hand because the stage changes the card's height while the panel's own size stays
    // the same, so JUCE would not lay out again.
    resized();
    repaint();
}

void StoreSignInPanel::visibilityChanged()
{
    if (isShowing())
    {
        startTimer (1000);
        update();
    }
    else
        stopTimer();
}

void StoreSignInPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = std::min (W - 40, 400);
    // The 68 pixels between the two heights are the code rows: y starts at t + 144 without them
    // and at t + 212 with them. The last button ends at y + 218, which is the card's bottom in
    // both stages.
    const int cardHeight = codeSent ? 430 : 362;
    const int x = (W - w) / 2;
    const int t = std::max (10, (H - cardHeight) / 2);
    card = { x, t, w, cardHeight };
    emailField.setBounds (x, t + 104, w, 32);
    int y = t + 144;
    if (codeSent)
    {
        codeField.setBounds (x, y, w, 32);
        otherEmailButton.setBounds (x - 6, t + 182, 140, 22);
        resendButton.setBounds (x + w - 120, t + 182, 126, 22);
        y = t + 212;
    }
    noticeArea = { x, y, w, 20 };
    mainButton.setBounds (x, y + 28, w, 34);
    orArea = { x, y + 74, w, 16 };
    browserButton.setBounds (x, y + 102, w, 34);
    // Shares its place with the browser button, which update() hides while a claim is pending; 100
    // pixels stay free for Cancel.
    claimArea = { x, y + 102, w - 100, 34 };
    cancelButton.setBounds (x + w - 90, y + 104, 90, 30);
    privacyLink.setBounds (x + w - 60, y + 156, 60, 18);
    notNowButton.setBounds (x + w / 2 - 60, y + 190, 120, 28);
}

void StoreSignInPanel::paint (juce::Graphics& g)
{
    const int x = card.getX(), t = card.getY(), w = card.getWidth();
    Theme::silk (g, "OMBREX STORE", juce::Rectangle<int> (x, t, w, 16).toFloat(), juce::Justification::centred, Theme::label,
                 9.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (17.0f, Theme::SemiBold));
    g.drawText ("Sign in to get and buy tracks", juce::Rectangle<int> (x, t + 24, w, 24), juce::Justification::centred);

    g.setColour (Theme::label);
    g.setFont (Theme::font (13.0f));
    g.drawFittedText ("Your purchases follow your account, so you can download them again on any computer.", { x, t + 54, w, 36 },
                      juce::Justification::centredTop, 3, 1.0f);

    if (account.notice().isNotEmpty())
    {
        // The colour hangs on the wording: a notice that doesn't start with "We sent" is drawn as
        // an error, so changing the account's text can change its colour.
        g.setColour (account.notice().startsWith ("We sent") ? Theme::label : Theme::ledRed);
        g.setFont (Theme::font (12.0f));
        g.drawFittedText (account.notice(), noticeArea, juce::Justification::centred, 2);
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (12.0f));
    g.drawText ("or", orArea, juce::Justification::centred);
    g.setColour (Theme::faceLine);
    const float mid = (float) orArea.getCentreY();
    // Half the width less 20 leaves a 40-pixel gap for "or": at 400 wide, two lines of 180.
    const float half = (float) orArea.getWidth() / 2.0f - 20.0f;
    g.fillRect (juce::Rectangle<float> ((float) orArea.getX(), mid, half, 1.0f));
    g.fillRect (juce::Rectangle<float> ((float) orArea.getCentreX() + 20.0f, mid, half, 1.0f));

    const auto claim = account.browserClaim();
    if (claim.isNotEmpty())
    {
        g.setColour (Theme::label);
        g.setFont (Theme::font (12.0f));
        g.drawText ("Approve in your browser. Code", claimArea.withHeight (16), juce::Justification::centredLeft);
        // The first eight characters are shown in two groups, so a claim starting "ab12cd34" reads
        // "AB12-CD34".
        const auto code = claim.substring (0, 8).toUpperCase();
        g.setColour (juce::Colours::white);
        g.setFont (Theme::mono (15.0f));
        g.drawText (code.substring (0, 4) + "-" + code.substring (4), claimArea.withTrimmedTop (16),
                    juce::Justification::centredLeft);
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText ("Browsing and 15-second previews work without an account.",
                juce::Rectangle<int> (x, privacyLink.getY(), w - 64, 18), juce::Justification::centredLeft);
}
