// PNG decoding through libpng's simplified API, which converts every colour
// type and bit depth to the requested 8-bit RGBA and reports damage as an
// error rather than by long-jumping through our frames.
#include "window/icon.h"

#include <png.h>

#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace vyr::window {

Result<RgbaImage> decode_png_rgba(std::span<const unsigned char> bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return make_error(fmt::format("Can't decode the icon: {}", image.message));
    image.format = PNG_FORMAT_RGBA;
    // A damaged header can announce a huge picture; refuse before allocating.
    constexpr png_uint_32 kMaxSide = 4096;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return make_error(fmt::format("Can't decode the icon: unusable size {} x {}", image.width,
                                      image.height));
    }
    RgbaImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return make_error(fmt::format("Can't decode the icon: {}", message));
    }
    png_image_free(&image);
    return out;
}

}  // namespace vyr::window
