// expect: raw pointer to the template's type parameter T
class TThing {};
template <class T>
class THolder {
  T* FItem = nullptr;
};
using TThingHolder = THolder<TThing>;
