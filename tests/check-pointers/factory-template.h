// expect: TPart is made outside TOwner's functions or without `this` as its owner
// A part made for a draft owner through a factory template, then kept by another.
#include <memory>
#include <utility>
class TOwner;
class TPart {
public:
  explicit TPart(TOwner* AOwner) : FOwner(AOwner) {}
private:
  TOwner* FOwner;
};
template <class T, class... TArgs>
std::unique_ptr<T> Build(TArgs&&... AArgs) { return std::make_unique<T>(std::forward<TArgs>(AArgs)...); }
class TOwner {
public:
  void Make() { FPart = std::make_unique<TPart>(this); }
  void Adopt(std::unique_ptr<TPart> APart) { FPart = std::move(APart); }
private:
  std::unique_ptr<TPart> FPart;
};
inline void Promote(TOwner& AReal) {
  TOwner Draft;
  AReal.Adopt(Build<TPart>(&Draft));
}
