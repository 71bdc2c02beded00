#include "Vorlane.UI.MaterialNodeFrame.h"

#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"

#include "Vorlane.Material.Default.Source.h"

#include "Vorlane.Platform.Log.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Vorlane {

TNodeFlowChartFrame::TNodeFlowChartFrame(QWidget* AParent)
    : QWidget(AParent) {}

TNodeFlowChartFrame::~TNodeFlowChartFrame() {
  // The children go after this body, when the frame's own members are gone already:
  // the view's end must not reach them.
  if (FFlowChart) disconnect(FFlowChart, nullptr, this, nullptr);
  FTemplates.reset();
  // The manager keeps its editor: both go with this frame, or the application moved
  // them to panels of its own, where a double click still opens the editor. The
  // manager holds it weakly.
}

TFlowChartView* TNodeFlowChartFrame::FlowChartView() const { return FFlowChart; }
TFlowChartFrame* TNodeFlowChartFrame::FlowChart() const { return FFlowChart ? FFlowChart->FlowChart() : nullptr; }
TFlowChartManagerFrame* TNodeFlowChartFrame::Manager() const { return FManager; }
TFlowChartEditorFrame* TNodeFlowChartFrame::Editor() const { return FEditor; }
QScrollArea* TNodeFlowChartFrame::Palette() const { return FScrollBox; }

void TNodeFlowChartFrame::Setup() {
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FFlowChart = new TFlowChartView(this);
  Layout->addWidget(FFlowChart, 1);
  // The templates go with the canvas the view owns.
  connect(FFlowChart, &QObject::destroyed, this, [this] {
    if (FTemplates) FTemplates->clear();
  });
  FManager = new TFlowChartManagerFrame(this);
  FManager->setFixedWidth(320);
  Layout->addWidget(FManager);

  FScrollBox = new QScrollArea(FManager->TemplatesTab());
  FScrollBox->setWidgetResizable(true);
  auto* Palette = new QWidget;
  auto* PaletteLayout = new QVBoxLayout(Palette);
  PaletteLayout->setAlignment(Qt::AlignTop);
  FScrollBox->setWidget(Palette);
  FManager->TemplatesTab()->layout()->addWidget(FScrollBox);

  FManager->SetFlowChart(FFlowChart->FlowChart());
  FFlowChart->FlowChart()->SetManager(FManager);

  FEditor = new TFlowChartEditorFrame(FManager->EditorTab());
  FManager->EditorTab()->layout()->addWidget(FEditor);
  FEditor->hide();
  FEditor->SetFlowChart(FFlowChart->FlowChart());
  // The application may move the editor to a panel of its own that outlives this
  // frame: the handler holds the manager alone, weakly.
  FEditor->OnApply = [Manager = QPointer<TFlowChartManagerFrame>(FManager)](TObject*, TFlowChartPattern*) {
    if (Manager) Manager->UpdateTreeView();
  };
  FManager->SetEditor(FEditor);
  // A value the object refuses leaves the editor open for mending; the user reads
  // why, and the log keeps it.
  connect(FEditor, &TFlowChartEditorFrame::ErrorRaised, this, [this](const QString& AMessage) {
    Log::d("node editor: the value cannot be applied: {}", AMessage.toStdString());
    QMessageBox::warning(this, QStringLiteral("Apply"),
                         QStringLiteral("The value cannot be applied:\n%1").arg(AMessage));
  });
}

void TNodeFlowChartFrame::CreateTemplates(TVorlaneDefaultMaterialSource* ASource) {
  FSource = ASource;
  if (!FTemplates) FTemplates = std::make_unique<std::unordered_map<const TClassInfo*, TFlowChartTemplate*>>();
  FTemplates->clear();
}

} // namespace Vorlane
