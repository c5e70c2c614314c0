#include "library/SmartCrate.h"
#include "core/JsonVar.h"
#include <array>
#include <cmath>

namespace ombrex
{
namespace
{
constexpr double tempoTolerance = 0.05;
constexpr double withVocalsAtLeast = 0.25;
constexpr double instrumentalBelow = 0.1;
constexpr double secondsPerDay = 86400.0;

/// The key a Camelot text names (upper-cased first when asked), from a small memo of
/// the texts read lately on this thread: counting a crate over a large library reads the
/// same two dozen key texts many thousands of times.
std::optional<MusicalKey> parsedKey (const juce::String& text, bool upperCased)
{
    struct Entry
    {
        juce::String text;
        bool upperCased = false;
        std::optional<MusicalKey> key;
    };
    thread_local std::array<Entry, 32> memo;
    thread_local size_t next = 0;
    for (const auto& e : memo)
        if (e.upperCased == upperCased && e.text.isNotEmpty() && e.text == text)
            return e.key;
    auto key = MusicalKey::fromCamelot ((upperCased ? text.toUpperCase() : text).toStdString());
    memo[next] = { text, upperCased, key };
    next = (next + 1) % memo.size();
    return key;
}

bool anyContains (const Track& t, const juce::String& words)
{
    for (auto* field : { &t.title, &t.artist, &t.album, &t.label, &t.comment })
        if (field->containsIgnoreCase (words))
            return true;
    return false;
}
}

bool SmartCrate::matches (const Track& track) const
{
    return matches (track, juce::Time::getCurrentTime());
}

bool SmartCrate::matches (const Track& track, juce::Time now) const
{
    if (bpmMin > 0 || bpmMax > 0)
    {
        if (! track.bpm.has_value())
            return false;
        const auto inRange = [this] (double x) {
            return (bpmMin <= 0 || x >= bpmMin - tempoTolerance) && (bpmMax <= 0 || x <= bpmMax + tempoTolerance);
        };
        // Half and double time count: a 70 BPM track plays in a 140 BPM crate.
        const double t = *track.bpm;
        if (! (inRange (t) || inRange (t * 0.5) || inRange (t * 2.0)))
            return false;
    }

    if (key.isNotEmpty())
    {
        const auto wanted = parsedKey (key, true);
        const auto has = track.keyText.isEmpty() ? std::nullopt : parsedKey (track.keyText, false);
        if (! wanted || ! has || ! wanted->isCompatible (*has))
            return false;
    }

    if (genre.isNotEmpty() && ! track.genre.containsIgnoreCase (genre))
        return false;

    if (text.isNotEmpty() && ! anyContains (track, text))
        return false;

    if (addedDays > 0)
    {
        const double days = (double) (now - track.addedAt).inMilliseconds() * 0.001 / secondsPerDay;
        if (days > (double) addedDays)
            return false;
    }

    const bool ready = track.stemStatus == StemStatus::ready;
    if ((stems == 1 && ! ready) || (stems == 2 && ready))
        return false;

    if (vocals == 1 && ! (track.vocalPresence.has_value() && *track.vocalPresence >= withVocalsAtLeast))
        return false;
    if (vocals == 2 && ! (track.vocalPresence.has_value() && *track.vocalPresence < instrumentalBelow))
        return false;

    return true;
}

SmartCrate SmartCrate::fromVar (const juce::var& v)
{
    SmartCrate c;
    c.id = v.getProperty ("id", {}).toString();
    c.name = v.getProperty ("name", {}).toString();
    // A tempo past the number range reads as infinity, which the settings would write
    // back as null; it bounds nothing a track can have, so it reads as no bound.
    const auto tempo = [&v] (const char* name) {
        const auto bpm = (double) v.getProperty (name, 0.0);
        return std::isfinite (bpm) ? bpm : 0.0;
    };
    c.bpmMin = tempo ("bpmMin");
    c.bpmMax = tempo ("bpmMax");
    c.key = v.getProperty ("key", {}).toString();
    c.genre = v.getProperty ("genre", {}).toString();
    c.text = v.getProperty ("text", {}).toString();
    c.addedDays = json::integerOf (v.getProperty ("addedDays", 0));
    c.stems = json::integerOf (v.getProperty ("stems", 0));
    c.vocals = json::integerOf (v.getProperty ("vocals", 0));
    return c;
}

juce::var SmartCrate::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("bpmMin", bpmMin);
    o->setProperty ("bpmMax", bpmMax);
    o->setProperty ("key", key);
    o->setProperty ("genre", genre);
    o->setProperty ("text", text);
    o->setProperty ("addedDays", addedDays);
    o->setProperty ("stems", stems);
    o->setProperty ("vocals", vocals);
    return juce::var (o);
}

SmartCrateForm SmartCrateForm::of (const SmartCrate& c)
{
    SmartCrateForm f;
    f.name = c.name.isEmpty() ? juce::String ("Warm-up") : c.name;
    f.bpmMin = c.bpmMin > 0 ? juce::String (c.bpmMin) : juce::String();
    f.bpmMax = c.bpmMax > 0 ? juce::String (c.bpmMax) : juce::String();
    f.key = c.key;
    f.genre = c.genre;
    f.text = c.text;
    f.days = c.addedDays >= 1 ? juce::String (c.addedDays) : juce::String();
    f.stems = c.stems;
    f.vocals = c.vocals;
    return f;
}

SmartCrate SmartCrateForm::applyTo (SmartCrate c) const
{
    c.name = name.trim();
    if (c.name.isEmpty())
        c.name = "Smart crate";
    // Text that is not a number reads as 0, which means no bound.
    c.bpmMin = bpmMin.trimStart().getDoubleValue();
    c.bpmMax = bpmMax.trimStart().getDoubleValue();
    // Stored as typed: a text that is not Camelot notation matches no track.
    c.key = key.trim().toUpperCase();
    c.genre = genre.trim();
    c.text = text.trim();
    c.addedDays = days.getIntValue();
    c.stems = stems;
    c.vocals = vocals;
    return c;
}
}
