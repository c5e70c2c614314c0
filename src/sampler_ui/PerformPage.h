#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

namespace ombrex::sampler
{
struct Kit;
}
class PadPlaying;
class StudioScenes;

namespace samplerui
{
/** The "Perform" page: an XY pad that plays a momentary filter and echo effect on one
    bus or the whole kit while held, eight scene keys that save and recall the buses,
    master and modulators, and an A/B crossfader between two saved scenes. Message
    thread. */
class PerformPage : public juce::Component
{
public:
    /// What the page reads and edits of the studio.
    struct Parts
    {
        const ombrex::sampler::Kit& kit;
        StudioScenes& scenes;
        PadPlaying& playing;
    };
    explicit PerformPage (const Parts& studio);
    ~PerformPage() override;

    class XYPad : public juce::Component
    {
    public:
        explicit XYPad (PadPlaying& playing);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        PadPlaying& playing;
        bool held = false;
        float x = 0.5f, y = 0.0f;
    };

    class SceneKey : public Toggle
    {
    public:
        explicit SceneKey (int index);
        const int index;
        std::function<void (int)> onMenu;
        /// The letter in the key's corner ("A", "B" or none), repainted when it changed.
        void setBadge (const juce::String& b);
        const juce::String& badge() const noexcept { return badgeText; }
        void mouseDown (const juce::MouseEvent&) override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        juce::String badgeText;
    };

    void refresh();
    void resized() override;
    /// The A or B button's menu and what choosing slot `slot` there does.
    juce::PopupMenu sceneChoiceMenu (bool a) const;
    void sceneChosen (bool a, int slot);
    /// A scene key's right-click menu and what its items do.
    juce::PopupMenu sceneMenu (int slot) const;
    void sceneMenuChosen (int slot, int item);
    /// A scene key's click: save an empty slot (or with Shift), else recall.
    void sceneClicked (int slot, bool shift);
    /// The bus row's pick: the XY effect moves to that bus, switched off.
    void busChosen (int item);

private:
    const Parts studio;
    std::unique_ptr<XYPad> pad;
    Choice busRow { { "All", "1", "2", "3", "4" }, Theme::fx };
    juce::Label xyCaption, scenesCaption, fadeCaption;
    juce::OwnedArray<SceneKey> scenes;
    ChromeButton aButton { "A: Scene 1", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton bButton { "B: Scene 2", std::nullopt, juce::Colour (0xffebebeb) };
    Crossfader fader;
};
}
