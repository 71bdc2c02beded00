// expect: TPart::FModel (TModel* FModel): table row 1: no destructor of TModel calls TModel::Watch or runs a listener it registers
// row: TPart::FModel notified TModel::Watch -- the model's free listener clears it as the model goes
// A part names a model that watches it but does not own it; the listener the model
// keeps is never run by its end, so the part keeps naming a freed model.
#include <functional>
#include <vector>
class TPart;
class TModel {
public:
  void Watch(TPart* APart);
  void AddFreeListener(std::function<void()> AOnFree) { FListeners.push_back(std::move(AOnFree)); }
  ~TModel() { FListeners.clear(); }
private:
  std::vector<std::function<void()>> FListeners;
};
class TPart {
  friend class TModel;
  TModel* FModel = nullptr;
};
inline void TModel::Watch(TPart* APart) {
  APart->FModel = this;
  AddFreeListener([APart] { APart->FModel = nullptr; });
}
