// Owning handles for the C objects of the shaping engine and the font
// configuration: each releases its object the one way the library wants.
#pragma once

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>
#include <unistd.h>

#include <memory>

namespace quorvel_text::detail {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};

template <class T, auto Release>
using Holder = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectHolder = Holder<T, g_object_unref>;

using FontDescriptionHolder = Holder<PangoFontDescription, pango_font_description_free>;
using AttrListHolder = Holder<PangoAttrList, pango_attr_list_unref>;
using LayoutIterHolder = Holder<PangoLayoutIter, pango_layout_iter_free>;
using FontMetricsHolder = Holder<PangoFontMetrics, pango_font_metrics_unref>;

using FcFontSetHolder = Holder<FcFontSet, FcFontSetDestroy>;
using FcPatternHolder = Holder<FcPattern, FcPatternDestroy>;
using FcObjectSetHolder = Holder<FcObjectSet, FcObjectSetDestroy>;
using FcLangSetHolder = Holder<FcLangSet, FcLangSetDestroy>;

// A file descriptor closed on destruction unless released.
class FdHolder {
 public:
  FdHolder() = default;
  explicit FdHolder(int fd) : fd_(fd) {}
  ~FdHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdHolder(FdHolder&& o) noexcept : fd_(o.release()) {}
  FdHolder& operator=(FdHolder&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace quorvel_text::detail
