#pragma once
#include "ui/PixelPicture.h"
#include <string>
#include <type_traits>
#include <unordered_map>

/** Many small pictures kept by what each shows, each drawn once at the device pixel size
    of the context it is shown in and then copied pixel for pixel (as a PixelPicture is):
    things that look alike, such as the clips of one phrase along a lane, share one
    picture. The owner names a picture by a key holding everything its drawing reads, and
    ends each paint with endPaint(), which drops the pictures that paint did not draw, so
    the cache holds only what is shown. Message thread. */
class PictureCache
{
public:
    /** The bytes of everything a picture shows. */
    class Key
    {
    public:
        template <typename T>
        Key& add (const T& value)
        {
            // Padding bytes would make equal values differ.
            static_assert (std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
            bytes.append (reinterpret_cast<const char*> (&value), sizeof (T));
            return *this;
        }
        Key& add (const juce::String& text);
        const std::string& str() const noexcept { return bytes; }

    private:
        std::string bytes;
    };

    /// Copies the picture of key into g over area (logical; the copy is exact when the
    /// area's top left lies on a whole device pixel), first painting it through paint, in
    /// the area's own coordinates (origin at its top left), when it is missing or was made
    /// for another size or scale.
    template <typename Paint>
    void draw (juce::Graphics& g, juce::Rectangle<float> area, const Key& key, Paint&& paint)
    {
        const float scale = PixelPicture::deviceScale (g);
        auto& picture = find (area, scale, key);
        if (! picture.painted)
        {
            juce::Graphics pg (picture.image);
            pg.addTransform (juce::AffineTransform::scale (scale));
            paint (pg);
            picture.painted = true;
        }
        PixelPicture::blit (g, picture.image, scale, area.getTopLeft());
    }

    /// Ends a paint: drops the pictures no draw asked for since the last call.
    void endPaint();
    void clear() noexcept { pictures.clear(); }
    size_t size() const noexcept { return pictures.size(); }

private:
    struct Picture
    {
        juce::Image image;
        float scale = 0.0f;
        bool painted = false, used = false;
    };
    std::unordered_map<std::string, Picture> pictures;

    /// The picture of key for that area and scale: made anew (and not yet painted) when
    /// missing or of another size or scale; marked used.
    Picture& find (juce::Rectangle<float> area, float scale, const Key& key);
};
