// An unbounded channel of empty messages: many senders, one receiver. It is
// disconnected for the receiver once every sender is gone and nothing is left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace druv_config::canal {

struct Estado {
  std::mutex m;
  std::condition_variable cv;
  std::size_t pendientes = 0;
  std::size_t emisores = 0;
  bool receptor = true;
};

class Emisor {
 public:
  explicit Emisor(std::shared_ptr<Estado> e);
  Emisor(const Emisor& o);
  Emisor(Emisor&& o) noexcept : e_(std::move(o.e_)) {}
  Emisor& operator=(const Emisor&) = delete;
  Emisor& operator=(Emisor&&) = delete;
  ~Emisor();

  // False when the receiver is gone.
  bool enviar() const;

 private:
  std::shared_ptr<Estado> e_;
};

enum class Recibido { Mensaje, Vencido, Desconectado };

class Receptor {
 public:
  explicit Receptor(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
  Receptor(Receptor&&) noexcept = default;
  Receptor& operator=(Receptor&&) = delete;
  ~Receptor();

  // Blocks for a message; Desconectado when none can come any more.
  Recibido recibir();
  Recibido recibir_por(std::chrono::steady_clock::duration espera);

 private:
  std::shared_ptr<Estado> e_;
};

std::pair<Emisor, Receptor> crear();

}  // namespace druv_config::canal
