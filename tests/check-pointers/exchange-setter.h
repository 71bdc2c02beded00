// expect: FOwner is written outside TOwner's adopting functions: TPart::SetOwner
// A part's setter writing through std::exchange: anybody may call it with any owner.
#include <memory>
#include <utility>
#include <vector>
class TOwner;
class TPart {
public:
  TOwner* SetOwner(TOwner* AOwner) { return std::exchange(FOwner, AOwner); }
private:
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) {
    APart->SetOwner(this);
    FParts.push_back(std::move(APart));
  }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
