// expect: FOwner is written outside TOwner's adopting functions: TPart::SetOwner
#include <memory>
class TOwner;
class TPart {
public:
  void SetOwner(TOwner* AOwner) { FOwner = AOwner; }
private:
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) { APart->SetOwner(this); FPart = std::move(APart); }
private:
  std::unique_ptr<TPart> FPart;
};
