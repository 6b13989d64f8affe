// Drops files onto an X window the way a file manager does: acts as the
// drag source of the XDND protocol (version 5), offering the paths as a
// text/uri-list. Usage: xdnd_drop WINDOW_ID PATH...
// Exits 0 once the target has reported the drop finished.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr long XDND_VERSION = 5;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct Atoms {
  Atom enter, position, status, drop, finished, selection, action_copy, uri_list;
  explicit Atoms(Display* d)
      : enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        action_copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) !=
                                              std::string_view::npos;
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

void send_message(Display* d, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(d, target, False, NoEventMask, &event);
  XFlush(d);
}

// Hands the uri list to a target that asked for the selection.
void answer_selection_request(Display* d, const XSelectionRequestEvent& request,
                              const std::string& uris, const Atoms& atoms) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uri_list) {
    XChangeProperty(d, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()),
                    static_cast<int>(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(d, request.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

// The factor of the time limits that the tests' scripts are given: a
// sanitizer build answers several times slower.
int time_scale() {
  const char* scale = std::getenv("ZELT_TEST_TIME_SCALE");
  const int factor = scale != nullptr ? std::atoi(scale) : 1;
  return factor > 0 ? factor : 1;
}

// Serves selection requests until a client message of `type` arrives, or
// gives up after ten seconds (times the scale) so that a broken target
// cannot hang a test.
std::optional<XClientMessageEvent> wait_for(Display* d, Atom type, const std::string& uris,
                                            const Atoms& atoms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10) * time_scale();
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == SelectionRequest)
        answer_selection_request(d, event.xselectionrequest, uris, atoms);
      if (event.type == ClientMessage && event.xclient.message_type == type) return event.xclient;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW_ID PATH...\n");
    return 2;
  }
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "xdnd_drop: no display\n");
    return 1;
  }
  Display* d = display.get();
  const Atoms atoms(d);
  const Window target = std::strtoul(argv[1], nullptr, 0);
  std::string uris;
  for (int i = 2; i < argc; ++i) uris += file_uri(argv[i]) + "\r\n";

  const Window root = DefaultRootWindow(d);
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);

  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(d, target, root, 600, 300, &x, &y, &child);
  const long src = static_cast<long>(source);
  send_message(d, target, atoms.enter,
               {src, XDND_VERSION << 24, static_cast<long>(atoms.uri_list), 0, 0});
  send_message(d, target, atoms.position,
               {src, 0, (static_cast<long>(x) << 16) | y, CurrentTime,
                static_cast<long>(atoms.action_copy)});
  const std::optional<XClientMessageEvent> status = wait_for(d, atoms.status, uris, atoms);
  if (!status || (status->data.l[1] & 1) == 0) {
    std::fprintf(stderr, "xdnd_drop: the target did not accept the drag\n");
    return 1;
  }
  send_message(d, target, atoms.drop, {src, 0, CurrentTime, 0, 0});
  if (!wait_for(d, atoms.finished, uris, atoms)) {
    std::fprintf(stderr, "xdnd_drop: the target did not finish the drop\n");
    return 1;
  }
  return 0;  // closing the display takes the source window with it
}
