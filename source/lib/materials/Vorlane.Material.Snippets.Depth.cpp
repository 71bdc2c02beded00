/*
 * Holds the GLSL texts of the depth passes as constant strings and hands them out by snippet
 * identifier through DepthPassSnippetText. Every vertex text reads a_Position and transforms it by
 * _ModelViewProjMatrix. The fragment texts write location 0, a float for the depth variants and a
 * vec2 for the variance map. A fragment text that reads v_Position has to be joined with one of
 * the two vertex texts that write it.
 */
#include "Vorlane.Material.Snippets.Depth.h"

namespace Vorlane {

namespace {

// Each line is spelled with its own "\r\n" so the CR LF line ends survive any
// checkout or editor setting.

constexpr std::string_view kCustomDepthVertex =
    "in vec3 a_Position;\r\n"
    "\r\n"
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "}\r\n";

// v_Position is the view-space position (view times model), so kCustomDepthZFragment, fed from
// this program, stores view-space z, which is linear in eye distance.
constexpr std::string_view kCustomDepthMVZVertex =
    "in vec3 a_Position;\r\n"
    "\r\n"
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "uniform mat4 _ModelMatrix;\r\n"
    "uniform mat4 _ViewMatrix;\r\n"
    "\r\n"
    "out vec4 v_Position;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  v_Position = (_ViewMatrix * _ModelMatrix) * vec4(a_Position, 1.0);\r\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "}\r\n";

// Also the vertex program of the variance shadow map.
constexpr std::string_view kCustomDepthMVPZVertex =
    "in vec3 a_Position;\r\n"
    "\r\n"
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "\r\n"
    "out vec4 v_Position;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  v_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "  gl_Position = v_Position;\r\n"
    "}\r\n";

// Stores window-space depth from gl_FragCoord.z, the value the depth test uses, rather than a
// distance.
constexpr std::string_view kCustomDepthFragment =
    "layout (location = 0) out float o_FragColor;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = gl_FragCoord.z;\r\n"
    "}\r\n";

constexpr std::string_view kCustomDepthZFragment =
    "in vec4 v_Position;\r\n"
    "\r\n"
    "layout (location = 0) out float o_FragColor;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = v_Position.z;\r\n"
    "}\r\n";

// Maps clip z/w from -1..1 to 0..1 and stores depth and depth squared, the latter raised by a
// quarter of the squared screen-space slopes. Example: z/w = -0.2 gives depth 0.4 and a second
// moment of 0.16 where both slopes are zero.
constexpr std::string_view kVSMStoreDepthFragment =
    "in vec4 v_Position;\r\n"
    "\r\n"
    "layout (location = 0) out vec2 o_FragColor;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  float l_Depth = v_Position.z / v_Position.w;\r\n"
    "  l_Depth = l_Depth * 0.5 + 0.5;\r\n"
    "  float l_Moment1 = l_Depth;\r\n"
    "  float l_Moment2 = l_Depth * l_Depth;\r\n"
    "  float l_Dx = dFdx(l_Depth);\r\n"
    "  float l_Dy = dFdy(l_Depth);\r\n"
    "  l_Moment2 += 0.25 * (l_Dx * l_Dx + l_Dy * l_Dy);\r\n"
    "  o_FragColor = vec2(l_Moment1, l_Moment2);\r\n"
    "}\r\n";

} // namespace

// Returns views of static literals, valid for the whole run; identifiers outside the depth group
// fall to the empty view.
std::string_view DepthPassSnippetText(TGLSLSnippet ASnippet) {
  switch (ASnippet) {
    case TGLSLSnippet::PassCustomDepthVertex: return kCustomDepthVertex;
    case TGLSLSnippet::PassCustomDepthMVZVertex: return kCustomDepthMVZVertex;
    case TGLSLSnippet::PassCustomDepthMVPZVertex: return kCustomDepthMVPZVertex;
    case TGLSLSnippet::PassCustomDepthFragment: return kCustomDepthFragment;
    case TGLSLSnippet::PassCustomDepthZFragment: return kCustomDepthZFragment;
    case TGLSLSnippet::PassVSMStoreDepthFragment: return kVSMStoreDepthFragment;
    default: return {};
  }
}

} // namespace Vorlane
