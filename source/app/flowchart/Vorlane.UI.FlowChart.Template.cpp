/*
 * Keeps templates and the links between them. A template lists others as attachable or
 * containable, and each listed template records in FListedBy who lists it, so that both sides can
 * be unlinked. The add and remove calls keep these back-references in step, and the destructor
 * clears them in both directions. TFlowChartTemplates owns the templates and hands out rising IDs.
 */
#include "Vorlane.UI.FlowChart.Template.h"

#include "Vorlane.UI.FlowChart.Pattern.h"

#include <algorithm>

namespace Vorlane {

TFlowChartTemplate::TFlowChartTemplate(int AID, std::string ADisplayName)
    : FID(AID), FDisplayName(std::move(ADisplayName)) {}

TFlowChartTemplate::~TFlowChartTemplate() {
  const TFlowChartGoing Going(this);
  // The prototype and the patterns built from this template may outlive it (they
  // belong to the caller): they hold it weakly and read null now.
  for (TFlowChartTemplate* Other : FListedBy.Live()) {
    // Templates that list this one drop it from both of their lists.
    Other->FAttachables.Remove(this);
    Other->FContainables.Remove(this);
  }
  for (TFlowChartTemplate* Listed : FAttachables.Live()) Listed->FListedBy.Remove(this);
  for (TFlowChartTemplate* Listed : FContainables.Live()) Listed->FListedBy.Remove(this);
}

void TFlowChartTemplate::SetPattern(TFlowChartPattern* AValue) { FPattern = AValue; }

void TFlowChartTemplate::Listed(TFlowChartTemplate* ATemplate) {
  // The Contains check means repeated calls leave a single back-reference.
  if (ATemplate && !ATemplate->FListedBy.Contains(this)) ATemplate->FListedBy.Add(this);
}

void TFlowChartTemplate::Unlisted(TFlowChartTemplate* ATemplate) {
  // The back-reference goes only when neither list still holds ATemplate.
  if (ATemplate && !IsInAttachables(ATemplate) && !IsInContainables(ATemplate)) ATemplate->FListedBy.Remove(this);
}

bool TFlowChartTemplate::IsInAttachables(const TFlowChartTemplate* ATemplate) const {
  return FAttachables.Contains(ATemplate);
}

bool TFlowChartTemplate::IsInContainables(const TFlowChartTemplate* ATemplate) const {
  return FContainables.Contains(ATemplate);
}

void TFlowChartTemplate::AddAttachable(TFlowChartTemplate* ATemplate) {
  // A template may sit in only one of the two lists, and only once there. A repeated add of either
  // kind throws before anything changes.
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in containables!");
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add attachable - template already registered in attachables!");
  FAttachables.Add(ATemplate);
  Listed(ATemplate);
}

void TFlowChartTemplate::AddContainable(TFlowChartTemplate* ATemplate) {
  if (IsInAttachables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in attachables!");
  if (IsInContainables(ATemplate))
    throw EFlowChartException("failed to add containable - template already registered in containables!");
  FContainables.Add(ATemplate);
  Listed(ATemplate);
}

void TFlowChartTemplate::RemoveAttachable(TFlowChartTemplate* ATemplate) {
  FAttachables.Remove(ATemplate);
  Unlisted(ATemplate);
}

void TFlowChartTemplate::RemoveContainable(TFlowChartTemplate* ATemplate) {
  FContainables.Remove(ATemplate);
  Unlisted(ATemplate);
}

TFlowChartTemplate* TFlowChartTemplates::Add(std::string ADisplayName) {
  FItems.push_back(std::make_unique<TFlowChartTemplate>(FNextID++, std::move(ADisplayName)));
  return FItems.back().get();
}

TFlowChartTemplate* TFlowChartTemplates::GetTemplateByID(std::string_view AID) const {
  // Matches on the display name, not on the numeric ID that Add assigned.
  for (const auto& Item : FItems)
    if (Item->DisplayName() == AID) return Item.get();
  return nullptr;
}

TFlowChartTemplate* TFlowChartTemplates::GetTemplateByClass(const TClassInfo* AClass) const {
  // Returns the first template in creation order whose owner class matches, or null when none
  // does.
  for (const auto& Item : FItems)
    if (Item->OwnerClass() == AClass) return Item.get();
  return nullptr;
}

} // namespace Vorlane
