#pragma once
// One entry of a template palette: shows a template's prototype and drags its
// identifier to a flow-chart view.

#include "Vorlane.Platform.GuardedPtr.h"

#include <QWidget>

#include <memory>
#include <string>

class QMimeData;

namespace Vorlane {

class TFlowChartPattern;
class TFlowChartFreeWatch;

class TFlowChartPaletteItem : public QWidget {
  Q_OBJECT
public:
  /// AID names the template; APrototype is shown, not owned. A prototype freed
  /// first leaves the entry with its identifier only.
  TFlowChartPaletteItem(std::string AID, TFlowChartPattern* APrototype, QWidget* AParent = nullptr);
  ~TFlowChartPaletteItem() override;
  const std::string& TemplateID() const noexcept { return FID; }
  /// The drag payload: the MIME data a drop on the canvas reads.
  QMimeData* CreateMimeData() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;

private:
  std::string FID;
  /// Reads null once the prototype is freed; FWatch repaints the entry then.
  TGuardedPtr<TFlowChartPattern> FPrototype;
  QPoint FPressPos;
  bool FPressed = false;
  std::unique_ptr<TFlowChartFreeWatch> FWatch;
};

} // namespace Vorlane
