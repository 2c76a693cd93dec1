/*
 * A payload-free counting channel. Senders and one receiver share a state that counts live senders
 * and pending signals and records whether the receiver lives. Each send adds one pending signal,
 * and each receive takes one or reports disconnection.
 */
#include "druv-config/canal.hpp"

namespace druv_config::canal {

Emisor::Emisor(std::shared_ptr<Estado> e) : e_(std::move(e)) {
  std::lock_guard lock(e_->m);
  ++e_->emisores;
}

Emisor::Emisor(const Emisor& o) : e_(o.e_) {
  if (!e_) return;
  std::lock_guard lock(e_->m);
  ++e_->emisores;
}

Emisor::~Emisor() {
  if (!e_) return;
  std::lock_guard lock(e_->m);
  // The last sender leaving wakes the receiver so it can report disconnection.
  if (--e_->emisores == 0) e_->cv.notify_all();
}

bool Emisor::enviar() const {
  if (!e_) return false;
  std::lock_guard lock(e_->m);
  if (!e_->receptor) return false;
  ++e_->pendientes;
  e_->cv.notify_all();
  return true;
}

Receptor::~Receptor() {
  if (!e_) return;
  std::lock_guard lock(e_->m);
  e_->receptor = false;
  e_->pendientes = 0;
}

Recibido Receptor::recibir() {
  std::unique_lock lock(e_->m);
  e_->cv.wait(lock, [&] { return e_->pendientes > 0 || e_->emisores == 0; });
  // Pending signals are still delivered after every sender is gone. Disconnection is reported only
  // once none remain.
  if (e_->pendientes > 0) {
    --e_->pendientes;
    return Recibido::Mensaje;
  }
  return Recibido::Desconectado;
}

Recibido Receptor::recibir_por(std::chrono::steady_clock::duration espera) {
  std::unique_lock lock(e_->m);
  const auto hasta = std::chrono::steady_clock::now() + espera;
  if (!e_->cv.wait_until(lock, hasta, [&] { return e_->pendientes > 0 || e_->emisores == 0; }))
    return Recibido::Vencido;
  if (e_->pendientes > 0) {
    --e_->pendientes;
    return Recibido::Mensaje;
  }
  return Recibido::Desconectado;
}

std::pair<Emisor, Receptor> crear() {
  auto e = std::make_shared<Estado>();
  return {Emisor(e), Receptor(e)};
}

}  // namespace druv_config::canal
