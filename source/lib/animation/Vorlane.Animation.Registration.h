#pragma once
// Streaming registration of the run-time animation classes: joints, armatures, the
// keyed and skeleton animations, clips and the animation manager become creatable by
// class name when a component tree is read back.

namespace Vorlane {

void RegisterAnimationClasses();
void UnRegisterAnimationClasses();

} // namespace Vorlane
