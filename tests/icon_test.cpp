// The desktop icons: real, compressed PNGs, the ship standing the same way
// at every size.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Image {
  int size = 0;
  std::vector<png_byte> rgba;  // size x size x 4
  int alpha(int x, int y) const { return rgba[(y * size + x) * 4 + 3]; }
};

Image read_icon(int size) {
  const std::string path = ICON_DIR "/redkora-" + std::to_string(size) + ".png";
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0 ||
      image.width != static_cast<png_uint_32>(size) || image.height != image.width)
    return Image{};
  out.size = size;
  return out;
}

// The opaque pixels' bounds, as fractions of the size: left, top, right, bottom.
std::vector<double> ship_bounds(const Image &icon) {
  int left = icon.size, top = icon.size, right = -1, bottom = -1;
  for (int y = 0; y < icon.size; y++)
    for (int x = 0; x < icon.size; x++)
      if (icon.alpha(x, y) >= 128) {
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      }
  const double n = icon.size;
  return {left / n, top / n, right / n, bottom / n};
}

TEST(Icons, AreSmallCompressedPngs) {
  for (int size : {32, 48, 64, 128}) {
    const Image icon = read_icon(size);
    ASSERT_EQ(icon.size, size) << "redkora-" << size << ".png does not read as a PNG of its size";
    // Stored without compression, 128 x 128 RGBA takes 65 kB; the ship compresses to well under 1 kB.
    EXPECT_LT(std::filesystem::file_size(ICON_DIR "/redkora-" + std::to_string(size) + ".png"), 1024u)
        << size;
  }
}

TEST(Icons, TheShipIsCentredAndStandsTheSameWayAtEverySize) {
  const Image base = read_icon(32);
  ASSERT_EQ(base.size, 32);
  const std::vector<double> at32 = ship_bounds(base);
  // Centred, with a margin all round.
  EXPECT_NEAR(at32[0], 1.0 - at32[2], 1.0 / 32);
  EXPECT_NEAR(at32[1], 1.0 - at32[3], 1.0 / 32);
  EXPECT_GT(at32[0], 0.1);
  EXPECT_GT(at32[1], 0.1);
  for (int size : {48, 64, 128}) {
    const Image icon = read_icon(size);
    ASSERT_EQ(icon.size, size);
    const std::vector<double> bounds = ship_bounds(icon);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(bounds[i], at32[i], 1.0 / size) << size << " side " << i;
  }
  // Whole multiples are the 32-pixel icon enlarged, pixel for pixel.
  for (int size : {64, 128}) {
    const Image icon = read_icon(size);
    int wrong = 0;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++)
        for (int c = 0; c < 4; c++)
          wrong +=
              icon.rgba[(y * size + x) * 4 + c] != base.rgba[((y * 32 / size) * 32 + x * 32 / size) * 4 + c];
    EXPECT_EQ(wrong, 0) << size;
  }
}

}  // namespace
