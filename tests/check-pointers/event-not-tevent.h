// expect: source/event-not-tevent.h:11: TSource::OnChange (std::function<void (TSource &)>) is an event, hook or callback member that is not a Vorlane::TEvent
// An event caller code sets, kept as a plain std::function: its call pins nothing, so
// a handler freeing the source ends the setter reading a freed object.
#include <functional>
class TSource {
public:
  void SetValue(int AValue) {
    FValue = AValue;
    if (OnChange) OnChange(*this);
  }
  std::function<void(TSource&)> OnChange;
private:
  int FValue = 0;
};
