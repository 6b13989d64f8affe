// Pings an X window as a window manager does (_NET_WM_PING) and waits for
// the answer its client sends back to the root window. Usage:
// net_wm_ping WINDOW_ID. Exits 0 once answered, 1 when no answer came
// within 30 seconds, a limit that only keeps a hung window from hanging
// the test.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: net_wm_ping WINDOW_ID\n", stderr);
    return 2;
  }
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("net_wm_ping: no display\n", stderr);
    return 2;
  }
  Display* d = display.get();
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const Window root = DefaultRootWindow(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  XSelectInput(d, root, SubstructureNotifyMask);
  // A time stamp of our own tells our ping's answer from the window
  // manager's.
  const long stamp = 0x5A000000L + static_cast<long>(std::rand() % 0xFFFF);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(target);
  XSendEvent(d, target, False, NoEventMask, &event);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent answer;
      XNextEvent(d, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
          static_cast<Atom>(answer.xclient.data.l[0]) == ping &&
          answer.xclient.data.l[1] == stamp &&
          static_cast<Window>(answer.xclient.data.l[2]) == target) {
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fputs("net_wm_ping: no answer\n", stderr);
  return 1;
}
