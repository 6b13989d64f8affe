// Writes the window icon as PNG files of the sizes a desktop theme wants,
// or as one Windows .ico holding every size, so the installed icon is drawn
// by the same code as the window's.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "icon.hpp"

namespace {

using Image = std::vector<std::uint8_t>;  // RGBA rows, top first

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

std::string encode_png(const Image& image, int size) {
  std::string rows;
  for (int y = 0; y < size; ++y) {
    rows.push_back('\0');  // no filter
    rows.append(reinterpret_cast<const char*>(&image[static_cast<std::size_t>(y) * size * 4]),
                static_cast<std::size_t>(size) * 4);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9);
  packed.resize(packed_size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(size));
  put_u32(header, static_cast<std::uint32_t>(size));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

void put_little_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An icon image as Windows keeps it below 256 pixels: a bitmap header of
// twice the height (colour rows and mask rows), BGRA rows from the bottom,
// then a 1-bit mask of fully transparent pixels, rows padded to 4 bytes.
std::string encode_icon_bitmap(const Image& image, int size) {
  std::string bitmap;
  put_little_endian(bitmap, 40, 4);
  put_little_endian(bitmap, static_cast<std::uint32_t>(size), 4);
  put_little_endian(bitmap, static_cast<std::uint32_t>(2 * size), 4);
  put_little_endian(bitmap, 1, 2);   // planes
  put_little_endian(bitmap, 32, 2);  // bits per pixel
  for (int field = 0; field < 6; ++field)
    put_little_endian(bitmap, 0, 4);  // uncompressed; sizes and palette unused
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* rgba = &image[(static_cast<std::size_t>(y) * size + x) * 4];
      bitmap += {static_cast<char>(rgba[2]), static_cast<char>(rgba[1]), static_cast<char>(rgba[0]),
                 static_cast<char>(rgba[3])};
    }
  }
  const int mask_row_bytes = (size + 31) / 32 * 4;
  for (int y = size - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(mask_row_bytes), '\0');
    for (int x = 0; x < size; ++x) {
      if (image[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0)
        row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    bitmap += row;
  }
  return bitmap;
}

// An .ico file: a directory of every size, then the images. The 256-pixel
// image is stored as PNG, as Windows expects at that size.
std::string encode_ico(const std::vector<int>& sizes) {
  std::vector<std::string> images;
  for (const int size : sizes) {
    const Image scaled = zelt::ui::make_window_icon(size);
    images.push_back(size >= 256 ? encode_png(scaled, size) : encode_icon_bitmap(scaled, size));
  }
  std::string ico;
  put_little_endian(ico, 0, 2);
  put_little_endian(ico, 1, 2);  // an icon, not a cursor
  put_little_endian(ico, static_cast<std::uint32_t>(sizes.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int dimension = sizes[i] >= 256 ? 0 : sizes[i];  // 0 stands for 256
    put_little_endian(ico, static_cast<std::uint32_t>(dimension), 1);
    put_little_endian(ico, static_cast<std::uint32_t>(dimension), 1);
    put_little_endian(ico, 0, 2);   // no palette, reserved
    put_little_endian(ico, 1, 2);   // planes
    put_little_endian(ico, 32, 2);  // bits per pixel
    put_little_endian(ico, static_cast<std::uint32_t>(images[i].size()), 4);
    put_little_endian(ico, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& image : images) ico += image;
  return ico;
}

}  // namespace

// Usage: export_icons DIR SIZE... writes DIR/SIZExSIZE.png for each size;
// export_icons FILE.ico SIZE... writes one icon file holding every size.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: export_icons DIR|FILE.ico SIZE...\n", stderr);
    return 1;
  }
  const std::string target = argv[1];
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (target.ends_with(".ico")) {
    std::ofstream(target, std::ios::binary) << encode_ico(sizes);
    return 0;
  }
  for (const int size : sizes) {
    const std::string path =
        target + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    std::ofstream(path, std::ios::binary) << encode_png(zelt::ui::make_window_icon(size), size);
  }
  return 0;
}
