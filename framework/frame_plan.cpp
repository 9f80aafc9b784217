#include "framework/frame_plan.h"

#include "imgui.h"

#include <cstring>

namespace fw {

// The draw data of the frame on show, kept byte for byte: a frame whose draw data is the same
// draws the same pixels. The buffer grows to the largest frame seen and is reused from then on.
class FramePlanner::ShownBytes {
public:
    // Whether `data` differs from the kept frame; `data` is kept in its place either way.
    bool differs(const ImDrawData& data) {
        at_ = 0;
        differs_ = !kept_;
        put(data.DisplayPos);
        put(data.DisplaySize);
        put(data.FramebufferScale);
        put(data.CmdListsCount);
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            put(list.CmdBuffer.Size);
            put(list.VtxBuffer.Size);
            put(list.IdxBuffer.Size);
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                put(cmd.ClipRect);
                put(cmd.TextureId);
                put(cmd.VtxOffset);
                put(cmd.IdxOffset);
                put(cmd.ElemCount);
                put(cmd.UserCallback);
                put(cmd.UserCallbackData);
            }
            put_bytes(list.VtxBuffer.Data, size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert));
            put_bytes(list.IdxBuffer.Data, size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        }
        if (at_ != used_) differs_ = true;
        used_ = at_;
        kept_ = true;
        return differs_;
    }
    // The next frame is compared with nothing.
    void forget() { kept_ = false; }

private:
    template <class T>
    void put(const T& value) {
        put_bytes(&value, sizeof(T));
    }
    void put_bytes(const void* bytes, size_t count) {
        if (count == 0) return;
        if (at_ + count > bytes_.size()) {
            bytes_.resize(at_ + count);
            differs_ = true;
        } else if (!differs_ && std::memcmp(bytes_.data() + at_, bytes, count) != 0) {
            differs_ = true;
        }
        if (differs_) std::memcpy(bytes_.data() + at_, bytes, count);
        at_ += count;
    }

    std::vector<unsigned char> bytes_;
    size_t at_ = 0;
    size_t used_ = 0;
    bool differs_ = false;
    bool kept_ = false;
};

namespace {

// A surface that never comes to the frame's size (a window system that keeps the window smaller
// than asked) is drawn whole this many times, about a quarter of a second, and then as usual:
// every frame drawn whole would cost a core.
constexpr int kMostSettlingFrames = 16;

}  // namespace

FramePlanner::FramePlanner() : shown_(std::make_unique<ShownBytes>()) {}
FramePlanner::~FramePlanner() = default;

FramePlan FramePlanner::plan(ImDrawData* data, const SurfaceState& surface) {
    FramePlan plan;
    plan.data = data;
    if (data == nullptr || !surface.seen) {
        // Nothing is drawn where nobody sees it, nor compared: the window system may drop the
        // picture meanwhile, and the window is drawn whole when it is seen again.
        shown_->forget();
        damage_.forget();
        kept_ = false;
        return plan;
    }
    // As ImGui's OpenGL 2 renderer sizes its viewport.
    plan.width = int(data->DisplaySize.x * data->FramebufferScale.x);
    plan.height = int(data->DisplaySize.y * data->FramebufferScale.y);
    if (plan.width != width_ || plan.height != height_) {
        width_ = plan.width;
        height_ = plan.height;
        settled_ = false;
        settling_frames_ = 0;
    }
    const bool changed = shown_->differs(*data);
    const bool at_size = !surface.size || (int64_t(surface.size->width) == plan.width &&
                                           int64_t(surface.size->height) == plan.height);
    // The damage is measured against the frame drawn before, so it sees every frame drawn.
    const bool comparable = changed && damage_.take(*data, plan.width, plan.height, rects_);
    if (!settled_) {
        plan.draw = FramePlan::Draw::Whole;
        plan.swap = true;
        window_at_size_ = at_size;
        ++settling_frames_;
        return plan;
    }
    if (!kept_ || surface.lost) {
        plan.draw = FramePlan::Draw::Whole;
        return plan;
    }
    if (!changed) return plan;
    if (!comparable || !damage_.passes(rects_, passes_)) {
        plan.draw = FramePlan::Draw::Whole;
        return plan;
    }
    // The same triangles in another arrangement draw the same pixels.
    if (rects_.empty()) return plan;
    plan.draw = FramePlan::Draw::Parts;
    plan.rects = rects_;
    plan.passes = passes_;
    return plan;
}

void FramePlanner::drawn(const Drawn& drawn) {
    kept_ = drawn.kept;
    if (settled_) return;
    settled_ = (drawn.filled && window_at_size_) || settling_frames_ >= kMostSettlingFrames;
}

}  // namespace fw
