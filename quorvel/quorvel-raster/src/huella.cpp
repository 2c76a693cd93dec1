#include "quorvel-raster/huella.hpp"

#include <cstring>

namespace huella {

namespace {

template <class T>
void hash_words(Hasher& h, const std::vector<T>& v) {
  for (T x : v) h.write(static_cast<uint64_t>(x));
}

}  // namespace

std::optional<uint64_t> huella_escena(const vec::Encoding& enc) {
  Hasher h;
  h.write(enc.path_tags.size());
  hash_words(h, enc.path_tags);
  h.write(enc.path_data.size());
  hash_words(h, enc.path_data);
  h.write(enc.draw_tags.size());
  hash_words(h, enc.draw_tags);
  h.write(enc.draw_data.size());
  hash_words(h, enc.draw_data);
  h.write(enc.transforms.size());
  for (const vec::Transform& t : enc.transforms) hash_transform(h, t);
  h.write(enc.styles.size());
  for (const vec::Style& s : enc.styles) {
    h.write(s.flags_and_miter);
    h.write(s.line_width);
  }
  hash_resources(h, enc.resources);
  h.write(enc.n_paths);
  h.write(enc.n_path_segments);
  h.write(enc.n_clips);
  h.write(enc.n_open_clips);
  h.write(enc.flags);
  return h.finish();
}

std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(const vec::Encoding& enc) {
  std::vector<std::pair<std::string_view, uint64_t>> out;
  out.reserve(6);
  {
    Hasher h;
    hash_words(h, enc.path_tags);
    out.emplace_back("path_tags", h.finish());
  }
  {
    Hasher h;
    hash_words(h, enc.path_data);
    out.emplace_back("path_data", h.finish());
  }
  {
    Hasher h;
    hash_words(h, enc.draw_tags);
    out.emplace_back("draw_tags", h.finish());
  }
  {
    Hasher h;
    hash_words(h, enc.draw_data);
    out.emplace_back("draw_data", h.finish());
  }
  {
    Hasher h;
    for (const vec::Transform& t : enc.transforms) hash_transform(h, t);
    out.emplace_back("transforms", h.finish());
  }
  {
    Hasher h;
    hash_resources(h, enc.resources);
    out.emplace_back("resources", h.finish());
  }
  return out;
}

std::vector<float> coords_de_paths(const vec::Encoding& enc) {
  std::vector<float> out(enc.path_data.size());
  if (!out.empty()) std::memcpy(out.data(), enc.path_data.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace huella
