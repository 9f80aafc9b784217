#include "framework/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fw {

// A triangle as the renderer draws it; compared byte for byte, so the padding is zeroed.
struct FrameDamage::Triangle {
    ImDrawVert vertices[3];
    ImVec4 clip;
    uint32_t padding = 0;
    ImTextureID texture;

    uint64_t hash() const {
        uint64_t words[sizeof(Triangle) / 8];
        std::memcpy(words, this, sizeof(words));
        uint64_t h = 0x243f6a8885a308d3ull;
        for (uint64_t w : words) {
            h ^= w;
            h *= 0x9e3779b97f4a7c15ull;
            h ^= h >> 29;
        }
        return h;
    }
    bool operator==(const Triangle& other) const {
        return std::memcmp(this, &other, sizeof(Triangle)) == 0;
    }
};
static_assert(sizeof(ImDrawVert) == 20 && sizeof(ImTextureID) == 8, "the layout hashed as words");

struct FrameDamage::Command {
    PixelRect scissor;
    ImTextureID texture;
    size_t first = 0;  // into the triangles
    size_t count = 0;
};

namespace {

// Device pixels per side of the tiles in which damage is gathered.
constexpr int kTile = 16;
// At most this many rectangles are drawn one by one; more are merged.
constexpr size_t kMostRects = 24;
// Above this share of the window's pixels the whole frame is drawn.
constexpr double kMostDamagedShare = 0.6;

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
            std::max(a.y1, b.y1)};
}

int floor_to_int(float v) {
    if (!(v > -1.0e8f)) return -100000000;
    if (!(v < 1.0e8f)) return 100000000;
    return int(std::floor(v));
}

}  // namespace

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                std::min(a.y1, b.y1)};
    return r.empty() ? PixelRect{} : r;
}

PixelRect scissor_of(const ImVec4& clip, ImVec2 display_pos, ImVec2 scale, int fb_height) {
    // As imgui_impl_opengl2.cpp computes its glScissor arguments, in floats.
    const ImVec2 clip_min((clip.x - display_pos.x) * scale.x, (clip.y - display_pos.y) * scale.y);
    const ImVec2 clip_max((clip.z - display_pos.x) * scale.x, (clip.w - display_pos.y) * scale.y);
    if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) return {};
    const float limit = 1.0e8f;
    if (!(std::fabs(clip_min.x) < limit && std::fabs(clip_max.x) < limit &&
          std::fabs(clip_min.y) < limit && std::fabs(clip_max.y) < limit)) {
        return {};
    }
    const int x = int(clip_min.x);
    const int y = int(float(fb_height) - clip_max.y);
    const int w = int(clip_max.x - clip_min.x);
    const int h = int(clip_max.y - clip_min.y);
    // GL's rows count from the bottom.
    const PixelRect r{x, fb_height - y - h, x + w, fb_height - y};
    return r.empty() ? PixelRect{} : r;
}

bool clip_for(const PixelRect& rect, ImVec2 display_pos, ImVec2 scale, int fb_height,
              ImVec4& clip) {
    if (rect.empty() || !(scale.x > 0.0f) || !(scale.y > 0.0f)) return false;
    // Products a little past each edge, so that the renderer's truncations land on the edges.
    for (const float margin : {0.25f, 0.125f, 0.375f}) {
        const ImVec4 candidate(float(rect.x0) + margin, float(rect.y0) - 0.5f,
                               float(rect.x1) + 0.5f, float(rect.y1) - margin);
        clip = ImVec4(candidate.x / scale.x + display_pos.x, candidate.y / scale.y + display_pos.y,
                      candidate.z / scale.x + display_pos.x, candidate.w / scale.y + display_pos.y);
        if (scissor_of(clip, display_pos, scale, fb_height) == rect) return true;
    }
    return false;
}

struct FrameDamage::Pass {
    ImDrawList list{nullptr};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
};

FrameDamage::FrameDamage() = default;
FrameDamage::~FrameDamage() = default;

void FrameDamage::flatten(const ImDrawData& data, int width, int height) {
    triangles_.clear();
    bounds_.clear();
    commands_.clear();
    const PixelRect screen{0, 0, width, height};
    const ImVec2 pos = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        const ImDrawVert* vertices = list.VtxBuffer.Data;
        const int vertex_count = list.VtxBuffer.Size;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;  // refused by take() before
            const PixelRect scissor = intersect(scissor_of(cmd.ClipRect, pos, scale, height), screen);
            if (scissor.empty() || cmd.ElemCount < 3) continue;
            Command command{scissor, cmd.GetTexID(), triangles_.size(), 0};
            const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                Triangle t{};
                float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
                float x1 = -x0, y1 = -x0;
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const int index = int(indices[i + unsigned(k)]);
                    if (index >= vertex_count) {
                        inside = false;
                        break;
                    }
                    t.vertices[k] = vertices[index];
                    const float x = (t.vertices[k].pos.x - pos.x) * scale.x;
                    const float y = (t.vertices[k].pos.y - pos.y) * scale.y;
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
                if (!inside) continue;
                t.clip = cmd.ClipRect;
                t.texture = cmd.GetTexID();
                // Two pixels of margin: GL maps positions through the viewport, whose size is
                // the truncated product, not through the scale itself.
                const PixelRect box{floor_to_int(x0) - 2, floor_to_int(y0) - 2,
                                    floor_to_int(x1) + 3, floor_to_int(y1) + 3};
                triangles_.push_back(t);
                bounds_.push_back(intersect(box, scissor));
            }
            command.count = triangles_.size() - command.first;
            if (command.count > 0) commands_.push_back(command);
        }
    }
}

bool FrameDamage::take(const ImDrawData& data, int width, int height,
                       std::vector<PixelRect>& rects) {
    rects.clear();
    bool callbacks = false;
    for (int l = 0; l < data.CmdListsCount && !callbacks; ++l) {
        for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
            if (cmd.UserCallback != nullptr) callbacks = true;
        }
    }
    const bool comparable = kept_ && !callbacks && width == width_ && height == height_ &&
                            data.DisplayPos.x == display_pos_.x &&
                            data.DisplayPos.y == display_pos_.y &&
                            data.DisplaySize.x == display_size_.x &&
                            data.DisplaySize.y == display_size_.y &&
                            data.FramebufferScale.x == scale_.x &&
                            data.FramebufferScale.y == scale_.y;
    triangles_.swap(previous_);
    bounds_.swap(previous_bounds_);
    flatten(data, width, height);
    width_ = width;
    height_ = height;
    display_pos_ = data.DisplayPos;
    display_size_ = data.DisplaySize;
    scale_ = data.FramebufferScale;
    kept_ = !callbacks && width > 0 && height > 0;
    if (!comparable) return false;

    // The previous frame's triangles by hash, each slot's chain in drawing order.
    size_t slots = 64;
    while (slots < previous_.size() * 2) slots *= 2;
    table_.assign(slots, 0);
    chain_.resize(previous_.size());
    for (size_t i = previous_.size(); i-- > 0;) {
        const size_t slot = size_t(previous_[i].hash()) & (slots - 1);
        chain_[i] = table_[slot];
        table_[slot] = uint32_t(i + 1);
    }

    const size_t tiles_x = size_t(width + kTile - 1) / kTile;
    const size_t tiles_y = size_t(height + kTile - 1) / kTile;
    tiles_.assign(tiles_x * tiles_y, 0);
    auto damage = [&](const PixelRect& r) {
        if (r.empty()) return;
        const size_t tx0 = size_t(std::max(0, r.x0) / kTile);
        const size_t ty0 = size_t(std::max(0, r.y0) / kTile);
        const size_t tx1 = std::min(tiles_x, size_t(std::max(0, r.x1 - 1) / kTile) + 1);
        const size_t ty1 = std::min(tiles_y, size_t(std::max(0, r.y1 - 1) / kTile) + 1);
        for (size_t ty = ty0; ty < ty1; ++ty) {
            std::memset(tiles_.data() + ty * tiles_x + tx0, 1, tx1 > tx0 ? tx1 - tx0 : 0);
        }
    };

    // In order: a triangle of the new frame matches the first equal one of the old frame after
    // the last match; the old ones skipped and the new ones without a match are damage. Matched
    // triangles keep their order, so outside the damage every pixel blends the same sequence.
    size_t next_old = 0;
    for (size_t n = 0; n < triangles_.size(); ++n) {
        const Triangle& t = triangles_[n];
        const size_t slot = size_t(t.hash()) & (slots - 1);
        // Entries before next_old can never match again: drop them from the chain's head.
        uint32_t* link = &table_[slot];
        while (*link != 0 && *link - 1 < next_old) link = &chain_[*link - 1];
        table_[slot] = *link;
        size_t found = previous_.size();
        for (uint32_t at = table_[slot]; at != 0; at = chain_[at - 1]) {
            if (previous_[at - 1] == t) {
                found = at - 1;
                break;
            }
        }
        if (found == previous_.size()) {
            damage(bounds_[n]);
            continue;
        }
        for (size_t o = next_old; o < found; ++o) damage(previous_bounds_[o]);
        next_old = found + 1;
    }
    for (size_t o = next_old; o < previous_.size(); ++o) damage(previous_bounds_[o]);

    // Runs of damaged tiles in each row, joined with the same run in the rows below.
    damaged_.clear();
    std::vector<PixelRect>& open = rects;  // runs of the row above, still growing
    for (size_t ty = 0; ty <= tiles_y; ++ty) {
        std::vector<PixelRect> row;
        if (ty < tiles_y) {
            for (size_t tx = 0; tx < tiles_x;) {
                if (!tiles_[ty * tiles_x + tx]) {
                    ++tx;
                    continue;
                }
                const size_t start = tx;
                while (tx < tiles_x && tiles_[ty * tiles_x + tx]) ++tx;
                row.push_back({int(start) * kTile, int(ty) * kTile, int(tx) * kTile,
                               int(ty + 1) * kTile});
            }
        }
        std::vector<PixelRect> still;
        for (PixelRect& r : row) {
            auto same = std::find_if(open.begin(), open.end(), [&](const PixelRect& o) {
                return o.x0 == r.x0 && o.x1 == r.x1 && o.y1 == r.y0;
            });
            if (same != open.end()) {
                r.y0 = same->y0;
                open.erase(same);
            }
            still.push_back(r);
        }
        damaged_.insert(damaged_.end(), open.begin(), open.end());
        open = std::move(still);
    }
    rects.clear();
    // Too many passes cost more than they save: the pair whose bounding box adds least is merged
    // until few are left. A merged box may overlap others; the overlap is drawn twice, the same.
    while (damaged_.size() > kMostRects) {
        size_t best_a = 0, best_b = 1;
        int64_t best = std::numeric_limits<int64_t>::max();
        for (size_t a = 0; a < damaged_.size(); ++a) {
            for (size_t b = a + 1; b < damaged_.size(); ++b) {
                const int64_t cost = bounding(damaged_[a], damaged_[b]).area() -
                                     damaged_[a].area() - damaged_[b].area();
                if (cost < best) best = cost, best_a = a, best_b = b;
            }
        }
        damaged_[best_a] = bounding(damaged_[best_a], damaged_[best_b]);
        damaged_.erase(damaged_.begin() + std::ptrdiff_t(best_b));
    }
    int64_t area = 0;
    const PixelRect screen{0, 0, width, height};
    for (const PixelRect& r : damaged_) {
        const PixelRect clipped = intersect(r, screen);
        if (clipped.empty()) continue;
        rects.push_back(clipped);
        area += clipped.area();
    }
    if (double(area) > kMostDamagedShare * double(width) * double(height)) {
        rects.clear();
        return false;
    }
    return true;
}

bool FrameDamage::passes(std::span<const PixelRect> rects, std::vector<ImDrawData*>& passes) {
    passes.clear();
    while (passes_.size() < rects.size()) passes_.push_back(std::make_unique<Pass>());
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!fill(*passes_[i], rects[i])) return false;
        passes.push_back(&passes_[i]->data);
    }
    return true;
}

bool FrameDamage::fill(Pass& pass, const PixelRect& rect) {
    ImDrawList& list = pass.list;
    list.CmdBuffer.resize(0);
    list.VtxBuffer.resize(0);
    list.IdxBuffer.resize(0);
    for (const Command& command : commands_) {
        const PixelRect scissor = intersect(command.scissor, rect);
        if (scissor.empty()) continue;
        ImDrawCmd cmd;
        if (!clip_for(scissor, display_pos_, scale_, height_, cmd.ClipRect)) return false;
        cmd.TextureId = command.texture;
        cmd.IdxOffset = unsigned(list.IdxBuffer.Size);
        // With each triangle that touches the rectangle go its neighbours in the command:
        // llvmpipe draws two consecutive triangles that form an axis-aligned rectangle as one
        // rectangle, in arithmetic of its own, so a triangle keeps the partner it has in the
        // whole frame.
        const size_t end = command.first + command.count;
        auto touches = [&](size_t i) { return !intersect(bounds_[i], scissor).empty(); };
        bool previous = false;
        bool current = touches(command.first);
        for (size_t i = command.first; i < end; ++i) {
            const bool next = i + 1 < end && touches(i + 1);
            const bool take = previous || current || next;
            previous = current;
            current = next;
            if (!take) continue;
            if (list.VtxBuffer.Size + 3 > 65536) return false;
            for (const ImDrawVert& v : triangles_[i].vertices) {
                list.IdxBuffer.push_back(ImDrawIdx(list.VtxBuffer.Size));
                list.VtxBuffer.push_back(v);
            }
        }
        cmd.ElemCount = unsigned(list.IdxBuffer.Size) - cmd.IdxOffset;
        if (cmd.ElemCount > 0) list.CmdBuffer.push_back(cmd);
    }
    ImDrawData& data = pass.data;
    data.Clear();
    data.Valid = true;
    data.CmdListsCount = 1;
    data.CmdLists = pass.lists;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = display_pos_;
    data.DisplaySize = display_size_;
    data.FramebufferScale = scale_;
    return true;
}

}  // namespace fw
