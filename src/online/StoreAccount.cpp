#include "online/StoreAccount.h"
#include "online/OnlineMusic.h"

StoreAccount::StoreAccount (juce::PropertiesFile* s) : settings (s)
{
    if (settings != nullptr)
        token = settings->getValue ("storeToken");
}

StoreAccount::~StoreAccount() = default;

juce::URL StoreAccount::api (const juce::String& path)
{
    return juce::URL (ombrex::OnlineMusic::ombrexAPI (ombrex::OnlineMusic::ombrexServer()) + path);
}

bool StoreAccount::signedIn() const
{
    const juce::ScopedLock guard (lock);
    return token.isNotEmpty();
}

juce::String StoreAccount::bearerToken() const
{
    const juce::ScopedLock guard (lock);
    return token;
}
