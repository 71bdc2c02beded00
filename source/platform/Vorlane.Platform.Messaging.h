#pragma once
// Process-wide publish/subscribe of messages between loosely coupled objects.

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace Vorlane {

class TObject;

/// Base of every message.
class TMessageBase {
public:
  virtual ~TMessageBase() = default;
};

/// The rendering context lost its GPU objects; holders of handles must recreate them.
class TContextResetMessage : public TMessageBase {};

/// The device pixel ratio of a view changed.
class TScaleChangedMessage : public TMessageBase {};

/// Delivers messages to the listeners subscribed to their class. Main thread only.
class TMessageManager {
public:
  using TListener = std::function<void(TObject* ASender, const TMessageBase& AMessage)>;

  static TMessageManager& DefaultManager();

  /// Subscribes AListener to messages of class T; returns the subscription id.
  template <class T>
  int SubscribeToMessage(TListener AListener) {
    return Subscribe(typeid(T), std::move(AListener));
  }

  /// Ends a subscription; an unknown id does nothing.
  template <class T>
  void Unsubscribe(int AId) {
    Unsubscribe(typeid(T), AId);
  }

  /// Delivers AMessage to the listeners of its exact class, in subscription order.
  /// A listener may unsubscribe itself or others while the message is delivered;
  /// a listener removed that way is not called.
  template <class T>
  void SendMessage(TObject* ASender, const T& AMessage) {
    Deliver(typeid(T), ASender, AMessage);
  }

  /// The ids of the current subscriptions, in subscription order.
  std::vector<int> SubscriptionIds() const;

  int Subscribe(std::type_index AType, TListener AListener);
  void Unsubscribe(std::type_index AType, int AId);
  void Deliver(std::type_index AType, TObject* ASender, const TMessageBase& AMessage);

private:
  struct TSubscription {
    std::type_index Type;
    int Id;
    std::shared_ptr<TListener> Listener;
  };
  std::vector<TSubscription> FSubscriptions;
  int FLastId = 0;
};

} // namespace Vorlane
