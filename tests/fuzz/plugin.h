#pragma once
// The built velto.clap, loaded once per harness process through its entry, as a host would.

#include "tools/host/host.h"
#include "tests/fuzz/check.h"

#include <cstdio>
#include <memory>
#include <string>

namespace fuzz {

inline const host::Library& plugin_library() {
    static const std::unique_ptr<host::Library> library = [] {
        std::string error;
        auto loaded = host::Library::open(VELTO_CLAP_PATH, error);
        if (!loaded) {
            std::fprintf(stderr, "cannot load %s: %s\n", VELTO_CLAP_PATH, error.c_str());
            std::abort();
        }
        return loaded;
    }();
    return *library;
}

inline std::unique_ptr<host::Instance> new_plugin_instance() {
    std::string error;
    auto instance = host::Instance::create(plugin_library(), error);
    if (!instance) {
        std::fprintf(stderr, "cannot create the plug-in: %s\n", error.c_str());
        std::abort();
    }
    return instance;
}

// The host keeps every line the plug-in logs; a long run must not pile them up.
inline void forget_log(host::Instance& instance) {
    const std::lock_guard lock(instance.record().mutex);
    instance.record().log_lines.clear();
}

}  // namespace fuzz
