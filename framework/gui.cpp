/*
 * Window-size arithmetic for the editor, and the calls that carry editor edits and resize requests
 * to the host. Sizes are turned from logical into device pixels by the host's scale and kept
 * within the side limits. Parameter edits change the parameter first, then queue a gesture event
 * and ask the host to flush. Each host call is made only when the host supplied that callback.
 */
#include "framework/gui.h"

#include <algorithm>
#include <cmath>

namespace fw {
namespace {

// Rounds, then clamps: a NaN or non-positive product gives 0 (side 100 at scale 1.25 gives 125),
// and anything at or above the 32-bit maximum saturates.
uint32_t scaled_side(uint32_t side, double scale) {
    const double value = std::round(double(side) * scale);
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return uint32_t(value);
}

}  // namespace

WindowSize scaled_size(WindowSize logical, double scale) {
    return {scaled_side(logical.width, scale), scaled_side(logical.height, scale)};
}

// The lower bound is capped at kMaxWindowSide so std::clamp never gets a low above its high; a
// minimum width of 10000 still yields 8192.
WindowSize EditorWindowState::bounded(WindowSize size, WindowSize minimum) {
    return {std::clamp(size.width, std::min(minimum.width, kMaxWindowSide), kMaxWindowSide),
            std::clamp(size.height, std::min(minimum.height, kMaxWindowSide), kMaxWindowSide)};
}

bool scale_fits(WindowSize minimum, double scale) {
    if (!std::isfinite(scale) || !(scale > 0.0)) return false;
    auto fits = [scale](uint32_t side) {
        const double device = double(side) * scale;
        return device >= 0.5 && device <= double(kMaxDeviceWindowSide);
    };
    return fits(minimum.width) && fits(minimum.height);
}

WindowSize window_size_at(const EditorWindowState& window, double scale) {
    const WindowSize size = window.size();
    if (!(scale > 0.0)) return size;
    // The largest logical side that fits: at scale 3, floor(16384 / 3) = 5461. A recorded side
    // above it drops to that, but never below the minimum.
    const double largest = std::floor(double(kMaxDeviceWindowSide) / scale);
    auto side = [largest](uint32_t recorded, uint32_t minimum) {
        if (double(recorded) <= largest) return recorded;
        return std::max(minimum, uint32_t(largest));
    };
    const WindowSize minimum = window.minimum();
    return {side(size.width, minimum.width), side(size.height, minimum.height)};
}

void ParamSetter::set_normalized(const Param& param, float normalized) {
    const auto id = table_.hash_of(&param);
    if (!id || std::isnan(normalized)) return;
    // The editor shows and edits the value with the host's modulation in it; what is stored and
    // reported is the value beneath, or the knob would run away by the offset on every edit.
    const float unmodulated = normalized - param.modulation_offset();
    param.set_normalized(unmodulated);
    queue(GestureEvent{GestureEvent::Kind::Set, *id, &param, param.snap_normalized(unmodulated)});
}

void ParamSetter::queue_gesture(GestureEvent::Kind kind, const Param& param) {
    const auto id = table_.hash_of(&param);
    if (!id) return;
    queue(GestureEvent{kind, *id, &param, 0.0f});
}

void ParamSetter::queue(const GestureEvent& event) {
    // The flush is still requested when try_push finds the queue full and drops the event.
    queue_.try_push(event);
    if (host_ != nullptr && host_params_ != nullptr && host_params_->request_flush != nullptr) {
        host_params_->request_flush(host_);
    }
}

void ParamSetter::mark_state_dirty() {
    if (host_ != nullptr && host_state_ != nullptr && host_state_->mark_dirty != nullptr) {
        host_state_->mark_dirty(host_);
    }
}

bool GuiContext::request_resize(WindowSize logical) const {
    if (host_ == nullptr || host_gui_ == nullptr || host_gui_->request_resize == nullptr) {
        return false;
    }
    const WindowSize size = scaled_size(logical, scale_);
    return host_gui_->request_resize(host_, size.width, size.height);
}

}  // namespace fw
