// expect: source/event-answer-dropped.h:37: the answer of TSource::OnChange.Call in TSource::SetLimit is cast to void
// An event's answer cast away: when the handler frees the source, the setter goes on
// writing into it.
#include <functional>
#include <utility>
namespace Vorlane {
struct TCallSite {
  const char* Event = "";
  const void* Sender = nullptr;
};
template <class Signature>
class TEvent;
template <class... Args>
class TEvent<void(Args...)> {
public:
  TEvent& operator=(std::function<void(Args...)> AHandler) {
    FHandler = std::move(AHandler);
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(FHandler); }
  [[nodiscard]] bool Call(const TCallSite& ASite, Args... AArgs) const {
    (void)ASite;
    if (auto Handler = FHandler) Handler(AArgs...);
    return true;
  }
private:
  std::function<void(Args...)> FHandler;
};
} // namespace Vorlane
class TSource {
public:
  void SetValue(int AValue) {
    if (!OnChange.Call({.Event = "OnChange", .Sender = this}, *this)) return;
    FValue = AValue;
  }
  void SetLimit(int ALimit) {
    (void)OnChange.Call({.Event = "OnChange", .Sender = this}, *this);
    FLimit = ALimit;
  }
  Vorlane::TEvent<void(TSource&)> OnChange;
private:
  int FValue = 0;
  int FLimit = 0;
};
