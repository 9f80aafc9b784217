// What a changed frame redraws: the scissor boxes the OpenGL 2 renderer would set, and the
// rectangles found between two frames of draw data.
#include "framework/frame_damage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fw::PixelRect;

TEST(FrameDamage, AClipRectangleGivesExactlyTheScissorAskedForAtEveryScale) {
    // Fractional scales, the stretched ones of odd window sizes, and edges on every residue.
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.50048f, 1.75f, 2.0f, 3.0f}) {
        const int height = 1300;
        for (int x0 = 0; x0 < 40; x0 += 3) {
            for (int y0 = 0; y0 < 40; y0 += 5) {
                const PixelRect rect{x0 + 901, y0 + 7, x0 + 1013, y0 + 1211};
                ImVec4 clip;
                ASSERT_TRUE(fw::clip_for(rect, ImVec2(0, 0), ImVec2(scale, scale), height, clip))
                    << scale;
                EXPECT_EQ(fw::scissor_of(clip, ImVec2(0, 0), ImVec2(scale, scale), height), rect)
                    << scale << " " << x0 << " " << y0;
            }
        }
    }
}

// A frame of one draw list: quads as ImGui draws them, two triangles each.
struct Frame {
    ImDrawList list{nullptr};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;

    explicit Frame(const std::vector<ImVec4>& quads) {
        ImDrawCmd cmd;
        cmd.ClipRect = ImVec4(0, 0, 200, 100);
        for (const ImVec4& q : quads) {
            const auto base = ImDrawIdx(list.VtxBuffer.Size);
            for (const ImVec2 p : {ImVec2(q.x, q.y), ImVec2(q.z, q.y), ImVec2(q.z, q.w),
                                   ImVec2(q.x, q.w)}) {
                list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), 0xff808080u});
            }
            for (const int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(ImDrawIdx(base + i));
        }
        cmd.ElemCount = unsigned(list.IdxBuffer.Size);
        list.CmdBuffer.push_back(cmd);
        data.Valid = true;
        data.CmdListsCount = 1;
        data.CmdLists = lists;
        data.DisplaySize = ImVec2(200, 100);
        data.FramebufferScale = ImVec2(1, 1);
    }
};

bool covers(const std::vector<PixelRect>& rects, int x, int y) {
    for (const PixelRect& r : rects) {
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    }
    return false;
}

TEST(FrameDamage, OnlyWhatMovedOrWentAwayIsDamaged) {
    fw::FrameDamage damage;
    std::vector<PixelRect> rects;
    const ImVec4 background(0, 0, 200, 100), left(10, 10, 20, 20), right(150, 60, 170, 80);
    Frame first({background, left, right});
    EXPECT_FALSE(damage.take(first.data, 200, 100, rects)) << "nothing to compare with";

    Frame same({background, left, right});
    EXPECT_TRUE(damage.take(same.data, 200, 100, rects));
    EXPECT_TRUE(rects.empty());

    // The right quad moves; the left one stays, and with it everything far from the move.
    Frame moved({background, left, ImVec4(150, 62, 170, 82)});
    ASSERT_TRUE(damage.take(moved.data, 200, 100, rects));
    EXPECT_TRUE(covers(rects, 150, 61) && covers(rects, 169, 81)) << "old and new place";
    EXPECT_FALSE(covers(rects, 15, 15)) << "the quad that stayed";
    EXPECT_FALSE(covers(rects, 100, 30));

    // A quad gone from between the others: its place, nothing else.
    Frame gone({background, right});
    ASSERT_TRUE(damage.take(gone.data, 200, 100, rects));
    EXPECT_TRUE(covers(rects, 15, 15));
    EXPECT_FALSE(covers(rects, 100, 30));

    // Another size is drawn whole.
    EXPECT_FALSE(damage.take(gone.data, 201, 100, rects));
}

TEST(FrameDamage, APassHoldsTheTrianglesThatTouchItsRectangleAndTheirNeighbours) {
    fw::FrameDamage damage;
    std::vector<PixelRect> rects;
    // Triangles 0-1 the background, 2-3 the quad in the rectangle, 4-9 three quads far away.
    Frame frame({ImVec4(0, 0, 200, 100), ImVec4(150, 60, 170, 80), ImVec4(10, 10, 20, 20),
                 ImVec4(30, 10, 40, 20), ImVec4(50, 10, 60, 20)});
    damage.take(frame.data, 200, 100, rects);
    const PixelRect rect{140, 50, 180, 90};
    std::vector<ImDrawData*> passes;
    ASSERT_TRUE(damage.passes({&rect, 1}, passes));
    ASSERT_EQ(passes.size(), 1u);
    const ImDrawData* pass = passes[0];
    ASSERT_EQ(pass->CmdListsCount, 1);
    const ImDrawList& list = *pass->CmdLists[0];
    ASSERT_EQ(list.CmdBuffer.Size, 1);
    // Triangles 0 to 3, and 4 as the neighbour of 3 (it keeps the partner it has in the whole
    // frame); 5 to 9 touch nothing and neighbour nothing that does.
    ASSERT_EQ(list.IdxBuffer.Size, 5 * 3);
    EXPECT_EQ(list.VtxBuffer[12].pos.x, 10.0f) << "the first triangle of the far quad";
    EXPECT_EQ(fw::scissor_of(list.CmdBuffer[0].ClipRect, ImVec2(0, 0), ImVec2(1, 1), 100),
              (PixelRect{140, 50, 180, 90}));
}

}  // namespace
