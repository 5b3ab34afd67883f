// The window icon: the PNG the program carries and its decoding to RGBA.
#pragma once

#include <span>

#include "util/result.h"
#include "window/shell.h"

namespace vyr::window {

// The program's icon as PNG bytes.
std::span<const unsigned char> icon_png();

// Decodes PNG bytes of any colour type and depth to 8-bit RGBA. Hostile or
// truncated data gives a failure, never a crash.
Result<RgbaImage> decode_png_rgba(std::span<const unsigned char> bytes);

}  // namespace vyr::window
