// VQRegistrationInformation: the customer, player and subscriber data the application hands to
// the facade's registration.
//
// A value holder: the fields are public and plain; the operations only store. After the
// constructor: customerID and playerName the given texts, component absent (the core refuses a
// registration without one, so it stays absent until the application names it), subscriberID
// "NA", hashSubscriberID false, every other text "". Each setter with an optional argument leaves
// its field as it is when the argument is absent and replaces it when the argument is present,
// the empty text included.
//
// Every operation is virtual, so an application may refine one in a subclass.
// Threads: no lock and no shared state; an object is filled and read on one thread at a time.
// Failure: none; nothing throws.
#pragma once

#include <optional>
#include <string>

#include "VQExport.h"

namespace VQPathweaveFacade {

class VQ_EXPORT VQRegistrationInformation {
 public:
  // There is no constructor without arguments: a registration always names its customer and
  // player.
  VQRegistrationInformation(std::string customerID, std::string playerName);
  virtual ~VQRegistrationInformation() = default;

  VQRegistrationInformation(const VQRegistrationInformation&) = default;
  VQRegistrationInformation& operator=(const VQRegistrationInformation&) = default;
  VQRegistrationInformation(VQRegistrationInformation&&) = default;
  VQRegistrationInformation& operator=(VQRegistrationInformation&&) = default;

  virtual void setDomain(const std::optional<std::string>& value);
  // The three texts each when present; hashSubscriberID always takes the flag.
  virtual void setSubscriberInformation(const std::optional<std::string>& subscriberID,
                                        const std::optional<std::string>& subscriberType,
                                        const std::optional<std::string>& subscriberTag,
                                        bool hashSubscriberID);
  // The three texts each when present; hashSubscriberID is left as it is.
  virtual void setSubscriberInformation(const std::optional<std::string>& subscriberID,
                                        const std::optional<std::string>& subscriberType,
                                        const std::optional<std::string>& subscriberTag);
  virtual void setPlayerInformation(const std::optional<std::string>& brand,
                                    const std::optional<std::string>& model,
                                    const std::optional<std::string>& version);
  virtual void setComponentName(const std::optional<std::string>& value);
  virtual void setBasePlayerInformation(const std::optional<std::string>& basePlayerName,
                                        const std::optional<std::string>& basePlayerVersion);

  std::optional<std::string> customerID;
  std::optional<std::string> component;
  std::optional<std::string> playerName;
  std::string domainName;
  std::optional<std::string> subscriberID;
  std::optional<bool> hashSubscriberID;
  std::string subscriberType;
  std::string subscriberTag;
  std::string playerBrand;
  std::string playerModel;
  std::string playerVersion;
  std::string basePlayerName;
  std::string basePlayerVersion;

 private:
  // Shared by both subscriber setters, so refining one in a subclass leaves the other alone.
  void storeSubscriberTexts(const std::optional<std::string>& subscriberID,
                            const std::optional<std::string>& subscriberType,
                            const std::optional<std::string>& subscriberTag);
};

}  // namespace VQPathweaveFacade
