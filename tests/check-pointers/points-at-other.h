// expect: TOwner::Lend (source/points-at-other.h:19) stores another object than `this` into FOwner
// An owner function pointing a part it keeps at another owner, through a local: the
// other owner does not keep the part and can go first.
#include <memory>
#include <vector>
class TOwner;
class TPart {
  friend class TOwner;
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) {
    APart->FOwner = this;
    FParts.push_back(std::move(APart));
  }
  void Lend(TOwner& AOther) {
    TOwner* Other = &AOther;
    FParts.front()->FOwner = Other;
  }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
