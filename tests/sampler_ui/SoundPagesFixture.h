// What the sound and kit pages' tests share: the real studio on an engine the test
// drives, with rendered blocks to compare before and after an edit.
#pragma once
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/PanelParts.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include <vector>

namespace padstest
{
/// A menu's items (submenus included) as their texts, with "*" after a ticked item and
/// "!" after a disabled one; separators left out.
inline juce::StringArray menuItems (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isTicked ? "*" : "") + (it.getItem().isEnabled ? "" : "!"));
    return items;
}

/// The id of a menu's item by its text, below the submenus named before it
/// ("Your chains/Dusty"); 0 when there is no such item.
inline int menuIdOf (const juce::PopupMenu& menu, const juce::String& path)
{
    const auto here = path.upToFirstOccurrenceOf ("/", false, false);
    const bool deeper = path.containsChar ('/');
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text != here)
            continue;
        if (! deeper)
            return item.itemID;
        if (item.subMenu != nullptr)
            if (const int id = menuIdOf (*item.subMenu, path.fromFirstOccurrenceOf ("/", false, false)); id != 0)
                return id;
    }
    return 0;
}

/// Every item id of a menu, submenus included.
inline std::vector<int> menuIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (! it.getItem().isSeparator && it.getItem().subMenu == nullptr)
            ids.push_back (it.getItem().itemID);
    return ids;
}

struct PageFixture : AppFixture
{
    /// Runs the engine for `frames` frames; the left channel.
    std::vector<float> block (int frames)
    {
        std::vector<float> left (512), right (512), out;
        float* outs[] = { left.data(), right.data() };
        while ((int) out.size() < frames)
        {
            state->engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            framesRun += 512;
            out.insert (out.end(), left.begin(), left.end());
        }
        out.resize ((size_t) frames);
        return out;
    }

    /// The block a press of pad `pad` gives, the voice let go and faded afterwards.
    std::vector<float> hit (int pad, int frames = 12000)
    {
        studio->playing().padDown (pad, 1.0f);
        auto out = block (frames);
        studio->playing().padUp (pad);
        block (48000);
        return out;
    }

    static double energy (const std::vector<float>& x)
    {
        double e = 0;
        for (float v : x)
            e += (double) v * v;
        return e;
    }

    /// The energy of the block's first difference: weighs high frequencies up.
    static double highEnergy (const std::vector<float>& x)
    {
        double e = 0;
        for (size_t i = 1; i < x.size(); ++i)
            e += (double) (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        return e;
    }

    const ombrex::sampler::Pad& pad (int p) { return studio->selection().bank().pads[(size_t) p]; }

    /// A sampled pad playing a 220 Hz sine, or noise when `noise`.
    void soundOnPad (int p, bool noise = false)
    {
        juce::String id;
        if (noise)
        {
            ombrex::sampler::Audio audio;
            audio.rate = 48000;
            audio.buffer.setSize (2, 48000);
            juce::Random random (7);
            for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    audio.buffer.setSample (c, i, random.nextFloat() - 0.5f);
            id = studio->samples().saveSample (audio, "Noise");
        }
        else
            id = storeSine (1.0);
        studio->edits().editPad (p, [&] (ombrex::sampler::Pad& x) {
            x.sample = id;
            x.name = "Pad " + juce::String (p + 1);
            x.gain = 1.0;
        });
        studio->finishBackgroundWork();
    }
};

/// One page of type Page, W x H, built on the studio and shown once, as the screen does.
template <typename Page, int W, int H>
struct OnePage : PageFixture
{
    std::unique_ptr<Page> page;

    void SetUp() override
    {
        PageFixture::SetUp();
        page = std::make_unique<Page> (partsOf<Page> (*studio));
        page->setSize (W, H);
        if constexpr (requires (Page & x) { x.refresh(); })
            page->refresh();
    }
    void TearDown() override
    {
        page.reset();
        PageFixture::TearDown();
    }
};
}
