//@@ LayeredVertexShader
uniform vec4 _MVPMatrix[4];

in vec3 a_Position;

out vec4 v_WorldProjViewVertPos;

void main(){
  vec4 l_Position = vec4(a_Position, 1.0);
  v_WorldProjViewVertPos = vec4(dot(_MVPMatrix[0], l_Position), dot(_MVPMatrix[1], l_Position), dot(_MVPMatrix[2], l_Position), dot(_MVPMatrix[3], l_Position));
  gl_Position = v_WorldProjViewVertPos;
}
//@@ LayeredPixelShader
in vec4 v_WorldProjViewVertPos;

layout (location = 0) out vec4 o_Albedo;
layout (location = 1) out float o_Alpha;
layout (location = 2) out vec4 o_Position;
layout (location = 3) out vec3 o_Normals;
layout (location = 4) out vec3 o_Emissive;

void main(){
  o_Albedo = vec4(0.0, 0.0, 0.0, 0.0);
  o_Alpha = 0.0;
  o_Position = vec4(v_WorldProjViewVertPos.xyz, gl_FragCoord.z);
  o_Normals = vec3(0.0, 0.0, 0.0);
  o_Emissive = vec3(0.0, 0.0, 0.0);
}
