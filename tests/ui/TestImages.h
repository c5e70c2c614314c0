#pragma once
#include "core/JuceIncludes.h"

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

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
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
