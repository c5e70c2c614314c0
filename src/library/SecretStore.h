#pragma once
#include "core/JuceBase.h"

/** Named secrets (stream keys, passwords).

    Values go to the desktop's Secret Service when one answers on the session bus,
    else to a file in the data folder that only the user can read (mode 0600; the
    file is not encrypted). They never go into settings.xml: a "secret." key found
    there (the older base64 form) is moved into the store and removed.
    Message thread only. */
class SecretStore
{
public:
    enum class Backend
    {
        automatic,
        fileOnly
    };

    /** settings may be null: then get returns empty and set does nothing. */
    explicit SecretStore (juce::PropertySet* settings, juce::File folder = {}, Backend backend = Backend::automatic);

    juce::String get (const juce::String& name) const;
    /** An empty value removes the secret. */
    void set (const juce::String& name, const juce::String& value);

    /** Moves every "secret." key of the settings into the store; returns how many moved. */
    int migrateFromSettings();

    /** True when the Secret Service took the last value stored. */
    bool lastStoreUsedSecretService() const noexcept { return usedService; }

    /** The file used when no Secret Service answers. */
    juce::File secretsFile() const;

private:
    juce::PropertySet* settings = nullptr;
    juce::File folder;
    Backend backend;
    bool usedService = false;

    bool serviceAllowed() const;
    juce::var readFile() const;
    bool writeFile (const juce::var& map) const;
};
