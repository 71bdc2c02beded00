// expect: FOwner is handed out as a pointer to member in Repoint
// A write through a pointer to member: the field is never named where it is written.
#include <memory>
#include <vector>
class TOwner;
class TPart {
  friend class TOwner;
  friend void Repoint(TPart& APart, TOwner& AOther);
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
inline void Repoint(TPart& APart, TOwner& AOther) {
  auto M = &TPart::FOwner;
  APart.*M = &AOther;
}
