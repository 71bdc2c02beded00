#pragma once
// A fixed-depth octree (root, 8, 64, 512 nodes) of axis-aligned boxes over a triangle
// mesh, for nearest-hit ray casts and box queries. Built once, then only read.

#include "Vorlane.Utils.Geometry.Triangles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlane {

class TVertexBuffer;
class TIndexBuffer;
class TMeshData;
struct TBVHGeometry;
struct TBVHRayData;

/// A node of the hierarchy: a split node has 8 children and no triangles, a leaf lists the
/// indices of every triangle that touches its box (a triangle may sit in several leaves).
/// The indices refer to the triangle array of the geometry that owns the tree; the
/// nodes do not keep it, so a moved geometry or a copied tree never points at a stale one.
struct TBVHNode {
  TAABB Bounds;
  /// Empty or exactly 8 children; children without triangles stay as empty leaves.
  std::vector<TBVHNode> Children;
  std::int32_t NumTriangles = 0;
  std::vector<std::int32_t> Triangles;

  /// The nearest front-face hit in this subtree of AGeometry's tree, measured from the
  /// ray start. On a miss ARes holds what the box test left: the box miss, or the box
  /// entry with Hit false.
  bool Raycast(const TBVHGeometry& AGeometry, const TRaycastData& ARay, TRaycastResult& ARes) const;
  /// The node's box overlaps A (touching counts).
  bool IntersectsWith(const TAABB& A) const;
  /// Box-only descent: the deepest first-found node whose box overlaps A.
  bool IntersectsWith(const TAABB& A, const TBVHNode*& ANode) const;
};
using PBVHNode = TBVHNode*;

/// The triangles of a mesh and, once built, their hierarchy. Movable, not copyable.
struct TBVHGeometry {
  std::unique_ptr<TBVHNode> Accelerator;
  std::int32_t NumTriangles = 0;
  /// Must not change while the accelerator exists.
  std::vector<TTriangle> Triangles;
  /// Per-triangle numbers the ray casts reuse, made with the accelerator (internal).
  std::unique_ptr<TBVHRayData> RayData;

  TBVHGeometry();
  TBVHGeometry(const TBVHGeometry&) = delete;
  TBVHGeometry& operator=(const TBVHGeometry&) = delete;
  TBVHGeometry(TBVHGeometry&& AOther) noexcept;
  TBVHGeometry& operator=(TBVHGeometry&& AOther) noexcept;
  ~TBVHGeometry();

  /// No triangles, no accelerator.
  static TBVHGeometry Create(int ADummy);
  /// One triangle per index triple, corners in reverse order (index 3i+2, 3i+1, 3i) and
  /// transformed by ALocal, so the stored front face is the source's back face. Without
  /// buffers, or with 2 indices or fewer, the geometry is empty. An index outside the
  /// vertex buffer raises EArgumentOutOfRangeException.
  static TBVHGeometry Create(const TVertexBuffer* AVertexSource, const TIndexBuffer* AIndexSource,
                             const TMatrix3D& ALocal);

  /// Three vertices per triangle (A, B, C) and one index per vertex.
  std::unique_ptr<TMeshData> ToMeshData() const;
  /// The nearest hit through the accelerator; false with a cleared ARes without one.
  bool Raycast(const TRaycastData& ARay, TRaycastResult& ARes) const;
  /// Some triangle overlaps A.
  bool IntersectsWith(const TAABB& A) const;
  /// As IntersectsWith, with the node that listed the first overlapping triangle (null
  /// when found without an accelerator).
  bool IntersectsWith(const TAABB& A, const TBVHNode*& ANode) const;
};
using PBVHGeometry = TBVHGeometry*;

/// Builds the hierarchy when the geometry has triangles and no accelerator yet.
void BuildBVHAccelerator(TBVHGeometry* AGeometry);
/// Releases a whole tree and empties the pointer.
void FreeBVHAccelerator(std::unique_ptr<TBVHNode>& ANode);

} // namespace Vorlane
