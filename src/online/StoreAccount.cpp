#include "online/StoreAccount.h"

StoreAccount::StoreAccount (juce::PropertiesFile* s) : settings (s)
{
    if (settings != nullptr)
        token = settings->getValue ("storeToken");
}

StoreAccount::~StoreAccount() = default;
