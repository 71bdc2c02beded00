/*
 * Builds and queries an octree over a mesh's triangles for ray casts and box overlap tests.
 * BuildBVHAccelerator computes the bounding box and puts every triangle index into one root.
 * SplitBVHNode then hands each index to every octant child whose box its prepared TSatTriangle
 * overlaps, emptying the parent. After that one TRayTriangle is prepared per triangle in
 * TBVHRayData, which TBVHNode::Raycast uses for leaf hits when its size matches the triangle
 * array. Without an accelerator, box queries fall back to a plain triangle scan and ray casts to a
 * cleared miss.
 */
#include "Vorlane.Utils.Geometry.BVH.h"

#include "Vorlane.Utils.Geometry.Kernels.h"
#include "Vorlane.Utils.Vectors.h"

#include <deque>
#include <limits>
#include <numeric>

namespace Vorlane {

using namespace GeometryDetail;

// The ray data of triangle i is Triangles[i].
struct TBVHRayData {
  std::vector<TRayTriangle> Triangles;
};

namespace {

// Counted down before each split, starting at 4 for the root. The root, its children and its
// grandchildren split, and the 512 nodes at the next level stay leaves.
constexpr int kDepth = 4;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Signs (x, y, z) of the eight octants, in child order.
constexpr int kOctants[8][3] = {{-1, +1, -1}, {+1, +1, -1}, {-1, +1, +1}, {+1, +1, +1},
                                {-1, -1, -1}, {+1, -1, -1}, {-1, -1, +1}, {+1, -1, +1}};

// What the split needs besides the tree: every triangle prepared for box tests, and
// one list reused to collect each child's triangles before they are copied to size.
struct TSplitWork {
  std::vector<TSatTriangle> Triangles;
  std::vector<std::int32_t> Found;
};

void SplitBVHNode(TBVHNode& ANode, TSplitWork& AWork, int ADepth) {
  if (--ADepth <= 0)
    return;
  // Children are made only once and only for a node that has triangles, so empty octants never get
  // subdivided.
  if (ANode.Children.empty() && ANode.NumTriangles > 0) {
    const TPoint3D c = ANode.Bounds.GetPosition();
    const TPoint3D h = Scale(ANode.Bounds.GetSize(), 0.5);
    ANode.Children.resize(8);
    for (int k = 0; k < 8; ++k) {
      // Each child spans from the centre to one corner offset by half the size. Octant 0 (-1, +1,
      // -1) covers x from cx-hx to cx, y from cy to cy+hy and z from cz-hz to cz.
      const TPoint3D Corner = Add(c, TPoint3D{kOctants[k][0] * h.X, kOctants[k][1] * h.Y, kOctants[k][2] * h.Z});
      ANode.Children[k].Bounds = TAABB{MinPoint3D(c, Corner), MaxPoint3D(c, Corner)};
    }
  }
  if (!ANode.Children.empty() && ANode.NumTriangles > 0) {
    for (TBVHNode& Child : ANode.Children) {
      const TSatBox Box = TSatBox::Create(Child.Bounds);
      AWork.Found.clear();
      // A triangle crossing an octant boundary overlaps several child boxes and is listed in each
      // of them.
      for (std::int32_t Index : ANode.Triangles)
        if (AWork.Triangles[size_t(Index)].Overlaps(Box))
          AWork.Found.push_back(Index);
      // Found is shared across the whole build, but every child is copied out before any recursion
      // starts, so reusing it here never overwrites a list still in use.
      Child.Triangles.assign(AWork.Found.begin(), AWork.Found.end());
      Child.NumTriangles = std::int32_t(Child.Triangles.size());
    }
    // A split node keeps no triangles, which matches Raycast ignoring the Triangles of nodes that
    // have children.
    ANode.NumTriangles = 0;
    ANode.Triangles = {};
  }
  for (TBVHNode& Child : ANode.Children)
    SplitBVHNode(Child, AWork, ADepth);
}

void ClearBVHNode(TBVHNode& ANode) {
  for (TBVHNode& Child : ANode.Children)
    ClearBVHNode(Child);
  ANode.Children = {};
  ANode.Triangles = {};
  ANode.NumTriangles = 0;
}

} // namespace

// ---- TBVHNode ----------------------------------------------------------------------

bool TBVHNode::Raycast(const TBVHGeometry& AGeometry, const TRaycastData& ARay, TRaycastResult& ARes) const {
  if (!Bounds.Raycast(ARay, ARes))
    return false;
  // Past the box test only triangle hits count, so Hit starts false.
  ARes.Hit = false;
  float Best = kInfinity;
  if (!Children.empty()) {
    bool Found = false;
    for (const TBVHNode& Child : Children) {
      // Each child writes into its own result, so a child that misses cannot overwrite the nearest
      // hit found so far.
      TRaycastResult Scratch;
      if (!Child.Raycast(AGeometry, ARay, Scratch))
        continue;
      Found = true;
      const float d = Distance(Scratch.Point, ARay.Start);
      if (d < Best) {
        ARes = Scratch;
        Best = d;
      }
    }
    // True when any child reported a hit; ARes then holds the hit nearest the ray start.
    return Found;
  }
  const TTriangle* All = AGeometry.Triangles.data();
  const TBVHRayData* Data = AGeometry.RayData.get();
  // The prepared ray data is used only when it has exactly one entry per triangle. Otherwise each
  // triangle is cast from scratch with CastTriangle.
  const TRayTriangle* Prepared =
      Data && Data->Triangles.size() == AGeometry.Triangles.size() ? Data->Triangles.data() : nullptr;
  TTriangleHit Hit;
  for (std::int32_t Index : Triangles) {
    if (Prepared ? !Prepared[Index].Cast(All[Index], ARay, Hit) : !CastTriangle(All[Index], ARay, Hit))
      continue;
    // The nearest hit is judged by distance to the ray start, not by Hit.T.
    const float d = Distance(Hit.Point, ARay.Start);
    if (d < Best) {
      ARes = TRaycastResult{Hit.T, Hit.Normal, true, Hit.Point};
      Best = d;
    }
  }
  return ARes.Hit;
}

bool TBVHNode::IntersectsWith(const TAABB& A) const { return AABBOverlap(Bounds, A); }

bool TBVHNode::IntersectsWith(const TAABB& A, const TBVHNode*& ANode) const {
  ANode = nullptr;
  if (!AABBOverlap(Bounds, A))
    return false;
  ANode = this;
  // Follows only the first child whose box overlaps, and still answers true with this node when no
  // child does.
  for (const TBVHNode& Child : Children) {
    const TBVHNode* Found = nullptr;
    if (Child.IntersectsWith(A, Found)) {
      ANode = Found;
      break;
    }
  }
  return true;
}

// ---- TBVHGeometry ------------------------------------------------------------------

TBVHGeometry::TBVHGeometry() = default;

TBVHGeometry::TBVHGeometry(TBVHGeometry&& AOther) noexcept
    : Accelerator(std::move(AOther.Accelerator)), NumTriangles(AOther.NumTriangles),
      Triangles(std::move(AOther.Triangles)), RayData(std::move(AOther.RayData)) {
  // The moved-from geometry then reports no triangles, matching its emptied vectors.
  AOther.NumTriangles = 0;
}

TBVHGeometry& TBVHGeometry::operator=(TBVHGeometry&& AOther) noexcept {
  if (this != &AOther) {
    Accelerator = std::move(AOther.Accelerator);
    NumTriangles = AOther.NumTriangles;
    Triangles = std::move(AOther.Triangles);
    RayData = std::move(AOther.RayData);
    AOther.NumTriangles = 0;
  }
  return *this;
}

TBVHGeometry::~TBVHGeometry() { FreeBVHAccelerator(Accelerator); }

// The argument is ignored.
TBVHGeometry TBVHGeometry::Create(int) { return TBVHGeometry{}; }

bool TBVHGeometry::Raycast(const TRaycastData& ARay, TRaycastResult& ARes) const {
  if (!Accelerator) {
    // Without an accelerator no triangle is tested at all, even when Triangles is filled.
    ARes = TRaycastResult{};
    return false;
  }
  return Accelerator->Raycast(*this, ARay, ARes);
}

bool TBVHGeometry::IntersectsWith(const TAABB& A) const {
  const TBVHNode* Node = nullptr;
  return IntersectsWith(A, Node);
}

bool TBVHGeometry::IntersectsWith(const TAABB& A, const TBVHNode*& ANode) const {
  ANode = nullptr;
  if (!Accelerator) {
    // Linear scan over every triangle; ANode stays null on this path.
    for (const TTriangle& T : Triangles)
      if (T.IntersectsWith(A))
        return true;
    return false;
  }
  // Breadth first, so that the shallowest node listing an overlapping triangle answers.
  std::deque<const TBVHNode*> Queue{Accelerator.get()};
  while (!Queue.empty()) {
    const TBVHNode* Node = Queue.front();
    Queue.pop_front();
    // A node's own triangles are tested before its children are queued. After a build only leaves
    // list any, and a triangle listed in several leaves may be tested more than once.
    for (std::int32_t Index : Node->Triangles)
      if (Triangles[Index].IntersectsWith(A)) {
        ANode = Node;
        return true;
      }
    // Children are queued in reverse order, child 7 first, and only those whose box overlaps A.
    for (auto It = Node->Children.rbegin(); It != Node->Children.rend(); ++It)
      if (AABBOverlap(It->Bounds, A))
        Queue.push_back(&*It);
  }
  return false;
}

void BuildBVHAccelerator(TBVHGeometry* AGeometry) {
  // A second call on a built geometry does nothing, so rebuilding needs the accelerator freed
  // first.
  if (!AGeometry || AGeometry->Accelerator || AGeometry->Triangles.empty())
    return;
  // The same choice per component as MinPoint3D and MaxPoint3D, inline.
  const auto Lower = [](float a, float b) { return b > a ? a : b; };
  const auto Upper = [](float a, float b) { return a > b ? a : b; };
  // Starts from the first corner rather than from infinities, so the box is exactly the extent of
  // all corners.
  TPoint3D Min = AGeometry->Triangles[0].A, Max = Min;
  for (const TTriangle& T : AGeometry->Triangles)
    for (const TPoint3D& P : {T.A, T.B, T.C}) {
      Min = TPoint3D{Lower(Min.X, P.X), Lower(Min.Y, P.Y), Lower(Min.Z, P.Z)};
      Max = TPoint3D{Upper(Max.X, P.X), Upper(Max.Y, P.Y), Upper(Max.Z, P.Z)};
    }
  auto Root = std::make_unique<TBVHNode>();
  Root->Bounds = TAABB{Min, Max};
  Root->NumTriangles = std::int32_t(AGeometry->Triangles.size());
  Root->Triangles.resize(AGeometry->Triangles.size());
  std::iota(Root->Triangles.begin(), Root->Triangles.end(), 0);
  // The root is attached before splitting, so the geometry owns the tree while SplitBVHNode fills
  // it in place.
  AGeometry->Accelerator = std::move(Root);
  TSplitWork Work;
  // Prepared in the same order as Triangles, so a node's index selects its own prepared triangle.
  Work.Triangles.reserve(AGeometry->Triangles.size());
  for (const TTriangle& T : AGeometry->Triangles)
    Work.Triangles.push_back(TSatTriangle::Create(T));
  Work.Found.reserve(AGeometry->Triangles.size());
  SplitBVHNode(*AGeometry->Accelerator, Work, kDepth);
  auto Data = std::make_unique<TBVHRayData>();
  Data->Triangles.reserve(AGeometry->Triangles.size());
  for (const TTriangle& T : AGeometry->Triangles)
    Data->Triangles.push_back(TRayTriangle::Create(T));
  AGeometry->RayData = std::move(Data);
}

void FreeBVHAccelerator(std::unique_ptr<TBVHNode>& ANode) {
  if (!ANode)
    return;
  ClearBVHNode(*ANode);
  // ClearBVHNode empties every level first, then the root itself is destroyed.
  ANode.reset();
}

} // namespace Vorlane
