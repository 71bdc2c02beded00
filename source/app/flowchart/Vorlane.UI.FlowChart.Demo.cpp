// Builds a small material node graph in the node-graph editor and saves a picture
// of the window: for a person to look at the editor without wiring it into the app.
//   vorlane-flowchart-demo OUTPUT.png
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Vorlane;

// Exits with 2 on a wrong argument count, before any Qt object exists.
int main(int AArgc, char** AArgv) {
  if (AArgc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", AArgv[0]);
    return 2;
  }
  QApplication App(AArgc, AArgv);
  RegisterFlowChartClasses();
  RegisterMaterialNodeClasses();

  TNodeFlowChartFrame Frame;
  Frame.resize(1100, 640);
  Frame.Setup();
  TFlowChartFrame* Chart = Frame.FlowChart();

  auto Material = Create<TFlowChartContainerPattern>(nullptr);
  auto Node = Create<TFlowChartNodePattern>(nullptr);
  auto Property = Create<TFlowChartPropertyPattern>(nullptr);
  auto Output = Create<TFlowChartCirclePattern>(nullptr);
  // Only root prototypes can be dropped on the canvas to make a pattern: the frame's drag-over
  // answers Link, and the drop builds, just for a template pattern that is a root, so Property and
  // Output only go inside or onto others.
  Material->SetIsRoot(true);
  Node->SetIsRoot(true);
  // AddTemplate also hands the template to the prototype, so BuildPattern with the template clones
  // it.
  TFlowChartTemplate* MaterialT = Chart->AddTemplate("Material", Material.get(), TComponent::StaticClassInfo());
  TFlowChartTemplate* NodeT = Chart->AddTemplate("Node", Node.get(), TPersistent::StaticClassInfo());
  TFlowChartTemplate* PropertyT = Chart->AddTemplate("Property", Property.get(), TObject::StaticClassInfo());
  TFlowChartTemplate* OutputT = Chart->AddTemplate("Output", Output.get(), TComponent::StaticClassInfo());
  MaterialT->AddAttachable(NodeT);
  MaterialT->AddContainable(PropertyT);
  NodeT->AddContainable(PropertyT);
  NodeT->AddAttachable(OutputT);
  OutputT->AddContainable(PropertyT);
  // Shared by every built item; captions cycle by it modulo 6, so the seventh item (icon 6) is
  // captioned "Albedo" again.
  int Icon = 0;
  std::vector<std::string> Captions = {"Albedo", "Roughness", "Normal map", "Metal", "Emission", "Fresnel"};
  auto Caption = [&](TFlowChartPattern* APattern) {
    if (auto* Item = dynamic_cast<TFlowChartItemPattern*>(APattern)) {
      Item->Caption()->SetText(Captions[static_cast<std::size_t>(Icon) % Captions.size()]);
      Item->SetIconImage(nullptr, Icon++);
    }
    // A material says in its text area what it is made of.
    if (auto* Container = dynamic_cast<TFlowChartContainerPattern*>(APattern)) {
      Container->Caption()->SetText("Brushed steel");
      Container->Text()->SetText("A metallic surface: its normal map and roughness below, its nodes linked from it");
    }
  };
  // The frame copies OnBuilt to each clone and calls it with (prototype, clone), so ASource is the
  // new pattern; Output is not in the list and keeps its prototype's look.
  for (TFlowChartPattern* Prototype : std::initializer_list<TFlowChartPattern*>{Material.get(), Node.get(), Property.get()})
    Prototype->OnBuilt = [&](TFlowChartPattern*, TFlowChartPattern* ASource) { Caption(ASource); };

  auto* Palette = Frame.Palette()->widget();
  for (const char* ID : {"Material", "Node", "Property", "Output"})
    Palette->layout()->addWidget(new TFlowChartPaletteItem(ID, Chart->Templates().GetTemplateByID(ID)->Pattern()));

  // A material with two properties, two nodes attached to it, one with a property and an output.
  TFlowChartPattern* M = Chart->BuildPattern(Chart->FlowChartBox(), MaterialT, nullptr);
  M->UpdateAbsolutePosition({40, 40});
  M->DragDrop(Property.get(), {1, 1});
  M->DragDrop(Property.get(), {1, 1});
  M->DragDrop(Node.get(), {1, 1});
  // Relies on the dropped node being the last attached pattern.
  TFlowChartPattern* A = M->Attached().back();
  A->UpdateAbsolutePosition({60, 300});
  A->DragDrop(Property.get(), {1, 1});
  TFlowChartPattern* B = Chart->BuildPattern(Chart->FlowChartBox(), NodeT, nullptr);
  B->UpdateAbsolutePosition({420, 120});
  // B is built on its own and only then attached to the material.
  M->AttachPattern(B);
  B->DragDrop(Output.get(), {1, 1});
  TFlowChartPattern* Out = B->Attached().back();
  Out->UpdateAbsolutePosition({440, 330});
  // The output gathers the final colour: a property held in the circle, centred in it.
  Out->DragDrop(Property.get(), {1, 1});
  if (auto* Colour = dynamic_cast<TFlowChartItemPattern*>(Out->Contained().back())) {
    Colour->Caption()->SetText("Final colour");
    // 64 less leaves 32 on each side once centred: with a circle 200 wide, the property is 136
    // wide at x 32.
    Colour->SetWidth(Out->Width() - 64);
    Colour->SetPosition({(Out->Width() - Colour->Width()) / 2, (Out->Height() - Colour->Height()) / 2});
  }
  Frame.Manager()->TabControl()->setCurrentWidget(Frame.Manager()->TemplatesTab());
  Chart->RefreshManager();

  Frame.show();
  // The delay lets the shown window lay out and paint before it is grabbed; a failed save ends
  // with 1.
  QTimer::singleShot(300, [&] {
    const bool Saved = Frame.grab().save(QString::fromLocal8Bit(AArgv[1]));
    if (!Saved) std::fprintf(stderr, "cannot write %s\n", AArgv[1]);
    App.exit(Saved ? 0 : 1);
  });
  const int Result = App.exec();
  // Frees the patterns on the content box while the frame and the prototypes are still alive.
  Chart->Clear();
  return Result;
}
