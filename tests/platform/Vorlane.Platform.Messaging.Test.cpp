/*
 * Checks that TMessageManager calls only the listeners subscribed to a message's class, in the
 * order they subscribed. It also checks that Unsubscribe takes the id returned by
 * SubscribeToMessage and ignores an unknown one, and that a listener removed by another listener
 * during delivery is not called in that same send.
 */
#include "Vorlane.Platform.Messaging.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlane;

TEST(TMessageManager, DeliversByClassInSubscriptionOrder) {
  TMessageManager Manager;
  std::string Calls;
  const int A = Manager.SubscribeToMessage<TContextResetMessage>([&](TObject*, const TMessageBase&) { Calls += "a"; });
  const int B = Manager.SubscribeToMessage<TContextResetMessage>([&](TObject*, const TMessageBase&) { Calls += "b"; });
  Manager.SubscribeToMessage<TScaleChangedMessage>([&](TObject*, const TMessageBase&) { Calls += "s"; });
  Manager.SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(Calls, "ab");
  Manager.Unsubscribe<TContextResetMessage>(A);
  Manager.Unsubscribe<TContextResetMessage>(12345); // unknown: nothing happens
  Manager.SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(Calls, "abb");
  Manager.Unsubscribe<TContextResetMessage>(B);
}

TEST(TMessageManager, ListenerMayUnsubscribeOthersDuringDelivery) {
  TMessageManager Manager;
  std::string Calls;
  int Second = 0;
  Manager.SubscribeToMessage<TContextResetMessage>([&](TObject*, const TMessageBase&) {
    Calls += "1";
    Manager.Unsubscribe<TContextResetMessage>(Second);
  });
  // The first listener captures Second by reference, so when the message is sent it holds this
  // listener's id rather than the 0 it started with.
  Second = Manager.SubscribeToMessage<TContextResetMessage>([&](TObject*, const TMessageBase&) { Calls += "2"; });
  Manager.SendMessage(nullptr, TContextResetMessage());
  // Only "1" appears: the removal made inside the first listener already holds for the rest of
  // this send.
  EXPECT_EQ(Calls, "1");
}
