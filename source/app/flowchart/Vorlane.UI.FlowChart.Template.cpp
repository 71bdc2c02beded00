#include "Vorlane.UI.FlowChart.Template.h"

#include <algorithm>

namespace Vorlane {

namespace {
bool Contains(const std::vector<TFlowChartTemplate*>& AList, const TFlowChartTemplate* AItem) {
  return std::find(AList.begin(), AList.end(), AItem) != AList.end();
}
void Erase(std::vector<TFlowChartTemplate*>& AList, const TFlowChartTemplate* AItem) {
  auto It = std::find(AList.begin(), AList.end(), AItem);
  if (It != AList.end()) AList.erase(It);
}
} // namespace

bool TFlowChartTemplate::IsInAttachables(const TFlowChartTemplate* ATemplate) const {
  return Contains(FAttachables, ATemplate);
}

bool TFlowChartTemplate::IsInContainables(const TFlowChartTemplate* ATemplate) const {
  return Contains(FContainables, ATemplate);
}

void TFlowChartTemplate::AddAttachable(TFlowChartTemplate* ATemplate) {
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in containables!");
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in attachables!");
  FAttachables.push_back(ATemplate);
}

void TFlowChartTemplate::AddContainable(TFlowChartTemplate* ATemplate) {
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in attachables!");
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in containables!");
  FContainables.push_back(ATemplate);
}

void TFlowChartTemplate::RemoveAttachable(TFlowChartTemplate* ATemplate) { Erase(FAttachables, ATemplate); }

void TFlowChartTemplate::RemoveContainable(TFlowChartTemplate* ATemplate) { Erase(FContainables, ATemplate); }

TFlowChartTemplate* TFlowChartTemplates::Add(std::string ADisplayName) {
  FItems.push_back(std::make_unique<TFlowChartTemplate>(FNextID++, std::move(ADisplayName)));
  return FItems.back().get();
}

TFlowChartTemplate* TFlowChartTemplates::GetTemplateByID(std::string_view AID) const {
  for (const auto& Item : FItems)
    if (Item->DisplayName() == AID) return Item.get();
  return nullptr;
}

TFlowChartTemplate* TFlowChartTemplates::GetTemplateByClass(const TClassInfo* AClass) const {
  for (const auto& Item : FItems)
    if (Item->OwnerClass() == AClass) return Item.get();
  return nullptr;
}

} // namespace Vorlane
