/*
 * Turns the stored identifier of a built-in effect into a plug-in description or a live processor,
 * and gives that processor its parameters, bus layout and state. The format's methods map the
 * identifier to a kind, and the kind decides which parameters the constructor makes. An effect's
 * description carries the same identifier, so it can be handed back to create the effect again.
 * Parameters hold normalised values, which the state block stores under their ids, while the
 * processing reads plain ones through the pointers the constructor filled in.
 */
#include "effects/BuiltinEffect.h"
#include <cmath>

namespace builtin
{
const Info& info (Kind kind) noexcept
{
    for (auto& row : infos)
        if (row.kind == kind)
            return row;
    return infos[0];
}

juce::String identifier (Kind kind)
{
    return juce::String ("ombrex:") + info (kind).word;
}

std::optional<Kind> kindFromIdentifier (const juce::String& text)
{
    // The words are compared behind the same prefix that identifier() writes, so the two must
    // change together.
    for (auto& row : infos)
        if (text == juce::String ("ombrex:") + row.word)
            return row.kind;
    return std::nullopt;
}

std::vector<juce::PluginDescription> descriptions()
{
    std::vector<juce::PluginDescription> result;
    for (auto kind : allKinds)
    {
        juce::PluginDescription d;
        // A temporary effect writes the description, so the list can't differ from what a created
        // instance reports.
        Effect (kind).fillInPluginDescription (d);
        result.push_back (d);
    }
    return result;
}

// A skewed range raises a value's proportion to the power of the skew, so the skew that puts the
// geometric mean at 0.5 is log 0.5 over the log of that mean's proportion. For 1 to 20 the mean is
// 4.47, its proportion 0.183 and the skew about 0.41. It needs 0 < a < b, so ranges that start at
// 0 or below are built without it.
juce::NormalisableRange<float> logRange (float a, float b)
{
    const double mean = std::sqrt ((double) a * (double) b);
    const double skew = std::log (0.5) / std::log ((mean - a) / ((double) b - a));
    return { a, b, 0.0f, (float) skew };
}

// ---- the format ------------------------------------------------------------------

void Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& id)
{
    if (auto kind = kindFromIdentifier (id))
    {
        auto d = std::make_unique<juce::PluginDescription>();
        Effect (*kind).fillInPluginDescription (*d);
        results.add (std::move (d));
    }
}

bool Format::fileMightContainThisPluginType (const juce::String& id)
{
    return kindFromIdentifier (id).has_value();
}

juce::String Format::getNameOfPluginFromIdentifier (const juce::String& id)
{
    if (auto kind = kindFromIdentifier (id))
        return info (*kind).name;
    return id;
}

bool Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    return kindFromIdentifier (description.fileOrIdentifier).has_value();
}

void Format::createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback)
{
    if (auto kind = kindFromIdentifier (description.fileOrIdentifier))
        callback (std::make_unique<Effect> (*kind), {});
    else
        callback (nullptr, "Unknown Tamberlo effect " + description.fileOrIdentifier);
}

// ---- parameters --------------------------------------------------------------------

Param::Param (juce::String i, juce::String n, juce::NormalisableRange<float> r, float plainDefault, juce::String l,
              juce::StringArray c)
    : id (std::move (i)), name (std::move (n)), range (std::move (r)), label (std::move (l)), choices (std::move (c))
{
    // The member range is read because r has been moved from. A feedback default of 0.5 in -0.95
    // to 0.95 is stored as 1.45 / 1.9, about 0.76.
    defaultValue = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plainDefault));
    value.store (defaultValue);
}

int Param::getNumSteps() const
{
    return choices.isEmpty() ? juce::AudioProcessor::getDefaultNumParameterSteps() : choices.size();
}

juce::String Param::getText (float normalised, int) const
{
    const float plain = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    // Below 10 in size a value gets two decimals, so 2.5 reads 2.50; from 10 up the 0 leaves the
    // number of decimals to juce::String's default formatting.
    if (choices.isEmpty())
        return juce::String (plain, std::abs (plain) < 10.0f ? 2 : 0);
    // Halves round to even, as the default floating-point rounding mode does.
    const int index = (int) std::nearbyint (plain);
    return choices[juce::jlimit (0, choices.size() - 1, index)];
}

float Param::getValueForText (const juce::String& text) const
{
    // A text that is no choice has index -1 and is taken as the first one; in a range of 0 to 2
    // the index 2 gives 1.0.
    if (! choices.isEmpty())
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) juce::jmax (0, choices.indexOf (text))));
    // Text that doesn't start with a number reads as 0, and snapping also clamps, so a cutoff of
    // "abc" becomes 40 Hz and one of 30000 becomes 18000.
    const float plain = range.snapToLegalValue (text.getFloatValue());
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plain));
}

Param* param (juce::AudioPluginInstance& processor, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> range, float plainDefault, const juce::String& label,
              const juce::StringArray& choices)
{
    auto p = std::make_unique<Param> (id, name, std::move (range), plainDefault, label, choices);
    // The pointer is taken before the move empties p; it stays valid as long as the processor
    // keeps the parameter.
    auto* raw = p.get();
    processor.addHostedParameter (std::move (p));
    return raw;
}

// ---- the effect's shell ----------------------------------------------------------------

Effect::Effect (Kind k)
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      kind (k)
{
    auto& self = *this;
    const juce::NormalisableRange<float> unit (0.0f, 1.0f);
    // The order of the calls is the order of the parameters, and the ids are the attribute names
    // in saved states, so a changed id loses its saved value. Pointers a kind doesn't fill stay
    // null.
    switch (kind)
    {
        case Kind::phaser:
            rate = param (self, "rate", "Rate", logRange (0.02f, 5.0f), 0.25f, "Hz");
            depth = param (self, "depth", "Depth", unit, 0.7f);
            centre = param (self, "centre", "Centre", logRange (150.0f, 6000.0f), 1000.0f, "Hz");
            feedback = param (self, "feedback", "Feedback", { -0.95f, 0.95f }, 0.5f);
            mix = param (self, "mix", "Mix", unit, 0.5f);
            break;
        case Kind::flanger:
            rate = param (self, "rate", "Rate", logRange (0.02f, 5.0f), 0.2f, "Hz");
            depth = param (self, "depth", "Depth", unit, 0.6f);
            delay = param (self, "delay", "Delay", { 1.0f, 5.0f }, 2.0f, "ms");
            feedback = param (self, "feedback", "Feedback", { -0.95f, 0.95f }, 0.7f);
            mix = param (self, "mix", "Mix", unit, 0.5f);
            break;
        case Kind::chorus:
            rate = param (self, "rate", "Rate", logRange (0.05f, 5.0f), 0.8f, "Hz");
            depth = param (self, "depth", "Depth", unit, 0.35f);
            delay = param (self, "delay", "Delay", { 5.0f, 30.0f }, 10.0f, "ms");
            mix = param (self, "mix", "Mix", unit, 0.4f);
            break;
        case Kind::filter:
            // The interval of 1 and the order of the names must fit the numbers processFilter
            // tests: 0 low, 1 high, 2 band pass.
            mode = param (self, "mode", "Mode", { 0.0f, 2.0f, 1.0f }, 0.0f, {}, { "Low pass", "High pass", "Band pass" });
            cutoff = param (self, "cutoff", "Cutoff", logRange (40.0f, 18000.0f), 1200.0f, "Hz");
            resonance = param (self, "resonance", "Resonance", unit, 0.6f);
            filterDrive = param (self, "drive", "Drive", { 1.0f, 8.0f }, 1.5f);
            rate = param (self, "sweep", "Sweep rate", { 0.0f, 4.0f }, 0.0f, "Hz");
            depth = param (self, "sweepDepth", "Sweep depth", { 0.0f, 4.0f }, 2.0f, "oct");
            break;
        case Kind::drive:
            drive = param (self, "drive", "Drive", { 0.0f, 36.0f }, 12.0f, "dB");
            tone = param (self, "tone", "Tone", logRange (800.0f, 20000.0f), 9000.0f, "Hz");
            output = param (self, "output", "Output", { -24.0f, 6.0f }, -6.0f, "dB");
            mix = param (self, "mix", "Mix", unit, 1.0f);
            break;
        case Kind::compressor:
            threshold = param (self, "threshold", "Threshold", { -60.0f, 0.0f }, -18.0f, "dB");
            ratio = param (self, "ratio", "Ratio", logRange (1.0f, 20.0f), 4.0f, ":1");
            attack = param (self, "attack", "Attack", logRange (0.1f, 100.0f), 5.0f, "ms");
            release = param (self, "release", "Release", logRange (10.0f, 1000.0f), 120.0f, "ms");
            output = param (self, "makeup", "Make-up", { 0.0f, 24.0f }, 4.0f, "dB");
            break;
    }
}

Effect::~Effect() = default;

const juce::String Effect::getName() const
{
    return info (kind).name;
}

bool Effect::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Effect::fillInPluginDescription (juce::PluginDescription& d) const
{
    const auto id = identifier (kind);
    d.name = info (kind).name;
    d.descriptiveName = info (kind).name;
    d.pluginFormatName = "Ombrex";
    d.category = "Effect";
    d.manufacturerName = "Ombrex";
    d.version = "1.0";
    d.fileOrIdentifier = id;
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    // Both ids are hashes of the identifier text, so they stay the same between runs and change if
    // a stored word does.
    d.deprecatedUid = id.hashCode();
    d.uniqueId = id.hashCode();
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
}

void Effect::getStateInformation (juce::MemoryBlock& block)
{
    juce::XmlElement xml ("OMBREXFX");
    xml.setAttribute ("kind", info (kind).word);
    for (auto* p : getParameters())
        if (auto* hosted = dynamic_cast<Param*> (p))
            xml.setAttribute (hosted->getParameterID(), (double) hosted->getValue());
    copyXmlToBinary (xml, block);
}

void Effect::setStateInformation (const void* data, int size)
{
    auto xml = getXmlFromBinary (data, size);
    // Data that holds no readable XML, or the state of another kind, leaves the parameters as they
    // were.
    if (xml == nullptr || xml->getStringAttribute ("kind") != info (kind).word || ! xml->hasAttribute ("kind"))
        return;
    // A parameter the state lacks keeps its present value; a stored one outside 0 to 1 is clamped
    // by setValue.
    for (auto* p : getParameters())
        if (auto* hosted = dynamic_cast<Param*> (p); hosted != nullptr && xml->hasAttribute (hosted->getParameterID()))
            hosted->setValueNotifyingHost ((float) xml->getDoubleAttribute (hosted->getParameterID()));
}
}
