/*
 * Implements the module entry and a factory that offers exactly one plug-in. The descriptor is
 * built once, on first use, from plugin_info(), so its strings must stay alive for the whole
 * module lifetime. factory_create checks the host, the requested id and the host's CLAP version,
 * then constructs an Instance and returns its plug-in interface. entry_init and entry_deinit keep
 * a count under a mutex, so shared setup runs only on the 0→1 and 1→0 transitions. Each callback
 * runs its body through guarded, together with the value that stands for failure.
 */
#include "framework/entry.h"

#include "framework/guard.h"
#include "framework/instance.h"
#include "framework/log.h"
#include "framework/shell.h"

#include <cstring>
#include <mutex>

namespace fw {
namespace {

// A function-local static is constructed on first call, so the mutex exists even if init is called
// during static initialisation.
std::mutex& entry_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Read and written only while entry_mutex() is held.
int entry_count = 0;

// Copies pointers rather than text, so every string in the plug-in's PluginInfo must outlive the
// module.
const clap_plugin_descriptor_t& descriptor() {
    static const clap_plugin_descriptor_t instance = [] {
        const PluginInfo& info = plugin_info();
        clap_plugin_descriptor_t d{};
        d.clap_version = kClapVersion;
        d.id = info.id;
        d.name = info.name;
        d.vendor = info.vendor;
        d.url = info.url;
        // No manual or support links are offered.
        d.manual_url = nullptr;
        d.support_url = nullptr;
        d.version = info.version;
        d.description = info.description;
        // The installed headers declare the list without its inner const; nothing writes to it.
        d.features = const_cast<const char**>(info.features);
        return d;
    }();
    return instance;
}

// The factory always reports one plug-in, matching the single descriptor.
uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

// Index 0 is the only valid one; any other index yields null.
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t index) {
    return guarded(static_cast<const clap_plugin_descriptor_t*>(nullptr),
                   [&] { return index == 0 ? &descriptor() : nullptr; });
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                    const char* plugin_id) {
    return guarded(static_cast<const clap_plugin_t*>(nullptr), [&]() -> const clap_plugin_t* {
        const clap_plugin_descriptor_t& d = descriptor();
        // The requested id must equal the descriptor's id exactly; a null host or id is refused
        // the same way.
        if (host == nullptr || plugin_id == nullptr || std::strcmp(plugin_id, d.id) != 0) {
            return nullptr;
        }
        // Hosts whose CLAP version is incompatible get no instance.
        if (!clap_version_is_compatible(host->clap_version)) return nullptr;
        // The Instance is heap-allocated here, and the host only ever sees the interface pointer
        // that clap() returns.
        auto* instance = new Instance(plugin_info(), &d, host);
        return instance->clap();
    });
}

const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

}  // namespace

bool entry_init(const char*) {
    return guarded(false, [] {
        std::lock_guard lock(entry_mutex());
        // The post-increment compares the old value, so only the first of nested inits sets up the
        // log and the shell.
        if (entry_count++ == 0) {
            log_setup();
            shell_module_init();
        }
        return true;
    });
}

void entry_deinit() {
    guarded_void([] {
        std::lock_guard lock(entry_mutex());
        // The check for a positive count keeps an unmatched deinit from driving the count below
        // zero. Teardown runs in the reverse order of setup.
        if (entry_count > 0 && --entry_count == 0) {
            shell_module_deinit();
            log_teardown();
        }
    });
}

const void* entry_get_factory(const char* factory_id) {
    // Only the plug-in factory id is served; a null or unknown id yields null.
    if (factory_id == nullptr || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &kFactory;
}

}  // namespace fw
