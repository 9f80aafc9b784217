#pragma once
// Every function of the plug-in's C tables (clap_plugin and each extension) is made here, from a
// function of the instance, so that the rules of the host boundary hold at every entry alike: a
// plug-in pointer that names no instance gets the empty answer, no exception crosses, and a call
// on the main thread is an OuterCall, so that a destroy the host sends from inside one of its
// callbacks waits until the outermost call has returned.
//
// The audio thread never enters an OuterCall: its counter belongs to the main thread, and the host
// may not destroy an instance while the audio thread is inside it (destroy needs it inactive).

#include "framework/clap_api.h"
#include "framework/guard.h"
#include "framework/instance.h"
#include "framework/outer_call.h"

#include <type_traits>

namespace fw {

enum class EntryThread : uint8_t {
    Main,   // main thread only: always an outer call
    Any,    // the audio thread, or any thread: never one
    // Main thread while the instance is inactive, the audio thread while it is active
    // (params.flush): an outer call in the first case only.
    MainWhileInactive,
};

namespace detail {

template <class Body>
struct CEntry;

template <class R, class... Args>
struct CEntry<R (*)(Instance&, Args...)> {
    template <R (*body)(Instance&, Args...), EntryThread thread>
    static R call(const clap_plugin_t* plugin, Args... args) noexcept {
        Instance* self = Instance::from(plugin);
        if (self == nullptr) return R();
        const bool outer = thread == EntryThread::Main ||
                           (thread == EntryThread::MainWhileInactive && !self->active());
        if (!outer) return run<body>(*self, args...);
        const OuterCall scope;
        return run<body>(*self, args...);
    }

    template <R (*body)(Instance&, Args...)>
    static R run(Instance& self, Args... args) noexcept {
        if constexpr (std::is_void_v<R>) {
            guarded_void([&] { body(self, args...); });
        } else {
            return guarded(R(), [&] { return body(self, args...); });
        }
    }
};

}  // namespace detail

// The C function for `body`, a function of the instance and the entry's own arguments; an entry
// that finds no instance, or whose body throws, answers R() (false, 0, null, CLAP_PROCESS_ERROR).
template <auto body, EntryThread thread = EntryThread::Main>
inline constexpr auto c_entry =
    &detail::CEntry<decltype(body)>::template call<body, thread>;

}  // namespace fw
