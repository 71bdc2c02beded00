#pragma once
// Watches one file through inotify and tells whether anybody opened it for writing,
// wrote, replaced or removed it. Unlike file permissions this holds when the tests
// run as root, who may write a read-only file.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace Vorlane::Testing {

class TFileWriteWatch {
public:
  explicit TFileWriteWatch(const std::string& APath) : FHandle(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FHandle >= 0)
      FWatch = inotify_add_watch(FHandle, APath.c_str(),
                                 IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB);
  }
  ~TFileWriteWatch() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TFileWriteWatch(const TFileWriteWatch&) = delete;
  TFileWriteWatch& operator=(const TFileWriteWatch&) = delete;

  /// Whether the watch could be set up (the file exists, inotify is available).
  bool Watching() const noexcept { return FHandle >= 0 && FWatch >= 0; }

  /// Whether the file was opened for writing (and closed again), written,
  /// renamed, removed or had its attributes changed since the watch began.
  bool Touched() {
    alignas(inotify_event) char Buffer[4096];
    for (;;) {
      const ssize_t Got = ::read(FHandle, Buffer, sizeof Buffer);
      if (Got <= 0) return FTouched;
      for (ssize_t At = 0; At < Got;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
        if (Event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB)) FTouched = true;
        At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
      }
    }
  }

private:
  int FHandle = -1;
  int FWatch = -1;
  bool FTouched = false;
};

} // namespace Vorlane::Testing
