#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <vector>

namespace test
{
/** Unit tests run without a display; an alert window lays itself out on the screen it
    would open on, so the desktop gets one 1920 x 1080 screen of its own when it has none. */
inline void ensureAScreen()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    if (! displays.displays.isEmpty())
        return;
    juce::Displays::Display screen;
    screen.totalArea = screen.userArea = { 0, 0, 1920, 1080 };
    screen.isMain = true;
    screen.scale = 1.0;
    screen.dpi = 96.0;
    displays.displays.add (screen);
}

/** Paints a component (and its children) into a fresh transparent ARGB image of its size. */
inline juce::Image paintComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Stands in for a component's cached image so that each repaint request reaching the
    component from it or a child is kept (in the component's coordinates); paints nothing.
    Install with setCachedComponentImage, which hands the component its ownership. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}
    juce::Component& owner;
    juce::RectangleList<int> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};

/** A mouse event on a component at (x, y), pressed at down, with a click count. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    return mouseAt (c, { x, y }, { x, y });
}

/** Columns [first, last] holding any pixel with alpha above threshold, or {-1, -1}. */
inline std::pair<int, int> litColumns (const juce::Image& image, int threshold = 40)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return { first, last };
}

/** Rows [first, last] holding any pixel with alpha above threshold, or {-1, -1}. */
inline std::pair<int, int> litRows (const juce::Image& image, int threshold = 40)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return { first, last };
}

/** The bands of rows holding ink (pixels `inked` accepts) right of column fromX: one
    band per line of text. */
inline std::vector<juce::Range<int>> inkLines (const juce::Image& image, int fromX,
                                               const std::function<bool (juce::Colour)>& inked)
{
    std::vector<juce::Range<int>> lines;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool any = false;
        for (int x = fromX; x < image.getWidth() && ! any; ++x)
            any = inked (image.getPixelAt (x, y));
        if (any && ! lines.empty() && lines.back().getEnd() == y)
            lines.back().setEnd (y + 1);
        else if (any)
            lines.push_back ({ y, y + 1 });
    }
    return lines;
}

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** How many times a component tree shows a text: as a button's text, a label's text, or
    a name (an alert window captions the components it was given with their names). */
inline int timesShown (juce::Component& root, const juce::String& text)
{
    int count = root.getName() == text ? 1 : 0;
    if (auto* button = dynamic_cast<juce::Button*> (&root); button != nullptr && button->getButtonText() == text)
        ++count;
    if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->getText() == text)
        ++count;
    for (auto* child : root.getChildren())
        count += timesShown (*child, text);
    return count;
}

/** The tick boxes among a component's children. */
inline std::vector<juce::ToggleButton*> tickBoxesOf (juce::Component& parent)
{
    std::vector<juce::ToggleButton*> boxes;
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::ToggleButton*> (child))
            boxes.push_back (box);
    return boxes;
}

/** Largest difference of the red, green and blue channels. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** Writes an image, laid on an opaque background as a window would show it, to
    build/shots/<folder>/<name>.png for a person to look at; false when it can't. */
inline bool writeShot (const juce::Image& image, const juce::String& folder, const juce::String& name, juce::Colour background)
{
    const auto file = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("shots/" + folder + "/" + name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::Image shot (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (shot);
        g.fillAll (background);
        g.drawImageAt (image, 0, 0);
    }
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out);
}
}
