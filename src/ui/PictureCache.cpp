/*
 * Keeps one image per key between paints: find hands out the entry for a key and marks it used,
 * and endPaint removes the entries left unmarked and clears the other marks for the next paint.
 */
#include "ui/PictureCache.h"
#include <cmath>

PictureCache::Key& PictureCache::Key::add (const juce::String& text)
{
    // The length first, so that two texts in a row cannot be told apart by where one ends.
    const auto length = (std::uint32_t) text.getNumBytesAsUTF8();
    add (length);
    bytes.append (text.toRawUTF8(), length);
    return *this;
}

PictureCache::Picture& PictureCache::find (juce::Rectangle<float> area, float scale, const Key& key)
{
    const int w = juce::jmax (1, juce::roundToInt (area.getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt (area.getHeight() * scale));
    auto& picture = pictures[key.str()];
    // A new entry has no valid image, so it takes the same path as a changed size or scale: a
    // transparent image with painted false, which draw then fills.
    if (! picture.image.isValid() || picture.image.getWidth() != w || picture.image.getHeight() != h
        || std::abs (picture.scale - scale) > 0.001f)
        picture = { juce::Image (juce::Image::ARGB, w, h, true), scale, false, false };
    picture.used = true;
    return picture;
}

void PictureCache::endPaint()
{
    for (auto it = pictures.begin(); it != pictures.end();)
    {
        if (! it->second.used)
        {
            it = pictures.erase (it);
            continue;
        }
        it->second.used = false;
        ++it;
    }
}
