// expect: TOwner::Tag (source/owner-tags-part.h:17) stores `this` into a TPart it does not take into its list
// An owner function naming itself in a part it neither keeps nor takes: the part's
// real owner (or none) keeps it, and this owner can go first.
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
  void Tag(TPart& P) { P.FOwner = this; }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
