#pragma once
// What the benchmark programs that load velto.clap share: --clap=<label>=<path> (repeatable)
// names a build to measure, so that two versions compare under the same load; without one the
// build of this tree (`built`) is measured. Everything else goes to Google Benchmark. Each
// library is opened once for the whole run.

#include "tools/host/host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ClapArgs {
    std::vector<std::pair<std::string, std::string>> plugins;  // label, path
    std::vector<char*> rest;
};

// None, with a message, for a --clap without a label.
inline std::optional<ClapArgs> clap_args(int argc, char** argv, const char* built) {
    ClapArgs args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--clap=", 7) == 0) {
            const std::string spec = argv[i] + 7;
            const size_t eq = spec.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--clap wants label=path\n");
                return std::nullopt;
            }
            args.plugins.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else {
            args.rest.push_back(argv[i]);
        }
    }
    if (args.plugins.empty()) args.plugins.emplace_back("built", built);
    return args;
}

// A plug-in library, opened once per path for the whole run; null, with a reason, when it does not
// load.
inline const host::Library* library(const std::string& path, std::string& error) {
    static std::map<std::string, std::unique_ptr<host::Library>> loaded;
    auto& slot = loaded[path];
    if (!slot) slot = host::Library::open(path, error);
    return slot.get();
}

// Runs the registered benchmarks with the arguments that are not --clap.
inline int run_benchmarks(ClapArgs& args) {
    int count = static_cast<int>(args.rest.size());
    benchmark::Initialize(&count, args.rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
