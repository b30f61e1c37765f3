#pragma once
// The decoder of each picture format behind `decode_picture`, and the budget check they
// all make from the header before they allocate.

#include <cstdint>
#include <string_view>

#include "platform/images/picture_decoding.h"
#include "support/result.h"

namespace tovik::platform::images {

// Fail when the pixels a header declares, or the decoder memory estimated from it, pass
// the budget.
Result<> check_declared_pixels(std::uint64_t pixels, const PictureBudget& budget);
// Whether a side is smaller than the budget's smallest side: the decoders then answer the
// size at once.
bool is_below_smallest_side(const PictureSize& size, const PictureBudget& budget);
Result<> check_decoder_memory(std::uint64_t working_bytes, const PictureBudget& budget);

Result<PictureSize> decode_png(std::string_view bytes, const PictureBudget& budget);
Result<PictureSize> decode_jpeg(std::string_view bytes, const PictureBudget& budget);
Result<PictureSize> decode_webp(std::string_view bytes, const PictureBudget& budget);
Result<PictureSize> decode_gif(std::string_view bytes, const PictureBudget& budget);

}  // namespace tovik::platform::images
