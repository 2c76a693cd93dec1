// Shared callbacks: what views hold for handlers, painters and builders.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvel_compositor {

template <class Sig>
class SharedCallback;

// A reference-counted callable, shared by a view and by every node mounted
// from it: copying one only adds a reference. The callable is invoked through
// a const reference, so it must be safe to call from any thread; the count is
// atomic. One allocation holds the count and the callable together. An empty
// callback stands for an absent slot.
template <class R, class... A>
class SharedCallback<R(A...)> {
 public:
  SharedCallback() = default;

  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, SharedCallback> &&
           std::is_invocable_r_v<R, const std::remove_cvref_t<F>&, A...>)
      SharedCallback(F&& f)  // NOLINT: a callable converts to a callback
      : impl_(std::make_shared<const Holder<std::remove_cvref_t<F>>>(std::forward<F>(f))) {}

  R operator()(A... a) const { return impl_->call(std::forward<A>(a)...); }

  explicit operator bool() const { return impl_ != nullptr; }
  void reset() { impl_.reset(); }
  // Holders of this callable (views, mounted nodes, registries); 0 when empty.
  long use_count() const { return impl_.use_count(); }
  // Whether both refer to the same callable.
  bool same(const SharedCallback& o) const { return impl_ == o.impl_; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... a) const = 0;
  };
  template <class F>
  struct Holder final : Base {
    template <class G>
    explicit Holder(G&& g) : f(std::forward<G>(g)) {}
    R call(A... a) const override { return f(std::forward<A>(a)...); }
    F f;
  };

  std::shared_ptr<const Base> impl_;
};

}  // namespace quorvel_compositor
