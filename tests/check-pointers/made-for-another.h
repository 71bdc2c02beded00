// expect: TPart is made outside TOwner's functions or without `this` as its owner
#include <memory>
class TOwner;
class TPart {
public:
  explicit TPart(TOwner* AOwner) : FOwner(AOwner) {}
private:
  TOwner* FOwner;
};
class TOwner {
public:
  void Make() { FPart = std::make_unique<TPart>(this); }
  void Adopt(std::unique_ptr<TPart> APart) { FPart = std::move(APart); }
private:
  std::unique_ptr<TPart> FPart;
};
inline void MoveOver(TOwner& ADraft, TOwner& AReal) { AReal.Adopt(std::make_unique<TPart>(&ADraft)); }
