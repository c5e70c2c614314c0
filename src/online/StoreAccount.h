#pragma once
#include "core/JuceIncludes.h"

/** The store account service, created on first use by the application state. So far it
    holds the signed-in user's bearer token (read from the settings) and names the store's
    API addresses; sign-in, purchases and the store's own requests come with the store.
    The token is a secret: it goes into request headers only, never into a log line. */
class StoreAccount : public juce::ChangeBroadcaster
{
public:
    explicit StoreAccount (juce::PropertiesFile* settings);
    ~StoreAccount() override;

    /// The address of an API path (beginning with "/") on the store server:
    /// OMBREX_STORE_SERVER or the built-in server, "/api/tmbo", then the path. Any thread.
    static juce::URL api (const juce::String& path);

    /// True while a store token is held. Any thread.
    bool signedIn() const;

    /// A copy of the bearer token, empty when signed out. Any thread.
    juce::String bearerToken() const;

    /// The settings file, not owned.
    juce::PropertiesFile* settings = nullptr;

    /// Guards token, which worker threads copy when they build a request.
    juce::CriticalSection lock;
    juce::String token;
};
