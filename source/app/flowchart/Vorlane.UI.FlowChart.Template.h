#pragma once
// Templates of the flow chart: a prototype pattern, the class of the objects it
// stands for, and which templates may be attached to or contained in its patterns.

#include "Vorlane.UI.FlowChart.Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TClassInfo;

/// One template. A template can be attachable or containable for another, never both.
class TFlowChartTemplate {
public:
  TFlowChartTemplate(int AID, std::string ADisplayName) : FID(AID), FDisplayName(std::move(ADisplayName)) {}
  TFlowChartTemplate(const TFlowChartTemplate&) = delete;
  TFlowChartTemplate& operator=(const TFlowChartTemplate&) = delete;

  /// The number the collection gave the template: 0 for its first, then 1, 2, ...
  int ID() const noexcept { return FID; }
  /// The identifier the template was added with.
  const std::string& DisplayName() const noexcept { return FDisplayName; }

  const TClassInfo* OwnerClass() const noexcept { return FOwnerClass; }
  void SetOwnerClass(const TClassInfo* AValue) noexcept { FOwnerClass = AValue; }
  /// The prototype; not owned.
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void SetPattern(TFlowChartPattern* AValue) noexcept { FPattern = AValue; }

  const std::vector<TFlowChartTemplate*>& Attachables() const noexcept { return FAttachables; }
  const std::vector<TFlowChartTemplate*>& Containables() const noexcept { return FContainables; }

  bool IsAttachable(const TFlowChartTemplate* ATemplate) const { return ATemplate && IsInAttachables(ATemplate); }
  bool IsContainable(const TFlowChartTemplate* ATemplate) const { return ATemplate && IsInContainables(ATemplate); }
  bool IsInAttachables(const TFlowChartTemplate* ATemplate) const;
  bool IsInContainables(const TFlowChartTemplate* ATemplate) const;
  /// Raises EFlowChartException when ATemplate is already attachable or containable.
  void AddAttachable(TFlowChartTemplate* ATemplate);
  void AddContainable(TFlowChartTemplate* ATemplate);
  void RemoveAttachable(TFlowChartTemplate* ATemplate);
  void RemoveContainable(TFlowChartTemplate* ATemplate);

private:
  int FID;
  std::string FDisplayName;
  const TClassInfo* FOwnerClass = nullptr;
  TFlowChartPattern* FPattern = nullptr;
  std::vector<TFlowChartTemplate*> FAttachables;
  std::vector<TFlowChartTemplate*> FContainables;
};

/// The templates of one canvas, in the order they were added.
class TFlowChartTemplates {
public:
  TFlowChartTemplates() = default;
  TFlowChartTemplates(const TFlowChartTemplates&) = delete;
  TFlowChartTemplates& operator=(const TFlowChartTemplates&) = delete;

  TFlowChartTemplate* Add(std::string ADisplayName);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TFlowChartTemplate* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }

  /// The first template whose identifier equals AID exactly, or null.
  TFlowChartTemplate* GetTemplateByID(std::string_view AID) const;
  /// The first template for exactly AClass (subclasses do not match), or null.
  TFlowChartTemplate* GetTemplateByClass(const TClassInfo* AClass) const;

private:
  std::vector<std::unique_ptr<TFlowChartTemplate>> FItems;
  int FNextID = 0;
};

} // namespace Vorlane
