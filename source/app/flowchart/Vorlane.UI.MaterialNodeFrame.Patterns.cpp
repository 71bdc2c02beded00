/*
 * Defines the material graph's node and property pattern classes, each registered with a factory
 * that creates it for a given owner. Init first runs the base class's Init, then sets the event
 * handlers; DoSetup first runs the base setup, then changes the shapes. Both classes turn the
 * shadow off: the node also hides its check box, and the property gets a translucent red fill and
 * margins of 4 once built.
 */
#include "Vorlane.UI.MaterialNodeFrame.Patterns.h"

#include "Vorlane.UI.FlowChart.Frame.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFlowChartNodePattern, TFlowChartItemPattern, "Vorlane.UI.MaterialNodeFrame") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartNodePattern>(AOwner); });
}
VORLANE_DEFINE_CLASS(TFlowChartPropertyPattern, TFlowChartItemPattern, "Vorlane.UI.MaterialNodeFrame") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartPropertyPattern>(AOwner); });
}

void TFlowChartNodePattern::Init() {
  TFlowChartItemPattern::Init();
  OnBuilt = [](TFlowChartPattern*, TFlowChartPattern* ASource) { (void)ASource->FlowChart(); };
  OnGetDisplayName = [](TFlowChartPattern*, std::string&) {};
}

void TFlowChartNodePattern::DoSetup() {
  TFlowChartItemPattern::DoSetup();
  Shadow()->SetEnabled(false);
  CheckBox()->SetVisible(false);
}

void TFlowChartPropertyPattern::Init() {
  // Run first, so that the handlers assigned below take the place of any the base Init set.
  TFlowChartItemPattern::Init();
  OnBuilt = [](TFlowChartPattern*, TFlowChartPattern* ASource) { ASource->SetMargins({4, 4, 4, 4}); };
  OnCanLink = [](TFlowChartPattern*, TFlowChartPattern*, bool&) {};
  OnAttached = [](TFlowChartPattern*, TFlowChartPattern*) {};
  OnGetDisplayName = [](TFlowChartPattern*, std::string&) {};
}

void TFlowChartPropertyPattern::DoSetup() {
  TFlowChartItemPattern::DoSetup();
  Shadow()->SetEnabled(false);
  // The fill is read, changed and written back, so the settings not touched here stay as the base
  // setup left them.
  TFlowChartFill Fill = Rectangle()->Fill();
  Fill.Kind = TFlowChartFillKind::Solid;
  Fill.Color = TAlphaColorF{1.0f, 0.2f, 0.2f, 0.5f}.ToAlphaColor();
  Rectangle()->SetFill(Fill);
}

void RegisterMaterialNodeClasses() {
  RegisterClasses({TFlowChartNodePattern::StaticClassInfo(), TFlowChartPropertyPattern::StaticClassInfo()});
}

void UnregisterMaterialNodeClasses() {
  UnRegisterClass(TFlowChartNodePattern::StaticClassInfo());
  UnRegisterClass(TFlowChartPropertyPattern::StaticClassInfo());
}

} // namespace Vorlane
