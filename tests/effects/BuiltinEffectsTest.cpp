// The built-in effects as a plug-in format: identifiers, descriptions, parameters,
// state blocks, and what each kind does to generated signals.
#include "effects/BuiltinEffect.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using builtin::Effect;
using builtin::Kind;

namespace
{
// Looks a parameter up by its ID with a linear search, passing over any entry that is not a
// builtin::Param. An ID that isn't there throws with its text, so a misspelt name ends the test
// instead of yielding a null to dereference. The reference points into the effect and lives no
// longer than it.
builtin::Param& param (Effect& e, const juce::String& id)
{
    for (auto* p : e.getParameters())
        if (auto* b = dynamic_cast<builtin::Param*> (p); b != nullptr && b->getParameterID() == id)
            return *b;
    throw std::runtime_error (("no parameter " + id).toStdString());
}

// Takes a value in the parameter's own unit (Hz, dB, ms) and stores it as the 0 to 1 position its
// range gives, since setValue expects the normalised form. Tests that want a raw position call
// setValue themselves.
void setPlain (Effect& e, const juce::String& id, float plain)
{
    auto& p = param (e, id);
    p.setValue (p.getRange().convertTo0to1 (plain));
}

/** Runs a mono signal through both channels of an effect in blocks; returns the left output. */
std::vector<float> run (Effect& e, const std::function<float (int)>& signal, int frames, int block = 512)
{
    // The signal is asked for by absolute frame number, so it runs on without a seam from block to
    // block: 1000 frames in blocks of 512 are a block of 512 and one of 488. A second call on the
    // same effect starts the signal at frame 0 again, while the effect keeps its state.
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < frames; done += block)
    {
        const int n = std::min (block, frames - done);
        // A view of the first n frames of b, without a copy, so that a short last block has its
        // true length and no stale frames behind it.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
            view.setSample (0, i, signal (done + i)), view.setSample (1, i, signal (done + i));
        e.processBlock (view, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (view.getSample (0, i));
    }
    return out;
}

// The returned function holds copies of the arguments and works out the phase from the frame
// number in double, so no error builds up over a long run. At 1000 Hz and 48000 Hz, frame 12 is a
// quarter period and gives the full amplitude. It also takes frame numbers in any order, which the
// delay comparisons rely on.
std::function<float (int)> sine (double hz, double rate, float amplitude = 0.5f)
{
    return [=] (int i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
}

// Root mean square over the half-open range from..to; to must be greater than from, or the
// division is by zero. The squares are summed in double so that small ones aren't lost in a large
// sum.
float rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

// The floor of 1e-9 makes silence -180 dB instead of minus infinity, so differences and limits
// stay finite. A lower limit of -200 dB in a table therefore always holds.
float db (float linear)
{
    return 20.0f * std::log10 (std::max (linear, 1.0e-9f));
}

// Prepares the effect before any parameter is set, so the tests' settings arrive as changes to a
// prepared effect. That is why the level checks leave out the start of the output, where it may
// still be settling.
std::unique_ptr<Effect> prepared (Kind kind, double rate, int block = 512)
{
    auto e = std::make_unique<Effect> (kind);
    e->prepareToPlay (rate, block);
    return e;
}
}

// Puts each text through the parser, the format's quick check and its search, which must agree.
// Another letter case, a trailing space or a missing prefix is enough to be no match.
TEST (BuiltinFormat, FindsAKindOnlyByItsExactIdentifier)
{
    struct Case
    {
        const char* text;
        std::optional<Kind> kind;
    };
    const Case cases[] = { { "ombrex:phaser", Kind::phaser },
                           { "ombrex:Phaser", std::nullopt },
                           { "ombrex:phaser ", std::nullopt },
                           { "ombrex:filter", Kind::filter },
                           { "ombrex:compressor", Kind::compressor },
                           { "phaser", std::nullopt },
                           { "", std::nullopt } };
    builtin::Format format;
    for (auto& c : cases)
    {
        EXPECT_EQ (builtin::kindFromIdentifier (c.text), c.kind) << c.text;
        EXPECT_EQ (format.fileMightContainThisPluginType (c.text), c.kind.has_value()) << c.text;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, c.text);
        EXPECT_EQ (found.size(), c.kind ? 1 : 0) << c.text;
    }
    // A known identifier gives the display name; an unknown one comes back unchanged, so there is
    // still a text to show.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("ombrex:drive"), "Drive");
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("ombrex:nope"), "ombrex:nope");
}

TEST (BuiltinFormat, DescribesEverySixKindsInOrderWithHashedIds)
{
    const auto all = builtin::descriptions();
    ASSERT_EQ (all.size(), 6u);
    const char* names[] = { "Phaser", "Flanger", "Chorus", "Resonant filter", "Drive", "Compressor" };
    // The index ties three lists together: the descriptions, the names above and
    // builtin::allKinds. Reordering the kinds breaks this test and others that pick a kind by
    // position.
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& d = all[i];
        EXPECT_EQ (d.name, names[i]);
        EXPECT_EQ (d.descriptiveName, names[i]);
        EXPECT_EQ (d.fileOrIdentifier, builtin::identifier (builtin::allKinds[i]));
        EXPECT_EQ (d.pluginFormatName, "Ombrex");
        EXPECT_EQ (d.category, "Effect");
        EXPECT_EQ (d.manufacturerName, "Ombrex");
        EXPECT_EQ (d.version, "1.0");
        // Both ids come from the identifier text alone, so renaming an identifier also changes the
        // ids under which the effect is known.
        EXPECT_EQ (d.uniqueId, d.fileOrIdentifier.hashCode());
        EXPECT_EQ (d.deprecatedUid, d.fileOrIdentifier.hashCode());
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
    }
    EXPECT_EQ (all[3].fileOrIdentifier, "ombrex:filter");
    // The hash is the 31-multiplier string hash, wrapping in 32 bits.
    int h = 0;
    // Worked out by hand so the test doesn't rest on hashCode agreeing with itself. The arithmetic
    // is unsigned because overflow of a signed int is undefined. The first two letters, 111 and
    // 109, give 31 * 111 + 109 = 3550.
    for (auto ch : juce::String ("ombrex:filter"))
        h = (int) (31u * (unsigned) h + (unsigned) ch);
    EXPECT_EQ (all[3].uniqueId, h);
}

TEST (BuiltinFormat, CreatesAKnownEffectAndRefusesAnUnknownOneWithItsText)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format and deletes it.
    formats.addFormat (new builtin::Format());
    juce::String error;
    // Index 5 is the compressor in the order of the descriptions. d is a copy, so it can be
    // altered below.
    auto d = builtin::descriptions()[5];
    auto made = formats.createPluginInstance (d, 44100.0, 512, error);
    ASSERT_NE (made, nullptr) << error;
    EXPECT_EQ (made->getName(), "Compressor");
    EXPECT_FALSE (made->hasEditor());
    EXPECT_EQ (made->getTotalNumInputChannels(), 2);

    // Only the identifier changes; the name still says Compressor. The refusal thus shows that an
    // effect is looked up by its identifier and not by its name.
    d.fileOrIdentifier = "ombrex:reverb";
    builtin::Format f;
    bool called = false;
    f.createPluginInstanceAsync (d, 44100.0, 512,
                                 [&] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& text) {
                                     called = true;
                                     EXPECT_EQ (instance, nullptr);
                                     EXPECT_EQ (text, "Unknown Tamberlo effect ombrex:reverb");
                                 });
    // The answer may come through the message loop, so messages are pumped for up to 6000 * 5 ms =
    // 30 s. The callback writes to locals by reference and has to run before the test returns.
    for (int i = 0; i < 6000 && ! called; ++i)
        test::pumpMessages (5);
    EXPECT_TRUE (called);
    EXPECT_FALSE (f.doesPluginStillExist (d));
    EXPECT_FALSE (f.canScanForPlugins());
}

TEST (BuiltinParams, ReadAndParseValuesAsTheEditorShowsThem)
{
    Effect phaser (Kind::phaser), filter (Kind::filter), drive (Kind::drive), comp (Kind::compressor);
    // 0.4699 is where 0.25 lies in a centre-skewed range of 0.02 to 5: the linear position (0.25 -
    // 0.02) / 4.98 = 0.0462, raised to the skew of about 0.2456.
    EXPECT_NEAR (param (phaser, "rate").getValue(), 0.4699f, 1.0e-3f);
    EXPECT_EQ (param (phaser, "rate").getCurrentValueAsText(), "0.25");
    EXPECT_EQ (param (phaser, "centre").getCurrentValueAsText(), "1000");
    EXPECT_EQ (param (phaser, "depth").getCurrentValueAsText(), "0.70");
    EXPECT_EQ (param (comp, "ratio").getCurrentValueAsText(), "4.00");
    EXPECT_EQ (param (comp, "threshold").getCurrentValueAsText(), "-18");
    EXPECT_EQ (param (drive, "output").getCurrentValueAsText(), "-6.00");
    EXPECT_EQ (param (drive, "tone").getLabel(), "Hz");

    auto& mode = param (filter, "mode");
    EXPECT_TRUE (mode.isDiscrete());
    EXPECT_EQ (mode.getNumSteps(), 3);
    // Three choices sit at 0, 0.5 and 1. The positions 0.25 and 0.75 fall halfway between two of
    // them, at 0.5 and 1.5 on the index scale, and go to the even index: 0 (Low pass) and 2 (Band
    // pass).
    EXPECT_EQ (mode.getText (0.25f, 100), "Low pass");
    EXPECT_EQ (mode.getText (0.75f, 100), "Band pass");
    EXPECT_EQ (mode.getText (0.5f, 100), "High pass");
    // High pass is index 1 of 0 to 2, hence 0.5. The text must match in letter case too; one that
    // matches no choice gives 0, the first.
    EXPECT_FLOAT_EQ (mode.getValueForText ("High pass"), 0.5f);
    EXPECT_FLOAT_EQ (mode.getValueForText ("high pass"), 0.0f);
    EXPECT_FALSE (param (filter, "cutoff").isDiscrete());
    // The framework's step count for a continuous parameter, the largest 32-bit int.
    EXPECT_EQ (param (filter, "cutoff").getNumSteps(), 2147483647);

    // The unit after the number is ignored, and 12 of the 36 dB the range spans is one third.
    EXPECT_NEAR (param (drive, "drive").getValueForText ("12 dB"), 1.0f / 3.0f, 1.0e-6f);
    // A number below the range is held at its lower end, position 0, while the top end, position
    // 1, is 0 dB.
    EXPECT_FLOAT_EQ (param (comp, "threshold").getValueForText ("-100"), 0.0f);
    EXPECT_FLOAT_EQ (param (comp, "threshold").getValueForText ("loud"), 1.0f); // no number reads 0 dB
    EXPECT_EQ (param (filter, "sweepDepth").getName (5), "Sweep");

    // Every centre-skewed range puts its geometric mean at one half.
    for (auto [a, b] : { std::pair { 0.02f, 5.0f }, { 150.0f, 6000.0f }, { 40.0f, 18000.0f }, { 0.1f, 100.0f } })
        EXPECT_NEAR (builtin::logRange (a, b).convertFrom0to1 (0.5f), std::sqrt (a * b), std::sqrt (a * b) * 1.0e-4f);
    // The skew is ln 0.5 / ln p, where p is the linear position of the geometric mean. Here the
    // mean is 848.5 and p = (848.5 - 40) / 17960 = 0.0450, which gives 0.2235.
    EXPECT_NEAR (builtin::logRange (40.0f, 18000.0f).skew, 0.223546f, 1.0e-5f);
}

TEST (BuiltinParams, EveryKindHasItsTableOfParametersAndStereoBusesOnly)
{
    // One row for each kind in the order of builtin::allKinds. The order within a row counts as
    // well, because the parameters are compared by index.
    const std::vector<std::vector<const char*>> ids = { { "rate", "depth", "centre", "feedback", "mix" },
                                                        { "rate", "depth", "delay", "feedback", "mix" },
                                                        { "rate", "depth", "delay", "mix" },
                                                        { "mode", "cutoff", "resonance", "drive", "sweep", "sweepDepth" },
                                                        { "drive", "tone", "output", "mix" },
                                                        { "threshold", "ratio", "attack", "release", "makeup" } };
    for (size_t k = 0; k < 6; ++k)
    {
        Effect e (builtin::allKinds[k]);
        ASSERT_EQ ((size_t) e.getParameters().size(), ids[k].size());
        for (size_t i = 0; i < ids[k].size(); ++i)
            EXPECT_EQ (dynamic_cast<builtin::Param*> (e.getParameters()[(int) i])->getParameterID(), ids[k][i]);

        auto layout = e.getBusesLayout();
        EXPECT_TRUE (e.checkBusesLayoutSupported (layout));
        // Only the input becomes mono and the output stays stereo; this mixed layout has to be
        // refused.
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        EXPECT_FALSE (e.checkBusesLayoutSupported (layout));
        // Indices 1 and 2 are the flanger and the chorus, the two kinds built on a delay line,
        // which can sound on after their input ends.
        EXPECT_DOUBLE_EQ (e.getTailLengthSeconds(), k == 1 || k == 2 ? 0.05 : 0.0);
    }
}

TEST (BuiltinParams, StateRoundTripsAndIgnoresOtherKindsAndMissingValues)
{
    for (auto kind : builtin::allKinds)
    {
        Effect a (kind), b (kind);
        // Each parameter gets a value of its own, 0.24, 0.37 and so on up to 0.89 for the sixth,
        // so two values swapped in the state would show.
        float v = 0.11f;
        for (auto* p : a.getParameters())
            p->setValue (v += 0.13f);
        juce::MemoryBlock state;
        a.getStateInformation (state);
        b.setStateInformation (state.getData(), (int) state.getSize());
        // Compared with what a reads back and not with v, as a stepped parameter may not keep the
        // exact position it was given.
        for (int i = 0; i < a.getParameters().size(); ++i)
            EXPECT_FLOAT_EQ (b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue());
        // The block is the framework's binary wrapping of XML. The tag and the kind word are part
        // of the stored format: changing either would cut off states saved before.
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "OMBREXFX");
        EXPECT_EQ (xml->getStringAttribute ("kind"), builtin::info (kind).word);
    }

    // Both kinds have a parameter called rate, so the ID alone would let the value through; it is
    // the kind in the state that has to stop it. The chorus therefore still stands at its default.
    Effect flanger (Kind::flanger), chorus (Kind::chorus);
    param (flanger, "rate").setValue (0.9f);
    juce::MemoryBlock state;
    flanger.getStateInformation (state);
    chorus.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (param (chorus, "rate").getValue(), param (chorus, "rate").getDefaultValue());

    Effect phaser (Kind::phaser);
    // Centre is moved off its default first and left out of the state below. That it stays at 0.9
    // shows that a missing value keeps the current setting and doesn't bring back the default.
    param (phaser, "centre").setValue (0.9f);
    juce::XmlElement partial ("OMBREXFX");
    partial.setAttribute ("kind", "phaser");
    partial.setAttribute ("depth", 0.25);
    partial.setAttribute ("mix", 7.0); // clamped when stored
    partial.setAttribute ("bogus", 0.5);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (partial, block);
    phaser.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (param (phaser, "centre").getValue(), 0.9f);
    EXPECT_FLOAT_EQ (param (phaser, "depth").getValue(), 0.25f);
    EXPECT_FLOAT_EQ (param (phaser, "mix").getValue(), 1.0f);

    const char junk[] = "not a state";
    // Bytes that hold no state leave the parameters as the last good state set them. The size
    // includes the terminating zero, 12 bytes in all.
    phaser.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (param (phaser, "depth").getValue(), 0.25f);
}

// ---- processing ---------------------------------------------------------------------

TEST (BuiltinProcessing, LeavesMonoEmptyAndExtraChannelsUntouched)
{
    // Each effect takes the mono, the empty and the four-channel buffer in turn, so an odd block
    // must not upset the following one either. The comparisons are exact: untouched means the same
    // samples, not nearly the same.
    for (auto kind : builtin::allKinds)
    {
        auto e = prepared (kind, 48000.0);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> mono (1, 256), four (4, 256), empty (2, 0);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
            {
                // The channel number shifts the phase, so a channel overwritten with another one's
                // audio would be noticed.
                four.setSample (c, i, 0.3f * (float) std::sin (i * 0.1 + c));
                if (c == 0)
                    mono.setSample (0, i, 0.3f * (float) std::sin (i * 0.1));
            }
        // Deep copies taken before processing, as processBlock works in place.
        const juce::AudioBuffer<float> monoBefore (mono), fourBefore (four);
        e->processBlock (mono, midi);
        e->processBlock (empty, midi);
        e->processBlock (four, midi);
        for (int i = 0; i < 256; ++i)
        {
            EXPECT_EQ (mono.getSample (0, i), monoBefore.getSample (0, i));
            EXPECT_EQ (four.getSample (2, i), fourBefore.getSample (2, i));
            EXPECT_EQ (four.getSample (3, i), fourBefore.getSample (3, i));
        }
    }
}

TEST (BuiltinProcessing, EveryParameterAtEitherEndOfItsRangeGivesFiniteOutput)
{
    // At 22050 Hz half the rate is 11025 Hz, below the top of the filter's cutoff and of the
    // drive's tone, so the effects must limit these themselves to stay stable.
    for (double rate : { 22050.0, 44100.0, 48000.0 })
        for (auto kind : builtin::allKinds)
            for (float end : { 0.0f, 1.0f })
            {
                auto e = prepared (kind, rate);
                // The ends are set as positions 0 and 1, all parameters together, so the strongest
                // feedback meets the full mix, for example. ASSERT stops at the first bad sample,
                // since one NaN in a feedback path would spoil those after it.
                for (auto* p : e->getParameters())
                    p->setValue (end);
                const auto out = run (*e, sine (5000.0, rate, 1.0f), 8192);
                for (float v : out)
                    ASSERT_TRUE (std::isfinite (v)) << builtin::info (kind).word << " at " << rate << " Hz, end " << end;
            }
}

TEST (BuiltinProcessing, PhaserNotchesMoveAcrossAFixedTone)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        // Builds a new effect for each mix, so no state passes from one measurement to the next.
        // At 2 Hz the second half of the two seconds holds two full sweeps.
        auto level = [rate] (float mix) {
            auto e = prepared (Kind::phaser, rate);
            setPlain (*e, "rate", 2.0f);
            setPlain (*e, "depth", 1.0f);
            setPlain (*e, "feedback", 0.0f);
            setPlain (*e, "mix", mix);
            const auto out = run (*e, sine (1000.0, rate), (int) rate * 2);
            // 10 ms windows over the second half: how far the tone's level swings.
            float lo = 1.0e9f, hi = 0.0f;
            // 441 or 480 frames, exactly ten periods of the 1 kHz tone. A window of whole periods
            // gives the same level wherever it starts, so what swings is the effect and not the
            // measurement.
            const size_t w = (size_t) (rate / 100);
            for (size_t s = out.size() / 2; s + w <= out.size(); s += w)
                lo = std::min (lo, rms (out, s, s + w)), hi = std::max (hi, rms (out, s, s + w));
            return db (hi) - db (lo);
        };
        EXPECT_GT (level (0.5f), 6.0f) << "the notches sweep through 1 kHz at " << rate;
        EXPECT_LT (level (0.0f), 0.5f) << "dry only at " << rate;
    }
}

TEST (BuiltinProcessing, PhaserChorusAndFlangerSoundAsTheFrameworksOwnDid)
{
    // The effects once ran the framework's phaser and chorus, which remade coefficients
    // and stepped their delay lines through calls every sample; the output must not have
    // changed. Blocks of uneven sizes (and one longer than prepared) cross the phaser's
    // update steps everywhere, and the parameters change on the way, so the glides show.
    struct Setting
    {
        // For the chorus and the flanger, centre holds the delay in milliseconds. The chorus has
        // no feedback parameter, so its rows carry 0 there.
        float rate, depth, centre, feedback, mix;
    };
    struct Case
    {
        Kind kind;
        Setting first, then;
    };
    const Case cases[] = {
        { Kind::phaser, { 0.5f, 0.7f, 1300.0f, 0.3f, 0.5f }, { 3.0f, 1.0f, 400.0f, -0.8f, 1.0f } },
        { Kind::phaser, { 8.0f, 0.2f, 6000.0f, 0.9f, 0.8f }, { 0.05f, 0.0f, 50.0f, 0.0f, 0.2f } },
        { Kind::chorus, { 0.8f, 0.5f, 12.0f, 0.0f, 0.5f }, { 4.0f, 1.0f, 30.0f, 0.0f, 1.0f } },
        { Kind::flanger, { 0.25f, 0.6f, 2.0f, 0.7f, 0.5f }, { 2.0f, 0.9f, 8.0f, -0.9f, 0.9f } },
        { Kind::flanger, { 5.0f, 1.0f, 1.0f, 0.95f, 1.0f }, { 0.1f, 0.1f, 10.0f, 0.2f, 0.3f } },
    };
    // The 700 is the block longer than the 512 that ours is prepared for. The buffers hold 1024
    // frames and the reference is prepared for as many, so both have room for it.
    const int sizes[] = { 512, 37, 1, 256, 129, 3, 700, 512 };
    for (double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            auto ours = prepared (c.kind, rate, 512);
            juce::dsp::Phaser<float> phaser;
            juce::dsp::Chorus<float> chorus;
            const juce::dsp::ProcessSpec spec { rate, 1024, 2 };
            phaser.prepare (spec);
            chorus.prepare (spec);

            // The fixed seed gives every case and every run the same noise, so a failure can be
            // repeated.
            juce::Random random (5);
            juce::AudioBuffer<float> a (2, 1024), b (2, 1024);
            juce::MidiBuffer midi;
            float worst = 0.0f;
            int at = 0;
            for (int block = 0; at < (int) rate * 2; ++block)
            {
                // The settings change with the first block that starts at or after one second, and
                // so at a block boundary for both sides.
                const auto& s = at < (int) rate ? c.first : c.then;
                if (c.kind == Kind::phaser)
                {
                    setPlain (*ours, "rate", s.rate), setPlain (*ours, "depth", s.depth), setPlain (*ours, "centre", s.centre);
                    setPlain (*ours, "feedback", s.feedback), setPlain (*ours, "mix", s.mix);
                }
                else
                {
                    setPlain (*ours, "rate", s.rate), setPlain (*ours, "depth", s.depth), setPlain (*ours, "delay", s.centre);
                    // Asking the chorus for feedback would throw in param, hence the condition
                    // here and at the reference below.
                    if (c.kind == Kind::flanger)
                        setPlain (*ours, "feedback", s.feedback);
                    setPlain (*ours, "mix", s.mix);
                }
                const int n = sizes[block % (int) std::size (sizes)];
                juce::AudioBuffer<float> x (a.getArrayOfWritePointers(), 2, n), y (b.getArrayOfWritePointers(), 2, n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // The right channel runs at twice the left's frequency, so mixed-up
                        // channel states would show. The noise adds at most 0.05 either way and
                        // keeps the peak below 0.5.
                        const float v =
                            0.4f * (float) std::sin ((at + i) * 0.013 * (ch + 1)) + 0.1f * (random.nextFloat() - 0.5f);
                        x.setSample (ch, i, v), y.setSample (ch, i, v);
                    }
                ours->processBlock (x, midi);

                // The framework's processors, set from the parameters as before.
                auto get = [&] (const char* id) { return param (*ours, id).get(); };
                // Wraps y without copying; the replacing context then makes the reference process
                // it in place, as processBlock does with x.
                juce::dsp::AudioBlock<float> reference (y);
                juce::dsp::ProcessContextReplacing<float> context (reference);
                if (c.kind == Kind::phaser)
                {
                    phaser.setRate (get ("rate"));
                    phaser.setDepth (get ("depth"));
                    phaser.setCentreFrequency (get ("centre"));
                    phaser.setFeedback (get ("feedback"));
                    phaser.setMix (get ("mix"));
                    phaser.process (context);
                }
                else
                {
                    chorus.setRate (get ("rate"));
                    chorus.setDepth (get ("depth"));
                    chorus.setCentreDelay (get ("delay"));
                    // The framework's chorus is the reference for both kinds: the flanger is the
                    // same processor with feedback, the chorus runs it with none.
                    chorus.setFeedback (c.kind == Kind::flanger ? get ("feedback") : 0.0f);
                    chorus.setMix (get ("mix"));
                    chorus.process (context);
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        worst = std::max (worst, std::abs (x.getSample (ch, i) - y.getSample (ch, i)));
                at += n;
            }
            // The largest difference of the whole run, on either channel, may be one millionth of
            // full scale. That leaves room for float rounding but not for a coefficient or delay
            // step that falls on another sample.
            EXPECT_LE (worst, 1.0e-6f) << builtin::info (c.kind).word << " at " << rate << " Hz, first rate " << c.first.rate;
        }
}

TEST (BuiltinProcessing, ChorusAndFlangerAreDryAtMixZeroAndDelayedAtMixOne)
{
    for (double rate : { 44100.0, 48000.0 })
        for (auto kind : { Kind::chorus, Kind::flanger })
        {
            const auto in = sine (440.0, rate);
            auto dry = prepared (kind, rate);
            setPlain (*dry, "mix", 0.0f);
            auto out = run (*dry, in, (int) rate / 2);
            // The first 100 ms are left out, giving the mix time to reach its new value.
            for (size_t i = (size_t) rate / 10; i < out.size(); ++i)
                ASSERT_NEAR (out[i], in ((int) i), 1.0e-4f) << builtin::info (kind).word;

            // Fully wet without modulation or feedback: the input, later by the centre delay.
            auto wet = prepared (kind, rate);
            setPlain (*wet, "mix", 1.0f);
            setPlain (*wet, "depth", 0.0f);
            setPlain (*wet, "delay", 5.0f); // the one delay both ranges hold
            if (kind == Kind::flanger)
                setPlain (*wet, "feedback", 0.0f);
            out = run (*wet, in, (int) rate / 2);
            // 240 frames at 48 kHz; at 44.1 kHz 220.5, rounded to 221. The half frame this misses
            // changes a 440 Hz sine of amplitude 0.5 by at most 0.016, well within the 0.05
            // allowed below.
            const int lag = (int) std::lround (0.005 * rate);
            float worst = 0;
            for (size_t i = (size_t) rate / 10; i < out.size(); ++i)
                worst = std::max (worst, std::abs (out[i] - in ((int) i - lag)));
            EXPECT_LT (worst, 0.05f) << builtin::info (kind).word << " at " << rate;
        }
}

TEST (BuiltinProcessing, FlangerFeedbackColoursTheSoundWhereChorusHasNone)
{
    const double rate = 48000.0;
    // Returns the level of a 250 Hz tone over the second half of a half-second run. The chorus
    // ignores fb and keeps its own delay.
    auto spread = [&] (Kind kind, float fb) {
        auto e = prepared (kind, rate);
        setPlain (*e, "mix", 1.0f);
        setPlain (*e, "depth", 0.0f);
        // A delay of 2 ms is half a period of 250 Hz, so the tone returns inverted. In an ideal
        // loop one sign of feedback then builds it up to 1 / 0.05 = 20 times and the other holds
        // it at 1 / 1.95 = 0.51; the absolute difference below leaves open which is which.
        if (kind == Kind::flanger)
            setPlain (*e, "feedback", fb), setPlain (*e, "delay", 2.0f);
        // A comb with feedback: the output level of a tone depends on where it falls.
        return rms (run (*e, sine (250.0, rate), 24000), 12000, 24000);
    };
    EXPECT_GT (std::abs (db (spread (Kind::flanger, -0.95f)) - db (spread (Kind::flanger, 0.95f))), 10.0f);
    // Without feedback or modulation the wet sound is only a later copy, so its level is that of
    // the input sine, amplitude over the square root of two.
    EXPECT_NEAR (db (spread (Kind::chorus, 0.0f)), db (0.5f / std::sqrt (2.0f)), 0.5f);
}

TEST (BuiltinProcessing, ResonantFilterResponseAtATableOfFrequencies)
{
    struct Case
    {
        // Index of the filter mode: 0 low pass, 1 high pass, 2 band pass. minDb and maxDb bound
        // the gain relative to the input; a stop band is only held from above.
        int mode;
        double hz;
        float minDb, maxDb;
    };
    // Cutoff 1 kHz, no resonance, no drive: 24 dB per octave on the stop side.
    const Case cases[] = { { 0, 100.0, -3.0f, 1.0f },     { 0, 1000.0, -15.0f, -3.0f },   { 0, 8000.0, -200.0f, -45.0f },
                           { 1, 100.0, -200.0f, -45.0f }, { 1, 8000.0, -3.0f, 1.0f },     { 2, 1000.0, -20.0f, 0.0f },
                           { 2, 60.0, -200.0f, -30.0f },  { 2, 16000.0, -200.0f, -30.0f } };
    for (double rate : { 44100.0, 48000.0 })
        for (auto& c : cases)
        {
            auto e = prepared (Kind::filter, rate);
            setPlain (*e, "mode", (float) c.mode);
            setPlain (*e, "cutoff", 1000.0f);
            setPlain (*e, "resonance", 0.0f);
            setPlain (*e, "drive", 1.0f);
            const auto out = run (*e, sine (c.hz, rate), (int) rate);
            // Divided by the RMS of the input sine of amplitude 0.5, so 0 dB means passed
            // unchanged. At 24 dB per octave, 8 kHz lies three octaves above the cutoff, around
            // -72 dB, and the limit of -45 leaves a wide margin.
            const float gain = db (rms (out, out.size() / 2, out.size()) / (0.5f / std::sqrt (2.0f)));
            EXPECT_GE (gain, c.minDb) << "mode " << c.mode << " at " << c.hz << " Hz, rate " << rate;
            EXPECT_LE (gain, c.maxDb) << "mode " << c.mode << " at " << c.hz << " Hz, rate " << rate;
        }
}

TEST (BuiltinProcessing, ResonantFilterCutoffIsLimitedAndSweptOncePerBlock)
{
    struct Case
    {
        double rate;
        float cutoff;
        // The cutoff is held at 45 % of the sample rate: 0.45 * 32000 = 14400 and 0.45 * 22050 =
        // 9922.5. At 48 kHz that limit is 21600, above the 18000 asked for, which stays as it is.
        float used;
    };
    for (auto c : { Case { 48000.0, 18000.0f, 18000.0f }, Case { 32000.0, 18000.0f, 14400.0f },
                    Case { 22050.0, 18000.0f, 9922.5f }, Case { 44100.0, 40.0f, 40.0f } })
    {
        auto e = prepared (Kind::filter, c.rate);
        setPlain (*e, "cutoff", c.cutoff);
        run (*e, sine (100.0, c.rate), 2048);
        EXPECT_FLOAT_EQ (e->cutoffInUse(), c.used) << c.rate;
        EXPECT_EQ (e->sweepPhase(), 0.0) << "no sweep, no movement";
    }

    for (int block : { 480, 960 })
    {
        auto e = prepared (Kind::filter, 48000.0, block);
        setPlain (*e, "sweep", 1.0f);
        run (*e, sine (100.0, 48000.0), block);
        // The phase counts in cycles and moves by the block's length: at 1 Hz, 480 frames at 48
        // kHz are 0.01. Two block sizes show that it follows time and not the number of blocks.
        EXPECT_NEAR (e->sweepPhase(), block / 48000.0, 1.0e-9);
        e->reset();
        run (*e, sine (100.0, 48000.0), block);
        EXPECT_NEAR (e->sweepPhase(), 2.0 * block / 48000.0, 1.0e-9) << "reset keeps the sweep";
        e->prepareToPlay (48000.0, block);
        EXPECT_EQ (e->sweepPhase(), 0.0) << "prepare restarts it";
    }

    // Cutoff 40 Hz swept four octaves down at the oscillator's trough: held at 20 Hz.
    auto e = prepared (Kind::filter, 48000.0, 480);
    setPlain (*e, "cutoff", 40.0f);
    setPlain (*e, "sweep", 1.0f);
    setPlain (*e, "sweepDepth", 4.0f);
    // 75 blocks of 480 frames are 0.75 s, three quarters of a 1 Hz cycle, where a sine is at -1.
    // Four octaves down from 40 Hz would be 2.5 Hz, far enough below 20 that a block more or less
    // doesn't matter.
    run (*e, sine (100.0, 48000.0), 75 * 480, 480);
    EXPECT_NEAR (e->sweepPhase(), 0.75, 1.0e-9);
    EXPECT_FLOAT_EQ (e->cutoffInUse(), 20.0f);
}

TEST (BuiltinProcessing, DriveShapesFiltersAndMixesAndKeepsItsToneBelowNyquist)
{
    for (double rate : { 22050.0, 44100.0, 48000.0 })
    {
        // Drive 0 dB, output 0 dB, fully wet, tone at its top: tanh of the input, low-passed.
        auto e = prepared (Kind::drive, rate);
        setPlain (*e, "drive", 0.0f);
        setPlain (*e, "output", 0.0f);
        setPlain (*e, "tone", 20000.0f);
        const auto in = sine (200.0, rate, 1.0f);
        const auto out = run (*e, in, (int) rate / 2);
        // At 22050 Hz the tone of 20000 Hz lies above half the rate, 11025 Hz, so the effect has
        // to use a lower one.
        EXPECT_LT (e->cutoffInUse(), rate / 2) << rate;
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v)) << rate;
        float worst = 0;
        for (size_t i = (size_t) rate / 10; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - std::tanh (in ((int) i))));
        EXPECT_LT (worst, 0.05f) << rate;

        // Mix 0: the dry input.
        auto dry = prepared (Kind::drive, rate);
        // Drive and output stay at their defaults, the output at -6 dB, so an unchanged input
        // shows that neither touches the dry part.
        setPlain (*dry, "mix", 0.0f);
        const auto d = run (*dry, in, (int) rate / 2);
        for (size_t i = (size_t) rate / 10; i < d.size(); ++i)
            ASSERT_NEAR (d[i], in ((int) i), 1.0e-4f) << rate;
    }

    // A new effect fades in from silence over 20 ms; heavy drive then squares the tone off.
    auto e = prepared (Kind::drive, 48000.0);
    setPlain (*e, "drive", 36.0f);
    const auto out = run (*e, sine (200.0, 48000.0, 0.5f), 48000);
    // Frame 1, because the sine is 0 at frame 0 and would prove nothing. Here the input is 0.013,
    // which 36 dB of drive raises to about 0.83, so without the fade the shaper alone would pass
    // far more than 0.01.
    EXPECT_LT (std::abs (out[1]), 0.01f);
    const float peak = juce::Decibels::decibelsToGain (-6.0f);
    // A square wave's RMS equals its peak. With the input driven to about 31 the tanh is flat
    // almost throughout, and the factor 0.95 allows for the edges that the tone filter rounds.
    EXPECT_NEAR (rms (out, 24000, 48000), peak * 0.95f, peak * 0.1f) << "nearly a square wave at -6 dB";
}

TEST (BuiltinProcessing, CompressorGainReductionAtATableOfLevels)
{
    struct Case
    {
        // Levels are the sine's peak in dB, not its RMS.
        float inDb, outDb;
    };
    // Threshold -20 dB, ratio 4:1, no make-up: above the threshold a quarter of the excess remains.
    const Case cases[] = { { -40.0f, -40.0f }, { -20.0f, -20.0f }, { -10.0f, -17.5f }, { 0.0f, -15.0f } };
    // For -10 dB in, the excess is 10 dB, of which 2.5 remain: -17.5 dB out. At 0 dB, 5 of 20
    // remain: -15. The first two rows, below and at the threshold, pass unchanged.
    for (double rate : { 44100.0, 48000.0 })
        for (auto& c : cases)
        {
            auto e = prepared (Kind::compressor, rate);
            setPlain (*e, "threshold", -20.0f);
            setPlain (*e, "ratio", 4.0f);
            setPlain (*e, "attack", 1.0f);
            // Peaks of a 1 kHz tone come every 0.5 ms, so a release of 100 ms hardly lets the gain
            // recover between them, and the reduction stays close to the one for the peak level.
            setPlain (*e, "release", 100.0f);
            setPlain (*e, "makeup", 0.0f);
            const float amplitude = juce::Decibels::decibelsToGain (c.inDb);
            const auto out = run (*e, sine (1000.0, rate, amplitude), (int) rate);
            // The square root of two turns the RMS of a sine back into its peak, the measure the
            // table uses. The first half is left out while attack and release settle.
            const float level = db (rms (out, out.size() / 2, out.size()) * std::sqrt (2.0f));
            EXPECT_NEAR (level, c.outDb, 1.5f) << c.inDb << " dB in at " << rate;
        }

    auto e = prepared (Kind::compressor, 48000.0);
    setPlain (*e, "threshold", -20.0f);
    setPlain (*e, "makeup", 6.0f);
    // An amplitude of 0.01 is -40 dB, 20 dB under the threshold, so no reduction acts and the 6 dB
    // of make-up is all that changes the level. This allows the tighter limit of 0.2 dB.
    const auto out = run (*e, sine (1000.0, 48000.0, 0.01f), 48000);
    EXPECT_NEAR (db (rms (out, 24000, 48000) * std::sqrt (2.0f)), -40.0f + 6.0f, 0.2f) << "make-up applies below the threshold";
}
