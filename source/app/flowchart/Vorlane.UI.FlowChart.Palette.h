#pragma once
// One entry of a template palette: shows a template's prototype and drags its
// identifier to a flow-chart view.

#include <QWidget>

#include <string>

class QMimeData;

namespace Vorlane {

class TFlowChartPattern;

class TFlowChartPaletteItem : public QWidget {
  Q_OBJECT
public:
  /// AID names the template; APrototype is shown, not owned.
  TFlowChartPaletteItem(std::string AID, TFlowChartPattern* APrototype, QWidget* AParent = nullptr);
  const std::string& TemplateID() const noexcept { return FID; }
  /// The drag payload: the MIME data a drop on the canvas reads.
  QMimeData* CreateMimeData() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;

private:
  std::string FID;
  TFlowChartPattern* FPrototype;
  QPoint FPressPos;
  bool FPressed = false;
};

} // namespace Vorlane
