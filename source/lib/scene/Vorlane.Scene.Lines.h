#pragma once
// Line drawing of the scene's indicators: wire cubes (bounding boxes, joints) and
// single lines, in one colour, through the context's line batches.

#include "Vorlane.Platform.Context3D.h"

namespace Vorlane {

/// The twelve edges of the box of ASize around ACenter, under the context's current
/// matrix.
void DrawWireCube(TContext3D& AContext, const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity,
                  TAlphaColor AColor);
/// One line from AStart to AEnd, under the context's current matrix.
void DrawLine(TContext3D& AContext, const TPoint3D& AStart, const TPoint3D& AEnd, float AOpacity, TAlphaColor AColor);

} // namespace Vorlane
