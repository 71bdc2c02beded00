#include "Vorlane.UI.FlowChart.Template.h"

#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChart.Watch.h"

#include <algorithm>

namespace Vorlane {

namespace {
template <class T>
bool Contains(const std::vector<T*>& AList, const T* AItem) {
  return std::find(AList.begin(), AList.end(), AItem) != AList.end();
}
template <class T>
void Erase(std::vector<T*>& AList, const T* AItem) {
  auto It = std::find(AList.begin(), AList.end(), AItem);
  if (It != AList.end()) AList.erase(It);
}
} // namespace

TFlowChartTemplate::TFlowChartTemplate(int AID, std::string ADisplayName)
    : FID(AID), FDisplayName(std::move(ADisplayName)),
      FWatch(std::make_unique<TFlowChartFreeWatch>([this](TComponent* AGone) { Forget(AGone); })) {}

TFlowChartTemplate::~TFlowChartTemplate() {
  // The prototype and the patterns built from this template may outlive it (they
  // belong to the caller): they stop naming it.
  for (TFlowChartPattern* Carrier : std::vector<TFlowChartPattern*>(FCarriers))
    if (Carrier->FTemplate == this) Carrier->FTemplate = nullptr;
  FCarriers.clear();
  for (TFlowChartTemplate* Other : std::vector<TFlowChartTemplate*>(FListedBy)) {
    Erase<TFlowChartTemplate>(Other->FAttachables, this);
    Erase<TFlowChartTemplate>(Other->FContainables, this);
  }
  for (TFlowChartTemplate* Listed : FAttachables)
    if (Listed) Erase<TFlowChartTemplate>(Listed->FListedBy, this);
  for (TFlowChartTemplate* Listed : FContainables)
    if (Listed) Erase<TFlowChartTemplate>(Listed->FListedBy, this);
}

void TFlowChartTemplate::SetPattern(TFlowChartPattern* AValue) {
  FPattern = AValue;
  FWatch->Watch(AValue);
}

void TFlowChartTemplate::AddCarrier(TFlowChartPattern* APattern) {
  if (!Contains<TFlowChartPattern>(FCarriers, APattern)) FCarriers.push_back(APattern);
  FWatch->Watch(APattern);
}

void TFlowChartTemplate::RemoveCarrier(TFlowChartPattern* APattern) {
  Erase<TFlowChartPattern>(FCarriers, APattern);
}

void TFlowChartTemplate::Forget(TComponent* AComponent) {
  if (AComponent == FPattern) FPattern = nullptr;
  auto It = std::find(FCarriers.begin(), FCarriers.end(), AComponent);
  if (It != FCarriers.end()) FCarriers.erase(It);
}

void TFlowChartTemplate::Listed(TFlowChartTemplate* ATemplate) {
  if (ATemplate && !Contains<TFlowChartTemplate>(ATemplate->FListedBy, this)) ATemplate->FListedBy.push_back(this);
}

void TFlowChartTemplate::Unlisted(TFlowChartTemplate* ATemplate) {
  if (ATemplate && !IsInAttachables(ATemplate) && !IsInContainables(ATemplate)) Erase<TFlowChartTemplate>(ATemplate->FListedBy, this);
}

bool TFlowChartTemplate::IsInAttachables(const TFlowChartTemplate* ATemplate) const {
  return Contains<TFlowChartTemplate>(FAttachables, ATemplate);
}

bool TFlowChartTemplate::IsInContainables(const TFlowChartTemplate* ATemplate) const {
  return Contains<TFlowChartTemplate>(FContainables, ATemplate);
}

void TFlowChartTemplate::AddAttachable(TFlowChartTemplate* ATemplate) {
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in containables!");
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in attachables!");
  FAttachables.push_back(ATemplate);
  Listed(ATemplate);
}

void TFlowChartTemplate::AddContainable(TFlowChartTemplate* ATemplate) {
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in attachables!");
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in containables!");
  FContainables.push_back(ATemplate);
  Listed(ATemplate);
}

void TFlowChartTemplate::RemoveAttachable(TFlowChartTemplate* ATemplate) {
  Erase<TFlowChartTemplate>(FAttachables, ATemplate);
  Unlisted(ATemplate);
}

void TFlowChartTemplate::RemoveContainable(TFlowChartTemplate* ATemplate) {
  Erase<TFlowChartTemplate>(FContainables, ATemplate);
  Unlisted(ATemplate);
}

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
