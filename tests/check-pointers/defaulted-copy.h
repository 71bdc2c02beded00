// expect: TOwner::CopyFirstOf (source/defaulted-copy.h:21) copies a TPart with its defaulted copy constructor
// A part copied by its defaulted copy constructor into another owner's list: the copy
// keeps the original's owner, which does not keep the copy.
#include <memory>
#include <vector>
class TOwner;
class TPart {
  friend class TOwner;
public:
  TPart() = default;
  TPart(const TPart&) = default;
private:
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) {
    APart->FOwner = this;
    FParts.push_back(std::move(APart));
  }
  void CopyFirstOf(const TOwner& AOther) { FParts.push_back(std::make_unique<TPart>(*AOther.FParts.front())); }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
