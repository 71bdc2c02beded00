/*
 * Names the definition, vertex, bitmap cache and JSON types without defining them, so headers can
 * hold pointers and references without including one another.
 */
#pragma once
// Forward declarations of the definition classes.

namespace Vorlane {

class TCustomDef;
class TTransformDef;
class TMaterialDef;
class TTextureDef;
class TShaderDef;
class TMaterialRefDef;
class TLightDef;
class TCameraDef;
class TMetaDef;
class TModelMetaDef;
class TSegmentDef;
class TCustomMeshDef;
class TMeshDef;
class TVertexGroupDef;
class TModelDef;
class TVertexIndexMap;
struct TVertexData;
class TVorlaneBitmapCache;
class TVorlaneBitmapCacheEntry;

class TJSONObject;
class TJSONValue;

} // namespace Vorlane
