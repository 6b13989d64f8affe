// Writes the window icon as PNG files of the sizes a desktop theme wants,
// so the installed icon is drawn by the same code as the window's.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "icon.hpp"

namespace {

using Image = std::vector<std::uint8_t>;  // RGBA rows, top first

// Each target pixel averages the source pixels it covers (shrinking) or
// takes the one it falls in (growing), so flat colours stay exact.
Image resize(const Image& source, int from, int to) {
  Image out(static_cast<std::size_t>(to) * to * 4);
  const int span = from > to ? from / to : 1;
  for (int y = 0; y < to; ++y) {
    for (int x = 0; x < to; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < span; ++dy) {
          for (int dx = 0; dx < span; ++dx) {
            const int sx = x * from / to + dx;
            const int sy = y * from / to + dy;
            sum += source[(static_cast<std::size_t>(sy) * from + sx) * 4 + c];
          }
        }
        out[(static_cast<std::size_t>(y) * to + x) * 4 + c] = static_cast<std::uint8_t>(sum / (span * span));
      }
    }
  }
  return out;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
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
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), 9);
  packed.resize(packed_size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(size));
  put_u32(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace

// Usage: export_icons DIR SIZE... writes DIR/SIZExSIZE.png for each size.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: export_icons DIR SIZE...\n", stderr);
    return 1;
  }
  const Image icon = zelt::ui::make_window_icon();
  for (int i = 2; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const std::string path = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + ".png";
    std::ofstream(path, std::ios::binary) << encode_png(resize(icon, zelt::ui::ICON_SIZE, size), size);
  }
  return 0;
}
