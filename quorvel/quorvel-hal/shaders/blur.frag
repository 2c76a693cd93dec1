#version 450
// One direction of a separable Gaussian blur.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2, std140) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 pad;
} p;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  vec2 d = p.direction * p.pixel_size;
  int r = min(int(p.radius), 32);
  float two_s2 = 2.0 * p.sigma * p.sigma;
  // The centre weight is 1 outright: for a sigma so small that its square is
  // zero, exp(-0 / 0) would make the whole pixel NaN.
  vec4 sum = texture(sampler2D(source, smp), uv);
  float total = 1.0;
  for (int i = 1; i <= r; ++i) {
    float w = exp(-float(i * i) / two_s2);
    sum += w * (texture(sampler2D(source, smp), uv + d * float(i)) + texture(sampler2D(source, smp), uv - d * float(i)));
    total += 2.0 * w;
  }
  color = sum / total;
}
