// A one-way, unbounded message queue between one sending thread and one
// receiving thread. Sending never waits; receiving never waits and tells a
// message, an empty queue and a closed one apart. The window takes in a few
// dozen messages a second, so one mutex over a deque is all it needs.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace zelt::ui {

struct ChannelEmpty {};
struct ChannelClosed {};

template <typename T>
using Received = std::variant<T, ChannelEmpty, ChannelClosed>;

namespace channel_detail {

// Shared by one Sender and one Receiver; each end marks itself gone in its
// destructor.
template <typename T>
class Queue {
 public:
  // False, with the message dropped, when the receiver is gone.
  bool push(T message) {
    const std::lock_guard lock(mutex_);
    if (!receiver_alive_) return false;
    messages_.push_back(std::move(message));
    return true;
  }

  // Messages sent before the sender went are still delivered; the queue
  // reads as closed only once they are all taken.
  Received<T> pop() {
    const std::lock_guard lock(mutex_);
    if (messages_.empty()) {
      if (sender_alive_) return ChannelEmpty{};
      return ChannelClosed{};
    }
    Received<T> message(std::move(messages_.front()));
    messages_.pop_front();
    return message;
  }

  void sender_gone() {
    const std::lock_guard lock(mutex_);
    sender_alive_ = false;
  }

  void receiver_gone() {
    const std::lock_guard lock(mutex_);
    receiver_alive_ = false;
  }

 private:
  std::mutex mutex_;
  std::deque<T> messages_;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::Queue<T>> queue) : queue_(std::move(queue)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      if (queue_) queue_->sender_gone();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~Sender() {
    if (queue_) queue_->sender_gone();
  }

  // False, with the message dropped, when the receiver is gone.
  bool send(T message) { return queue_->push(std::move(message)); }

 private:
  std::shared_ptr<channel_detail::Queue<T>> queue_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Queue<T>> queue) : queue_(std::move(queue)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      if (queue_) queue_->receiver_gone();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~Receiver() {
    if (queue_) queue_->receiver_gone();
  }

  Received<T> try_receive() { return queue_->pop(); }

 private:
  std::shared_ptr<channel_detail::Queue<T>> queue_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto queue = std::make_shared<channel_detail::Queue<T>>();
  return {Sender<T>(queue), Receiver<T>(std::move(queue))};
}

}  // namespace zelt::ui
