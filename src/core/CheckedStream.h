#pragma once
#include "core/JuceBase.h"
#include <memory>

namespace ombrex
{
/** Passes writes to another stream and remembers any refused write, seek or
    flush, also the last flush when it is destroyed (an audio writer deletes its
    stream as it closes, after writing its final header or frames). So a file that
    did not reach the disk whole is known as such. Used on one thread at a time. */
class CheckedStream final : public juce::OutputStream
{
public:
    /// `failedFlag` is set on the first failure and must outlive this stream; so must
    /// `reason`, when given, which then gets the system's words for that failure ("No
    /// space left on device") where the stream is a file.
    CheckedStream (std::unique_ptr<juce::OutputStream> stream, bool& failedFlag, juce::String* reason = nullptr);
    ~CheckedStream() override;

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;
    bool write (const void* data, size_t bytes) override;

private:
    bool note (bool ok);

    void fail();

    std::unique_ptr<juce::OutputStream> inner;
    bool& failed;
    juce::String* reason;
};
}
