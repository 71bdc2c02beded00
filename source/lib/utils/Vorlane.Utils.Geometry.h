#pragma once
// The collision-geometry module: rays, boxes and planes; lines and triangles with their
// separating-axis tests; and the bounding-volume hierarchy over triangle meshes.

#include "Vorlane.Utils.Geometry.BVH.h"
#include "Vorlane.Utils.Geometry.Boxes.h"
#include "Vorlane.Utils.Geometry.Triangles.h"
