#include "core/CheckedStream.h"

namespace ombrex
{
CheckedStream::CheckedStream (std::unique_ptr<juce::OutputStream> stream, bool& failedFlag, juce::String* why)
    : inner (std::move (stream)), failed (failedFlag), reason (why)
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
            fail();
}

void CheckedStream::fail()
{
    if (! failed && reason != nullptr)
    {
        auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get());
        if (file != nullptr && ! file->getStatus().failed())
        {
            // A write cut short (the disk filled up during it) leaves no error behind; the
            // next write meets it. The file is lost anyway, so one more byte does no harm.
            const char probe = 0;
            file->write (&probe, 1);
            file->flush();
        }
        *reason = file != nullptr && file->getStatus().failed() ? file->getStatus().getErrorMessage()
                                                                : juce::String ("the write was refused");
    }
    failed = true;
}

juce::int64 CheckedStream::getPosition()
{
    return inner->getPosition();
}
bool CheckedStream::setPosition (juce::int64 position)
{
    return note (inner->setPosition (position));
}
bool CheckedStream::write (const void* data, size_t bytes)
{
    return note (inner->write (data, bytes));
}

bool CheckedStream::note (bool ok)
{
    if (! ok)
        fail();
    return ok;
}
}
