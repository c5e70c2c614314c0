#include "core/CheckedStream.h"

namespace ombrex
{
CheckedStream::CheckedStream (std::unique_ptr<juce::OutputStream> stream, bool& failedFlag)
    : inner (std::move (stream)), failed (failedFlag)
{
}

CheckedStream::~CheckedStream()
{
    flush();
}

void CheckedStream::flush()
{
    inner->flush();
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get()))
        if (file->getStatus().failed())
            failed = true;
}

juce::int64 CheckedStream::getPosition()              { return inner->getPosition(); }
bool CheckedStream::setPosition (juce::int64 position) { return note (inner->setPosition (position)); }
bool CheckedStream::write (const void* data, size_t bytes) { return note (inner->write (data, bytes)); }

bool CheckedStream::note (bool ok)
{
    if (! ok)
        failed = true;
    return ok;
}
}
