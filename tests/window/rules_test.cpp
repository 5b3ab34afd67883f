// Rules of the window shell that need no display: repaint deadlines, the
// GPU layer's presentation and back-end choices, and icon decoding.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "window/backend.h"
#include "window/icon.h"
#include "window/repaint.h"
#include "window/repaint_shared.h"

namespace vyr::window {
namespace {

// These cases call the shell's decision functions with fixed inputs and compare the results, so
// neither a window nor a GPU device is needed. Repaint times are nanosecond values passed in by
// the case, except where a handle reads the steady clock. The icon cases decode the built-in
// picture, small pictures encoded here, and damaged copies of the built-in one.
TEST(RepaintSchedule, KeepsTheEarliestDeadlineUntilItIsTaken) {
    RepaintSchedule s;
    EXPECT_EQ(s.wait_ns(100), std::nullopt);  // nothing asked: wait for input only
    EXPECT_FALSE(s.take_if_due(100));

    s.request_at(1'000);
    s.request_at(5'000);  // later: the earlier one stays
    EXPECT_EQ(s.deadline(), 1'000u);
    // The wait is the distance to the deadline, 1000 - 400 = 600, and it stops at 0 once the
    // deadline is reached.
    EXPECT_EQ(s.wait_ns(400), 600u);
    EXPECT_FALSE(s.take_if_due(999));
    EXPECT_EQ(s.wait_ns(1'000), 0u);
    EXPECT_TRUE(s.take_if_due(1'000));
    EXPECT_FALSE(s.take_if_due(1'000));  // taken once
    EXPECT_EQ(s.wait_ns(1'000), std::nullopt);

    // Taking the deadline cleared it, so this request starts afresh and is not held to the old
    // 1000.
    s.request_at(9'000);
    s.request_at(2'000);  // earlier: replaces
    EXPECT_EQ(s.deadline(), 2'000u);
    EXPECT_EQ(s.wait_ns(3'000), 0u);  // overdue counts as due
    EXPECT_TRUE(s.take_if_due(3'000));
}

TEST(Repaint, AHandleWithoutAWindowKeepsTheRequest) {
    Repaint r;
    r.request_after(20);
    // The 20 is in milliseconds. The clock is read again after the request, so the deadline can be
    // at most 20'000'000 ns past that later reading.
    const auto deadline = r.shared()->schedule.deadline();
    EXPECT_NE(deadline, RepaintSchedule::kNoDeadline);
    EXPECT_LE(deadline, steady_now_ns() + 20'000'000u);
}

TEST(PresentMode, AutomaticModesPickTheBestOffered) {
    using V = std::vector<VkPresentModeKHR>;
    const V all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
                   VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // With vsync, relaxed FIFO is preferred over plain FIFO. Without it the order is immediate,
    // mailbox, FIFO, and relaxed FIFO is passed over even when offered. An empty list still gives
    // FIFO, the mode Vulkan requires every surface to support.
    struct Case {
        PresentMode mode;
        V offered;
        VkPresentModeKHR chosen;
    } cases[] = {
        {PresentMode::AutoVsync, all, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
        {PresentMode::AutoVsync, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {PresentMode::AutoNoVsync, all, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {PresentMode::AutoNoVsync, {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {PresentMode::AutoNoVsync, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {PresentMode::AutoNoVsync, {}, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_present_mode(c.mode, c.offered), c.chosen);
}

// The count is the latency plus one, but at least two: 0 and 1 both give 2, and 2 gives 3.
TEST(PresentMode, OneFrameOfLatencyIsDoubleBuffering) {
    EXPECT_EQ(min_image_count_for_latency(0), 2u);
    EXPECT_EQ(min_image_count_for_latency(1), 2u);
    EXPECT_EQ(min_image_count_for_latency(2), 3u);
}

TEST(GpuBackend, EveryValueIsServedByVulkanWithALineForOthers) {
    // Letter case and surrounding blanks don't matter, and a list is accepted when it contains
    // vulkan. An absent variable is silent, but one set to an empty string gets a line.
    struct Case {
        const char* value;
        bool notice;
    } cases[] = {
        {nullptr, false},     {"vulkan", false}, {"Vulkan", false}, {"dx12,vulkan", false},
        {" vulkan ", false},  {"dx12", true},    {"DX12", true},    {"metal", true},
        {"", true},
    };
    for (const auto& c : cases) {
        const auto line = gpu_backend_notice(c.value);
        // A null value can't be streamed as text, so the failure message uses a placeholder for
        // it.
        EXPECT_EQ(line.has_value(), c.notice) << (c.value ? c.value : "(absent)");
        if (line) {
            EXPECT_NE(line->find(kGpuBackendVar), std::string::npos) << *line;
            EXPECT_NE(line->find("using Vulkan"), std::string::npos) << *line;
        }
    }
    EXPECT_NE(gpu_backend_notice("dx12")->find("DirectX 12"), std::string::npos);
}

// Encodes tightly packed 8-bit pixels in the given format; px must hold width x height x channels
// bytes, for example 2 for a 2 x 1 grey picture.
std::vector<unsigned char> encode_png(int w, int h, png_uint_32 format, const std::vector<unsigned char>& px) {
    png_image image;
    // libpng's simplified interface expects its opaque pointer to be null and unused fields to be
    // zero before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; the second one writes the data and
    // sets size to the bytes actually used.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr));
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(Icon, TheProgramIconIsA256PixelRgbaPicture) {
    auto icon = decode_png_rgba(icon_png());
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    // Checked with ASSERT because the next lines index into the pixels, the furthest at (128 * 256
    // + 128) * 4 + 3 = 131587 of 262144 bytes.
    ASSERT_EQ(icon->pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(icon->pixels[3], 0);  // rounded corner: transparent
    EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 3], 255);  // middle: opaque
}

TEST(Icon, OtherColourTypesBecomeRgba) {
    // A 2 x 1 grey picture: black, white.
    auto grey = decode_png_rgba(encode_png(2, 1, PNG_FORMAT_GRAY, {0, 255}));
    ASSERT_TRUE(grey) << grey.error();
    // Each grey value is repeated for red, green and blue and followed by alpha 255, so two input
    // bytes become eight.
    EXPECT_EQ(grey->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    // RGB without alpha gets an opaque alpha.
    auto rgb = decode_png_rgba(encode_png(1, 1, PNG_FORMAT_RGB, {10, 20, 30}));
    ASSERT_TRUE(rgb) << rgb.error();
    EXPECT_EQ(rgb->pixels, (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST(Icon, DamagedDataIsAFailureNotACrash) {
    const auto png = icon_png();
    const std::vector<unsigned char> whole(png.begin(), png.end());
    std::vector<unsigned char> flipped = whole;
    flipped[whole.size() / 2] ^= 0xFF;  // inside the image data: CRC or inflate error
    std::vector<unsigned char> bad_header = whole;
    // The width is a big-endian number at offset 16, after the 8-byte signature and the chunk's
    // 4-byte length and 4-byte type. Changing its top byte turns 256 into 2130706688.
    bad_header[16] = 0x7F;  // width far beyond any icon (the header CRC no longer matches either)
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"signature only", std::vector<unsigned char>(whole.begin(), whole.begin() + 8)},
        {"truncated", std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 3)},
        {"corrupted data", flipped},
        {"absurd header", bad_header},
    };
    for (const auto& c : cases) {
        auto r = decode_png_rgba(c.bytes);
        EXPECT_FALSE(r) << c.what;
        // Every kind of damage has to give the same opening words, whichever decoding step noticed
        // it.
        EXPECT_NE(r.error().find("Can't decode the icon"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace vyr::window
