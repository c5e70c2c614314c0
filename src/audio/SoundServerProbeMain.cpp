// The sound server probe's own program (see SoundServerProbe): opens and closes a JACK
// client without starting a server, with the JACK library loaded at run time, and says
// how that went in its exit code. Its first argument is the id of the process that asked:
// it ends with that process (ChildProcess), which may end while the server holds this one.
#include "audio/SoundServerProbe.h"
#include "core/ChildProcess.h"
#include <dlfcn.h>
#include <jack/jack.h>

int main()
{
    if (! ChildProcess::startedByParent())
        return SoundServerProbe::noServerCode;

    void* library = ::dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = ::dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return SoundServerProbe::noLibraryCode;
    using Open = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*) (jack_client_t*);
    const auto open = reinterpret_cast<Open> (::dlsym (library, "jack_client_open"));
    const auto close = reinterpret_cast<Close> (::dlsym (library, "jack_client_close"));
    if (open == nullptr || close == nullptr)
        return SoundServerProbe::noLibraryCode;

    jack_status_t status {};
    auto* client = open ("Tamberlo probe", JackNoStartServer, &status);
    if (client == nullptr)
        return SoundServerProbe::noServerCode;
    close (client);
    return SoundServerProbe::answersCode;
}
