// expect: TView::Add puts into FItems an object a scene or a Qt parent also frees
// row: TView::FItems owned -- the view deletes its items
#include <vector>
class TItem : public QGraphicsRectItem {};
class TView : public QGraphicsView {
public:
  ~TView() { for (TItem* Item : FItems) delete Item; }
  void Add() {
    auto* Item = new TItem();
    scene()->addItem(Item);
    FItems.push_back(Item);
  }
private:
  std::vector<TItem*> FItems;
};
