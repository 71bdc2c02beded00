// expect: FOwner is handed out by reference in Repoint
// A write through a structured binding: the binding names the field, and no write of
// the field is spelt as one.
#include <memory>
#include <vector>
class TOwner;
struct TPart {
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
  auto& [Owner] = APart;
  Owner = &AOther;
}
