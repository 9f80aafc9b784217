#pragma once
// A triangle mesh with per-vertex colours, built apart from painting so that the caller chooses
// where in the paint order it goes. Every vertex samples ImGui's white texel, so the GPU blends
// the vertex colours linearly across each triangle.

#include <imgui.h>
#include <imgui_internal.h>  // ImDrawListSharedData: the painter's white texel

#include <array>
#include <cstddef>

namespace ui {

template <size_t Vertices, size_t Indices>
struct Mesh {
    std::array<ImVec2, Vertices> positions{};
    std::array<ImU32, Vertices> colors{};
    std::array<ImDrawIdx, Indices> indices{};
};

template <size_t Vertices, size_t Indices>
void paint(ImDrawList& painter, const Mesh<Vertices, Indices>& mesh) {
    const ImVec2 white = painter._Data->TexUvWhitePixel;
    painter.PrimReserve(int(Indices), int(Vertices));
    const ImDrawIdx base = ImDrawIdx(painter._VtxCurrentIdx);
    for (size_t i = 0; i < Vertices; ++i) painter.PrimWriteVtx(mesh.positions[i], white, mesh.colors[i]);
    for (const ImDrawIdx index : mesh.indices) painter.PrimWriteIdx(ImDrawIdx(base + index));
}

}  // namespace ui
