#pragma once
#include "online/StoreAccount.h"
#include "ui/ValueControls.h"
#include <array>

/** The store's filter row above the Find music results: genre, tempo range, key, price and
    sort, "My purchases" and "Sign in"/"Sign out". It keeps no filter values beyond its
    controls and follows the store account through update(), which its owner calls on every
    change of the account. Message thread only. */
class StoreFilterBar : public juce::Component
{
public:
    struct BpmRange
    {
        const char* label;
        int from, to; ///< 0 = open
    };
    static const std::array<BpmRange, 7> bpmRanges;

    explicit StoreFilterBar (StoreAccount& account);
    ~StoreFilterBar() override;

    std::function<void()> onChange, onSignIn, onPurchases;

    /// Whether the list shows the account's purchases rather than the search's results.
    bool showsPurchases() const noexcept { return showPurchases; }
    /// Switches between the purchases and the search; update() then shows it.
    void setShowPurchases (bool purchases) noexcept { showPurchases = purchases; }
    /// Gives the two account buttons the owner's look.
    void styleButtons (const std::function<void (juce::TextButton&)>& style);

    /// Rebuilds the genre menu when the account's genres changed, refreshes the buttons and
    /// enabled states, lays out and repaints. Never calls onChange.
    void update();
    /// The store search filters the controls show.
    ombrex::OnlineMusic::OmbrexFilters filters() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool showPurchases = false;
    StoreAccount& account;
    juce::ComboBox genreBox, bpmBox, keyBox, sortBox;
    Segmented priceChoice { { "All", "Free", "Paid" } };
    juce::TextButton purchasesButton { "My purchases" }, signInButton { "Sign in" };
    juce::String genreSignature;

    bool signedInWithEmail() const;
    juce::String email() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreFilterBar)
};
