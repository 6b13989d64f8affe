#include "fit.hpp"

#include <algorithm>
#include <vector>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

// A run of bytes cut only at its ends: one character and the characters of
// no width after it.
struct Cluster {
  std::size_t begin = 0;
  std::size_t end = 0;
  float width = 0;
};

std::vector<Cluster> clusters_of(std::string_view text, const TextWidth& measure) {
  std::vector<Cluster> clusters;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = decode_utf8(text, at).size;
    const float width = measure(text.substr(at, length));
    if (width == 0 && !clusters.empty()) {
      clusters.back().end = at + length;
    } else {
      clusters.push_back({at, at + length, width});
    }
    at += length;
  }
  return clusters;
}

// The first cluster of the extension of the last path component, or the
// cluster count when it has none. A component whose only dot is its first
// character has no extension.
std::size_t extension_start(std::string_view text, const std::vector<Cluster>& clusters) {
  const std::size_t separator = text.find_last_of("/\\");
  const std::size_t component = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot <= component) return clusters.size();
  const auto at = std::find_if(clusters.begin(), clusters.end(),
                               [&](const Cluster& c) { return c.begin == dot; });
  return static_cast<std::size_t>(at - clusters.begin());
}

struct Part {
  std::string text;
  std::string_view separator;  // before the text; empty for the first part
  bool reason = false;
  bool shortened = false;
};

bool system_reason(std::string_view part) {
  const std::size_t open = part.rfind("(os error ");
  if (open == std::string_view::npos || !part.ends_with(')')) return false;
  const std::string_view digits = part.substr(open + 10, part.size() - open - 11);
  return !digits.empty() &&
         std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view PART_SEPARATOR = ": ";
// "<system text> at path <quoted path>" ends a message: all after it is one
// path, whatever it holds.
constexpr std::string_view PATH_SEPARATOR = " at path ";

std::vector<Part> parts_of(std::string_view text) {
  const std::size_t path_at = text.find(PATH_SEPARATOR);
  const std::string_view head = text.substr(0, path_at);
  std::vector<Part> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = head.find(PART_SEPARATOR, at);
    parts.push_back({std::string(head.substr(at, next - at)), at == 0 ? "" : PART_SEPARATOR});
    if (next == std::string_view::npos) break;
    at = next + PART_SEPARATOR.size();
  }
  if (path_at == std::string_view::npos) {
    parts.back().reason = parts.size() > 1 && system_reason(parts.back().text);
  } else {
    parts.back().reason = system_reason(parts.back().text);
    parts.push_back({std::string(text.substr(path_at + PATH_SEPARATOR.size())), PATH_SEPARATOR});
  }
  return parts;
}

std::string joined(const std::vector<Part>& parts) {
  std::string text;
  for (const Part& part : parts) {
    text += part.separator;
    text += part.text;
  }
  return text;
}

}  // namespace

std::string fit_name(std::string_view text, float width, const TextWidth& measure) {
  if (measure(text) <= width) return std::string(text);
  const float ellipsis = measure(ELLIPSIS);
  if (ellipsis > width) return {};
  const std::vector<Cluster> clusters = clusters_of(text, measure);
  const auto span_width = [&](std::size_t from, std::size_t to) {
    float sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += clusters[i].width;
    return sum;
  };
  float budget = width - ellipsis;
  std::size_t tail = extension_start(text, clusters);
  if (span_width(tail, clusters.size()) > width / 2) tail = clusters.size();
  budget -= span_width(tail, clusters.size());
  // Half of what is left for the start, the rest for the end before the
  // extension, and whatever the end leaves back to the start.
  std::size_t head = 0;
  float used = 0;
  while (head < tail && used + clusters[head].width <= budget / 2) used += clusters[head++].width;
  while (tail > head && used + clusters[tail - 1].width <= budget) used += clusters[--tail].width;
  while (head < tail && used + clusters[head].width <= budget) used += clusters[head++].width;
  const std::size_t head_end = head == 0 ? 0 : clusters[head - 1].end;
  const std::size_t tail_begin = tail == clusters.size() ? text.size() : clusters[tail].begin;
  return std::string(text.substr(0, head_end)) + std::string(ELLIPSIS) +
         std::string(text.substr(tail_begin));
}

std::string fit_error(std::string_view text, float width, const TextWidth& measure) {
  if (measure(text) <= width) return std::string(text);
  std::vector<Part> parts = parts_of(text);
  while (true) {
    Part* longest = nullptr;
    float longest_width = 0;
    for (Part& part : parts) {
      if (part.reason || part.shortened) continue;
      // The path goes first: its middle says the least.
      if (part.separator == PATH_SEPARATOR) {
        longest = &part;
        longest_width = measure(part.text);
        break;
      }
      const float part_width = measure(part.text);
      if (longest == nullptr || part_width > longest_width) {
        longest = &part;
        longest_width = part_width;
      }
    }
    if (longest == nullptr) return fit_name(joined(parts), width, measure);
    const float room = width - (measure(joined(parts)) - longest_width);
    longest->shortened = true;
    // A part with no room for more than the ellipsis keeps what it says.
    if (room <= measure(ELLIPSIS)) continue;
    longest->text = fit_name(longest->text, room, measure);
    const std::string result = joined(parts);
    if (measure(result) <= width) return result;
  }
}

ScreenRect fit_window(int wanted_width, int wanted_height, int least_width, int least_height,
                      const FrameExtents& frame, const ScreenRect& work_area) {
  const long long room_width = work_area.width - frame.left - frame.right;
  const long long room_height = work_area.height - frame.top - frame.bottom;
  long long width = wanted_width;
  long long height = wanted_height;
  if (width > room_width || height > room_height) {
    // Whichever side is the tighter decides; the other follows in proportion.
    if (room_width * wanted_height <= room_height * wanted_width) {
      width = room_width;
      height = room_width * wanted_height / wanted_width;
    } else {
      height = room_height;
      width = room_height * wanted_width / wanted_height;
    }
  }
  width = std::max<long long>(width, least_width);
  height = std::max<long long>(height, least_height);
  const auto centred = [](long long room, long long size) {
    return std::max<long long>((room - size) / 2, 0);
  };
  return {static_cast<int>(work_area.x + frame.left + centred(room_width, width)),
          static_cast<int>(work_area.y + frame.top + centred(room_height, height)),
          static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace zelt::ui
