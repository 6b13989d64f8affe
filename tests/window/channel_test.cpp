/*
 * Checks what each end of a channel learns about the other: try_receive answers with a message,
 * ChannelEmpty or ChannelClosed, and send tells whether a receiver is still there. An end goes
 * away by being moved into something shorter-lived or by being assigned over.
 */
#include "channel.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zelt::ui {
namespace {

TEST(Channel, DeliversInOrderThenTellsEmptyFromClosed) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(receiver.try_receive()));
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(sender.send(2));
  EXPECT_EQ(std::get<int>(receiver.try_receive()), 1);
  EXPECT_EQ(std::get<int>(receiver.try_receive()), 2);
  EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(receiver.try_receive()));
}

TEST(Channel, MessagesSentBeforeTheSenderWentAreStillReceived) {
  auto [sender, receiver] = make_channel<std::string>();
  {
    // The bound `sender` would live until the test ends, so the move lets the brace below close
    // the channel while the message is still queued.
    Sender<std::string> last = std::move(sender);
    last.send("last words");
  }
  EXPECT_EQ(std::get<std::string>(receiver.try_receive()), "last words");
  EXPECT_TRUE(std::holds_alternative<ChannelClosed>(receiver.try_receive()));
}

TEST(Channel, SendingFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<int>();
  { Receiver<int> gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

TEST(Channel, AnEndAssignedOverIsGone) {
  auto [old_sender, old_receiver] = make_channel<int>();
  auto [new_sender, new_receiver] = make_channel<int>();
  // This drops the first channel's receiver and makes old_receiver read the second channel.
  old_receiver = std::move(new_receiver);
  EXPECT_FALSE(old_sender.send(1));
  EXPECT_TRUE(new_sender.send(2));
  EXPECT_EQ(std::get<int>(old_receiver.try_receive()), 2);

  auto [third_sender, third_receiver] = make_channel<int>();
  third_sender.send(3);
  // The third channel loses its sender with 3 still queued, so 3 arrives before closed is
  // reported.
  third_sender = std::move(new_sender);
  EXPECT_EQ(std::get<int>(third_receiver.try_receive()), 3);
  EXPECT_TRUE(std::holds_alternative<ChannelClosed>(third_receiver.try_receive()));
}

TEST(Channel, CarriesEveryMessageAcrossThreads) {
  auto [sender, receiver] = make_channel<int>();
  constexpr int count = 20000;
  // The thread owns the sender, so its end closes the channel, and that is what stops the loop
  // below. An empty answer just asks again.
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < count; ++i) s.send(i);
  });
  int expected = 0;
  while (true) {
    Received<int> received = receiver.try_receive();
    if (std::holds_alternative<ChannelClosed>(received)) break;
    if (const int* value = std::get_if<int>(&received)) {
      ASSERT_EQ(*value, expected++);
    }
  }
  producer.join();
  EXPECT_EQ(expected, count);
}

}  // namespace
}  // namespace zelt::ui
