#include "stems/StemRuntime.h"
#include "core/QuitSignalCheck.h"
#include "core/ThreadNames.h"
#include <onnxruntime_c_api.h>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace
{
// The runtime's library, found through the program's run path as the linker would.
constexpr const char* libraryName = "libonnxruntime.so.1";

std::mutex& runtimeLock()
{
    static std::mutex lock;
    return lock;
}

std::weak_ptr<StemRuntime>& current()
{
    static std::weak_ptr<StemRuntime> runtime;
    return runtime;
}

/// Opens the library: its base table, or null; the caller closes the handle when it is set.
const OrtApiBase* openBase (void*& handle)
{
    handle = ::dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);
#ifdef TAMBERLO_ORT_LIBRARY
    // A sanitizer's dlopen searches its own run path, not the program's.
    if (handle == nullptr)
        handle = ::dlopen (TAMBERLO_ORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle == nullptr)
        return nullptr;
    using GetBase = const OrtApiBase* (*) ();
    auto get = reinterpret_cast<GetBase> (::dlsym (handle, "OrtGetApiBase"));
    return get != nullptr ? get() : nullptr;
}

/// The table of the headers' API version: a newer runtime library serves it, an older one
/// returns null.
const OrtApi* tableOf (const OrtApiBase* base)
{
    return base != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
}

// The session threads: made by the runtime's thread pools through these hooks, named as
// the program's own, and numbered with the lowest number no living one has.
struct Worker
{
    std::thread thread;
    int number = 0;
};

std::mutex workersLock;
std::set<int> workerNumbers;

OrtCustomThreadHandle makeWorker (void*, OrtThreadWorkerFn work, void* param)
{
    auto worker = std::make_unique<Worker>();
    {
        std::lock_guard<std::mutex> g (workersLock);
        while (workerNumbers.count (++worker->number) > 0)
        {
        }
        workerNumbers.insert (worker->number);
    }
    try
    {
        worker->thread = std::thread ([work, param, number = worker->number] {
            ombrex::nameThisThread (ombrex::threadName ("stems worker", number));
            work (param);
        });
    }
    catch (const std::system_error&)
    {
        // The runtime refuses the session when no thread could be made.
        std::lock_guard<std::mutex> g (workersLock);
        workerNumbers.erase (worker->number);
        return nullptr;
    }
    return reinterpret_cast<OrtCustomThreadHandle> (worker.release());
}

void joinWorker (OrtCustomThreadHandle handle)
{
    std::unique_ptr<Worker> worker (reinterpret_cast<Worker*> (const_cast<OrtCustomHandleType*> (handle)));
    if (worker == nullptr)
        return;
    // The pool asked its thread to end before this: its loop returns.
    auto& thread = worker->thread;
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> g (workersLock);
    workerNumbers.erase (worker->number);
}
}

void StemRuntime::check (const OrtApi& api, OrtStatus* status)
{
    if (status == nullptr)
        return;
    std::string message = api.GetErrorMessage (status);
    api.ReleaseStatus (status);
    throw std::runtime_error (message);
}

std::shared_ptr<StemRuntime> StemRuntime::acquire()
{
    std::lock_guard<std::mutex> g (runtimeLock());
    if (auto runtime = current().lock())
        return runtime;

    std::shared_ptr<StemRuntime> runtime (new StemRuntime());
    runtime->table = tableOf (openBase (runtime->library));
    if (runtime->library == nullptr)
        throw std::runtime_error ("ONNX Runtime isn't installed, so stems can't be split.");
    if (runtime->table == nullptr)
        throw std::runtime_error ("ONNX Runtime on this system is too old for stem separation.");
    {
        // The environment starts the runtime's own thread, which would otherwise carry the
        // name of the thread that loads the first model.
        ombrex::ThreadsMadeWithin named ("stems runtime");
        check (runtime->api(), runtime->api().CreateEnv (ORT_LOGGING_LEVEL_ERROR, "Ombrex", &runtime->environment));
    }
    ombrex::QuitSignalCheck::afterStarting ("ONNX Runtime");
    current() = runtime;
    return runtime;
}

StemRuntime::~StemRuntime()
{
    // Sessions are gone (each model holds its handle), so are their threads: with the
    // environment released and the library unloaded, the runtime's own thread ends too.
    if (environment != nullptr)
        table->ReleaseEnv (environment);
    if (library != nullptr)
        ::dlclose (library);
}

void StemRuntime::ownThreads (OrtSessionOptions* options) const
{
    check (api(), api().SessionOptionsSetCustomCreateThreadFn (options, makeWorker));
    check (api(), api().SessionOptionsSetCustomJoinThreadFn (options, joinWorker));
}

int StemRuntime::workersRunning()
{
    std::lock_guard<std::mutex> g (workersLock);
    return (int) workerNumbers.size();
}

bool StemRuntime::loaded()
{
    std::lock_guard<std::mutex> g (runtimeLock());
    return ! current().expired();
}

bool StemRuntime::available()
{
    return version().isNotEmpty();
}

juce::String StemRuntime::version()
{
    // The library doesn't change while the program runs: it is opened once for this (without
    // an environment, so without its thread), or found already open.
    std::lock_guard<std::mutex> g (runtimeLock());
    static juce::String known;
    static bool asked = false;
    if (! asked)
    {
        void* handle = nullptr;
        const auto* base = openBase (handle);
        if (tableOf (base) != nullptr)
            known = base->GetVersionString();
        if (handle != nullptr)
            ::dlclose (handle);
        asked = true;
    }
    return known;
}
