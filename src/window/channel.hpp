// A one-way, unbounded message queue between one sending thread and one
// receiving thread. Sending never waits; receiving never waits and tells a
// message, an empty queue and a closed one apart. Built on a linked list of
// nodes handed over with release/acquire ordering, so neither side locks.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace zelt::ui {

namespace channel_detail {

template <typename T>
struct Node {
  std::atomic<Node*> next{nullptr};
  std::optional<T> value;
};

// The queue always holds one consumed node at its head; the receiver owns
// `head`, the sender owns `tail`.
template <typename T>
struct Queue {
  Node<T>* head = new Node<T>;
  Node<T>* tail = head;
  std::atomic<bool> sender_alive{true};
  std::atomic<bool> receiver_alive{true};

  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue() {
    while (head != nullptr) delete std::exchange(head, head->next.load());
  }

  void push(T value) {
    auto* node = new Node<T>;
    node->value.emplace(std::move(value));
    tail->next.store(node, std::memory_order_release);
    tail = node;
  }

  std::optional<T> pop() {
    Node<T>* next = head->next.load(std::memory_order_acquire);
    if (next == nullptr) return std::nullopt;
    std::optional<T> value = std::move(next->value);
    next->value.reset();
    delete std::exchange(head, next);
    return value;
  }
};

}  // namespace channel_detail

struct ChannelEmpty {};
struct ChannelClosed {};

template <typename T>
using Received = std::variant<T, ChannelEmpty, ChannelClosed>;

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::Queue<T>> queue) : queue_(std::move(queue)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  ~Sender() {
    if (queue_) queue_->sender_alive.store(false, std::memory_order_release);
  }

  // False, with the message dropped, when the receiver is gone.
  bool send(T message) {
    if (!queue_->receiver_alive.load(std::memory_order_acquire)) return false;
    queue_->push(std::move(message));
    return true;
  }

 private:
  std::shared_ptr<channel_detail::Queue<T>> queue_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Queue<T>> queue) : queue_(std::move(queue)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (queue_) queue_->receiver_alive.store(false, std::memory_order_release);
  }

  Received<T> try_receive() {
    if (std::optional<T> message = queue_->pop()) return std::move(*message);
    if (queue_->sender_alive.load(std::memory_order_acquire)) return ChannelEmpty{};
    // The sender may have pushed its last message just before it went.
    if (std::optional<T> message = queue_->pop()) return std::move(*message);
    return ChannelClosed{};
  }

 private:
  std::shared_ptr<channel_detail::Queue<T>> queue_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto queue = std::make_shared<channel_detail::Queue<T>>();
  return {Sender<T>(queue), Receiver<T>(std::move(queue))};
}

}  // namespace zelt::ui
