#pragma once
#include "core/JuceIncludes.h"

/** The store account service, created on first use by the application state.
    Message thread, except the requests, which run on its thread pool. */
class StoreAccount : public juce::ChangeBroadcaster
{
public:
    explicit StoreAccount (juce::PropertiesFile* settings);
    ~StoreAccount() override;

    /// Reports that a store track has played for 30 seconds on a live deck: at most
    /// once a day per track (kept in "storeDeckPlays"), only while usage statistics
    /// are allowed and an install hash exists. The POST runs on the pool; its reply
    /// is ignored.
    void reportDeckPlay (const juce::String& storeId);
    /// The lower-case hexadecimal SHA-256 of the usage statistics' install id, or an
    /// empty text when there is none.
    juce::String installHash() const;

    juce::PropertiesFile* settings = nullptr;
    juce::String token;

private:
    /// The store's requests ("Ombrex Store").
    juce::ThreadPool pool { 2 };
};
