#version 450
// Two triangles over the destination rectangle (normalised device coordinates,
// x0 y0 of the top-left corner, x1 y1 of the bottom-right one); the texture
// coordinate passes through so the source's top-left texel lands top-left.
layout(set = 0, binding = 2, std140) uniform Uniforms { vec4 dst; } u;
layout(location = 0) out vec2 uv;
const vec2 CORNERS[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
void main() {
  uv = CORNERS[gl_VertexIndex];
  gl_Position = vec4(u.dst.x + (u.dst.z - u.dst.x) * uv.x, u.dst.y + (u.dst.w - u.dst.y) * uv.y, 0.0, 1.0);
}
