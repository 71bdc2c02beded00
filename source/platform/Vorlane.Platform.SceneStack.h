#pragma once
// Reading the stack of open scenes (innermost last) from the side of one context:
// a context whose scene ends, fails to begin or goes while other scenes are open
// hands GL to the scene that draws after it, which the stack says at that moment.

namespace Vorlane {

class TContext3D;

/// The scene begun last of the open scenes of contexts other than AContext: the one
/// that draws. A context begun again inside a scene nested in its own only counts
/// that begin, so its scene is where its first begin put it. Null when none is open.
TContext3D* InnermostOpenSceneBut(const TContext3D* AContext) noexcept;

/// The first context other than AContext whose scene was begun while AContext's
/// outermost scene was open and is still open: the scene that draws inside it. A
/// context whose scene AContext's was begun in, begun again since, is not one.
/// Null when AContext has no open scene or none was begun inside it.
TContext3D* SceneOpenInside(const TContext3D* AContext) noexcept;

} // namespace Vorlane
