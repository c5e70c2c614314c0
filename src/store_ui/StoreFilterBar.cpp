/*
 * Turns a row of menus and buttons into store search filters. A user's choice fires onChange,
 * after which filters() can read the controls; account changes come in through update(), which
 * refreshes menus and buttons and then lays out and repaints. Layout and painting share one
 * condition, signedInWithEmail(): resized() leaves a gap for the address and paint() fills it.
 */
#include "store_ui/StoreFilterBar.h"
#include "ui/Theme.h"

const std::array<StoreFilterBar::BpmRange, 7> StoreFilterBar::bpmRanges { {
    { "BPM: any", 0, 0 },
    { "Up to 100", 0, 100 },
    { "100-118", 100, 118 },
    { "118-126", 118, 126 },
    { "126-135", 126, 135 },
    { "135-150", 135, 150 },
    { "150+", 150, 0 },
} };

namespace
{
// The plain look of both account buttons. update() puts it back on purchasesButton whenever the
// search is shown, replacing these two colours if styleButtons() had set them.
void quiet (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}
}

void StoreFilterBar::styleButtons (const std::function<void (juce::TextButton&)>& style)
{
    for (auto* b : { &purchasesButton, &signInButton })
        style (*b);
}

StoreFilterBar::StoreFilterBar (StoreAccount& a) : account (a)
{
    // Item ids start at 1 because a ComboBox reserves 0 for no selection.
    for (int i = 0; i < (int) bpmRanges.size(); ++i)
        bpmBox.addItem (bpmRanges[(size_t) i].label, i + 1);
    keyBox.addItem ("Key: any", 1);
    // Adds 1A, 1B and so on to 12B. filters() passes the item text on as the key, so these labels
    // are also search values.
    for (int n = 1; n <= 12; ++n)
        for (auto mode : { "A", "B" })
            keyBox.addItem (juce::String (n) + mode, keyBox.getNumItems() + 1);
    sortBox.addItemList ({ "Sort: New releases", "Sort: Popular", "Sort: BPM" }, 1);
    genreBox.setTitle ("Genre");
    bpmBox.setTitle ("BPM");
    keyBox.setTitle ("Key");
    sortBox.setTitle ("Sort");
    priceChoice.setTitle ("Price");
    for (auto* box : { &genreBox, &bpmBox, &keyBox, &sortBox })
    {
        box->setSelectedItemIndex (0, juce::dontSendNotification);
        // The callback is tested when it fires, so the owner may set it after construction.
        box->onChange = [this] {
            if (onChange)
                onChange();
        };
    }
    priceChoice.onChange = [this] (int) {
        if (onChange)
            onChange();
    };
    purchasesButton.onClick = [this] {
        if (onPurchases)
            onPurchases();
    };
    signInButton.onClick = [this] {
        if (onSignIn)
            onSignIn();
    };
    quiet (purchasesButton);
    quiet (signInButton);
    for (auto* c : std::initializer_list<juce::Component*> { &genreBox, &bpmBox, &keyBox, &sortBox, &priceChoice,
                                                             &purchasesButton, &signInButton })
        addAndMakeVisible (c);
    // The first call always fills the genre menu: with no genres the signature is "0", which
    // differs from the empty initial one.
    update();
}

StoreFilterBar::~StoreFilterBar() = default;

juce::String StoreFilterBar::email() const
{
    return account.email();
}

bool StoreFilterBar::signedInWithEmail() const
{
    return account.signedIn() && email().isNotEmpty();
}

void StoreFilterBar::update()
{
    const auto ids = account.genreIds();
    // The count of names is included because names arriving later change the labels even if the
    // ids stay the same.
    const auto signature = ids.joinIntoString (",") + juce::String ((int) account.genres().size());
    if (signature != genreSignature)
    {
        genreSignature = signature;
        const int selected = genreBox.getSelectedItemIndex();
        genreBox.clear (juce::dontSendNotification);
        genreBox.addItem ("Genre: any", 1);
        for (const auto& id : ids)
        {
            const auto named = account.genres().find (id);
            genreBox.addItem (named != account.genres().end() ? named->second : ombrex::OnlineMusic::ombrexGenreName (id),
                              genreBox.getNumItems() + 1);
        }
        // The selection is kept by row; -1 from a menu not filled yet becomes "Genre: any". No
        // notification is sent, so a refresh can't start a search.
        genreBox.setSelectedItemIndex (std::max (0, selected), juce::dontSendNotification);
    }

    // The count is shown only once the library is loaded, so an unknown number doesn't appear as
    // 0.
    purchasesButton.setButtonText (account.libraryLoaded() ? "My purchases (" + juce::String ((int) account.owned().size()) + ")"
                                                           : juce::String ("My purchases"));
    if (showPurchases)
    {
        purchasesButton.setColour (juce::TextButton::buttonColourId, Theme::deckB.darker (0.1f));
        purchasesButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    }
    else
        quiet (purchasesButton);
    signInButton.setButtonText (account.signedIn() ? "Sign out" : "Sign in");
    for (auto* c : std::initializer_list<juce::Component*> { &genreBox, &bpmBox, &keyBox, &sortBox, &priceChoice })
        c->setEnabled (! showPurchases);
    // Called directly because a changed address or sign-in state moves the controls even though
    // the bar's own size is the same.
    resized();
    repaint();
}

ombrex::OnlineMusic::OmbrexFilters StoreFilterBar::filters() const
{
    ombrex::OnlineMusic::OmbrexFilters f;
    const auto ids = account.genreIds();
    const int g = genreBox.getSelectedItemIndex();
    // Row 0 is "any", so ids are offset by one. The upper bound covers an id list that has shrunk
    // since the menu was built.
    if (g > 0 && g <= ids.size())
        f.genre = ids[g - 1];
    const auto& range = bpmRanges[(size_t) std::clamp (bpmBox.getSelectedItemIndex(), 0, 6)];
    f.bpmMin = range.from;
    f.bpmMax = range.to;
    if (keyBox.getSelectedItemIndex() > 0)
        f.key = keyBox.getText();
    f.price = priceChoice.getSelected() == 1 ? "free" : priceChoice.getSelected() == 2 ? "paid" : "";
    const int s = sortBox.getSelectedItemIndex();
    f.sort = s == 1 ? "popular" : s == 2 ? "bpm" : "new";
    return f;
}

// Places the account buttons from the right, then the filters from the left; r is the width still
// free. Every width and gap is limited to r, so a narrow bar shrinks controls to zero instead of
// overlapping them. At a width of 1000, "Sign in" starts at 912 and, without an address, "My
// purchases" at 764, leaving 740 for the filters.
void StoreFilterBar::resized()
{
    const int W = getWidth(), H = getHeight();
    const int y = 8, h = std::max (0, H - 16);
    int r = std::max (0, W - 24);

    const int s = std::min (r, 76);
    signInButton.setBounds (12 + r - s, y, s, h);
    r -= s;
    r -= std::min (r, 8);

    if (signedInWithEmail())
    {
        // Only reserves space: of the 28 extra pixels paint() uses 24 for the dot and margins,
        // leaving 4 to spare. Long addresses stop at 180 and are drawn with an ellipsis.
        const int e = std::min ({ (int) Theme::font (11.5f).getStringWidthFloat (email()) + 28, 180, r });
        r -= e;
    }

    const int p = std::min (r, 140);
    purchasesButton.setBounds (12 + r - p, y, p, h);
    r -= p;
    r -= std::min (r, 12);

    int x = 12;
    const auto place = [&] (juce::Component& c, int width) {
        c.setBounds (x, y, width, h);
        x += width;
        r -= width;
        const int gap = std::min (r, 6);
        x += gap;
        r -= gap;
    };
    // The divisors 5, 4, 3 and 2 share the free width about evenly among the remaining controls
    // until each reaches its maximum.
    place (genreBox, std::min (r / 5, 170));
    place (bpmBox, std::min (r / 4, 110));
    place (keyBox, std::min (r / 3, 100));
    place (priceChoice, std::min (r / 2, 150));
    sortBox.setBounds (x, y, std::min (r, 170), h);
}

void StoreFilterBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (Theme::faceLine);
    g.fillRect (0, H - 1, W, 1);
    if (! signedInWithEmail())
        return;
    // The dot and address go into the gap that resized() left between the two buttons.
    const int right = purchasesButton.getRight();
    g.setColour (Theme::ledGreen);
    g.fillEllipse ((float) right + 14.0f - 3.5f, (float) H / 2.0f - 3.5f, 7.0f, 7.0f);
    g.setColour (Theme::label);
    g.setFont (Theme::font (11.5f));
    g.drawText (email(), juce::Rectangle<int> (right + 24, 0, std::max (0, signInButton.getX() - right - 32), H),
                juce::Justification::centredLeft, true);
}
