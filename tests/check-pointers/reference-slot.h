// expect: FOwner is handed out by reference in TPart::OwnerSlot
// A write through a reference the part hands out: no write of the field is spelt as one.
#include <memory>
#include <vector>
class TOwner;
class TPart {
  friend class TOwner;
public:
  TOwner*& OwnerSlot() { return FOwner; }
private:
  TOwner* FOwner = nullptr;
};
class TOwner {
public:
  void Add(std::unique_ptr<TPart> APart) {
    APart->FOwner = this;
    FParts.push_back(std::move(APart));
  }
private:
  std::vector<std::unique_ptr<TPart>> FParts;
};
inline void Repoint(TPart& APart, TOwner& AOther) { APart.OwnerSlot() = &AOther; }
