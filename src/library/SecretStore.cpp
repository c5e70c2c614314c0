/*
 * Keeps named secrets in the Secret Service through libsecret, or else in a JSON file of base64
 * values, and carries older ones over from the settings. Reading looks in the settings, then the
 * service, then the file. Storing clears the settings key and tries the service, falling back to
 * the file; once the service holds a value, the file's copy is dropped. Each change to the file
 * reads and rewrites it whole, so two changes must not overlap.
 */
#include "library/SecretStore.h"
#include "library/Library.h"
#include "core/FileReplace.h"
#include "core/JsonVar.h"
#include "core/ReadFile.h"
#include "core/Log.h"
#include "core/QuitSignalCheck.h"
#include <libsecret/secret.h>
#include <mutex>

namespace
{
// Items are matched by the schema's name and its one attribute, so changing either would leave
// secrets stored earlier unfound. The null entry ends the attribute list.
const SecretSchema* schema()
{
    static const SecretSchema s = { "com.tamberlo.Secret",
                                    SECRET_SCHEMA_NONE,
                                    { { "name", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr };
    return &s;
}

/// The first exchange with the Secret Service starts GLib's threads: the quit signals are
/// checked after it.
void checkSignalsOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { ombrex::QuitSignalCheck::afterStarting ("the keyring (libsecret)"); });
}

bool serviceStore (const juce::String& name, const juce::String& value)
{
    GError* error = nullptr;
    const auto label = ("Tamberlo: " + name).toStdString();
    // Blocks until the service answers. An item with the same name attribute is replaced, not
    // doubled; the label is only for display and plays no part in lookups.
    const bool ok = secret_password_store_sync (schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.toRawUTF8(), nullptr,
                                                &error, "name", name.toRawUTF8(), nullptr);
    checkSignalsOnce();
    if (error != nullptr)
        g_error_free (error);
    return ok;
}

/** Returns true when the service answered; found tells whether it held the name. */
bool serviceLookup (const juce::String& name, juce::String& value, bool& found)
{
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync (schema(), nullptr, &error, "name", name.toRawUTF8(), nullptr);
    checkSignalsOnce();
    if (error != nullptr)
    {
        g_error_free (error);
        return false;
    }
    // No error and no text means that the service answered but holds no such item.
    found = text != nullptr;
    if (text != nullptr)
    {
        value = juce::String::fromUTF8 (text);
        // Wipes the memory before releasing it, which a plain g_free would not do.
        secret_password_free (text);
    }
    return true;
}

void serviceClear (const juce::String& name)
{
    GError* error = nullptr;
    secret_password_clear_sync (schema(), nullptr, &error, "name", name.toRawUTF8(), nullptr);
    checkSignalsOnce();
    if (error != nullptr)
        g_error_free (error);
}

// Encodes the UTF-8 bytes without their terminator: "abc" is 3 bytes and gives "YWJj".
juce::String toBase64 (const juce::String& value)
{
    return juce::Base64::toBase64 (value.toRawUTF8(), value.getNumBytesAsUTF8());
}

// Assigns value only after the text has decoded, so on failure the caller's string keeps what it
// had.
bool fromBase64 (const juce::String& text, juce::String& value)
{
    juce::MemoryOutputStream out;
    if (! juce::Base64::convertFromBase64 (out, text))
        return false;
    value = juce::String::fromUTF8 ((const char*) out.getData(), (int) out.getDataSize());
    return true;
}

const juce::String settingsPrefix = "secret.";
}

SecretStore::SecretStore (juce::PropertySet* s, juce::File f, Backend b)
    : settings (s), folder (f == juce::File() ? ombrex::Library::dataFolder() : f), backend (b)
{
}

juce::File SecretStore::secretsFile() const
{
    return folder.getChildFile ("secrets.json");
}

bool SecretStore::serviceAllowed() const
{
    // Without a session bus libsecret would try to auto-launch one; only talk to a bus that exists.
    return backend == Backend::automatic
        && juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty();
}

// Has three outcomes: the parsed object; an empty object when the file is missing, blank or was
// damaged and moved aside; or a void value when a damaged file could not be moved. The void value
// has no object behind it, which is how set() knows not to write over that file.
juce::var SecretStore::readFile() const
{
    auto file = secretsFile();
    if (! file.existsAsFile() || file.getSize() == 0)
        return juce::var (new juce::DynamicObject());
    juce::var parsed;
    juce::MemoryBlock bytes;
    auto problem = juce::Result::ok();
    if (const auto why = ombrex::readWholeFile (file, (juce::int64) ombrex::json::outside.maxBytes, bytes); why.isNotEmpty())
        problem = juce::Result::fail ("It couldn't be read (" + why + ").");
    else
        problem = ombrex::json::parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), parsed);
    // Well-formed JSON can still be something other than an object, such as a list; that has no
    // names to look up, so it is handled as damaged.
    if (problem.wasOk() && parsed.getDynamicObject() == nullptr)
        problem = juce::Result::fail ("It holds no JSON object.");
    if (problem.wasOk())
        return parsed;

    // A damaged file is moved aside, so the next stored secret cannot overwrite what it held.
    const auto aside = ombrex::setAsideDamaged (file, "secrets");
    ombrex::log ("secrets",
                 file.getFullPathName() + " could not be read. " + problem.getErrorMessage()
                     + (aside.exists() ? " It was kept as " + aside.getFullPathName() + "."
                                       : juce::String (" It could not be moved aside.")));
    return aside.exists() ? juce::var (new juce::DynamicObject()) : juce::var();
}

bool SecretStore::writeFile (const juce::var& map) const
{
    const auto text = juce::JSON::toString (map, true).toStdString();
    // Private from the start, so the values are never readable by others.
    return ombrex::replaceFile (secretsFile(), text.data(), text.size(), true).isEmpty();
}

juce::String SecretStore::get (const juce::String& name) const
{
    if (settings == nullptr)
        return {};

    // An older settings file may still hold the value; migrate() moves it out.
    const auto legacyKey = settingsPrefix + name;
    if (settings->containsKey (legacyKey))
    {
        // While the settings key exists it decides the answer: text that does not decode gives an
        // empty result, and neither store is asked.
        juce::String value;
        return fromBase64 (settings->getValue (legacyKey), value) ? value : juce::String();
    }

    if (serviceAllowed())
    {
        juce::String value;
        bool found = false;
        // A failed call and an unknown name both lead on to the file, which may hold a value
        // stored while the service was not answering.
        if (serviceLookup (name, value, found) && found)
            return value;
    }

    auto map = readFile();
    juce::String value;
    if (auto* obj = map.getDynamicObject(); obj != nullptr && obj->hasProperty (name))
        if (fromBase64 (obj->getProperty (name).toString(), value))
            return value;
    return {};
}

void SecretStore::set (const juce::String& name, const juce::String& value)
{
    if (settings == nullptr)
        return;

    // Goes first because get() prefers this key and would keep returning the old value.
    settings->removeValue (settingsPrefix + name);
    // Becomes true only when the service takes the value below, so a removal or a store in the
    // file leaves it false.
    usedService = false;

    // obj points into map, so changes made through obj are what writeFile (map) saves.
    auto map = readFile();
    auto* obj = map.getDynamicObject(); // none while a damaged file that could not be moved is in the way
    const bool inFile = obj != nullptr && obj->hasProperty (name);

    if (value.isEmpty())
    {
        // A removal covers both places, since a copy left in the file would be found by get() once
        // the service no longer has the name.
        if (serviceAllowed())
            serviceClear (name);
        if (inFile)
        {
            obj->removeProperty (name);
            writeFile (map);
        }
        return;
    }

    if (serviceAllowed() && serviceStore (name, value))
    {
        usedService = true;
        // Drops the file's older copy, which get() would otherwise return whenever the service
        // failed to answer.
        if (inFile)
        {
            obj->removeProperty (name);
            writeFile (map);
        }
        return;
    }

    if (obj == nullptr)
    {
        ombrex::log ("secrets",
                     "couldn't store \"" + name + "\": the damaged " + secretsFile().getFullPathName() + " is in the way");
        return;
    }
    obj->setProperty (name, toBase64 (value));
    if (! writeFile (map))
        ombrex::log ("secrets", "couldn't write " + secretsFile().getFullPathName());
}

int SecretStore::migrateFromSettings()
{
    if (settings == nullptr)
        return 0;

    // Names are gathered before anything is removed, since the loop below changes the collection
    // being walked here. Cutting the prefix turns "secret.stream" into "stream".
    juce::StringArray names;
    for (auto& key : settings->getAllProperties().getAllKeys())
        if (key.startsWith (settingsPrefix))
            names.add (key.substring (settingsPrefix.length()));

    for (auto& name : names)
    {
        juce::String value;
        // Decoded before the key is removed, as the settings hold the only copy read here. A text
        // that does not decode, or decodes to nothing, is not passed to set(), where an empty
        // value would mean removing the stored secret.
        const bool decoded = fromBase64 (settings->getValue (settingsPrefix + name), value);
        settings->removeValue (settingsPrefix + name);
        if (decoded && value.isNotEmpty())
            set (name, value);
    }
    return names.size();
}
