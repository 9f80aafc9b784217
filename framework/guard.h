#pragma once
// Keeps exceptions from crossing the C boundary: every call from the host runs through guarded,
// which logs an escaped exception as a fatal internal error and answers with the fallback.

#include "framework/log.h"

#include <exception>
#include <string>

namespace fw {

template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        try {
            FW_LOG_ERROR(std::string("internal error: ") + error.what());
        } catch (...) {
        }
    } catch (...) {
        FW_LOG_ERROR("internal error: unknown exception");
    }
    return fallback;
}

template <class F>
void guarded_void(F&& body) noexcept {
    guarded(0, [&] {
        body();
        return 0;
    });
}

}  // namespace fw
