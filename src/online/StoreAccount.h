#pragma once
#include "core/JuceIncludes.h"

/** The store account service, created on first use by the application state. */
class StoreAccount : public juce::ChangeBroadcaster
{
public:
    explicit StoreAccount (juce::PropertiesFile* settings);
    ~StoreAccount() override;

    juce::PropertiesFile* settings = nullptr;
    juce::String token;
};
