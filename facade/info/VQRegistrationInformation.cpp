/*
 * Stores registration data through setters that all pass their optional texts to one helper, which
 * writes a field only when a value is present. An application can therefore call the setters in
 * any order and repeat them with partial data without losing what it stored earlier.
 */
#include "info/VQRegistrationInformation.h"

#include <utility>

namespace VQPathweaveFacade {
namespace {

// The subscriber id of a registration that names no subscriber.
constexpr char kNoSubscriberID[] = "NA";

// A template because the targets are both plain strings and optional strings; assigning to an
// absent optional makes it present. No absent argument can empty a field again: that takes a
// direct write to the public field.
template <typename Field>
void replaceWhenPresent(Field& field, const std::optional<std::string>& value) {
  if (value) field = *value;
}

}  // namespace

// Inside the parentheses the names mean the parameters, which are moved from, so a constructor
// body would have to read the members through this.
VQRegistrationInformation::VQRegistrationInformation(std::string customerID, std::string playerName)
    : customerID(std::move(customerID)),
      playerName(std::move(playerName)),
      subscriberID(std::string(kNoSubscriberID)),
      hashSubscriberID(false) {}

void VQRegistrationInformation::setDomain(const std::optional<std::string>& value) {
  replaceWhenPresent(domainName, value);
}

void VQRegistrationInformation::setSubscriberInformation(
    const std::optional<std::string>& subscriberID, const std::optional<std::string>& subscriberType,
    const std::optional<std::string>& subscriberTag, bool hashSubscriberID) {
  storeSubscriberTexts(subscriberID, subscriberType, subscriberTag);
  // Not optional, so it is overwritten even when all three texts are absent; this-> is needed
  // because the parameter hides the field.
  this->hashSubscriberID = hashSubscriberID;
}

void VQRegistrationInformation::setSubscriberInformation(
    const std::optional<std::string>& subscriberID, const std::optional<std::string>& subscriberType,
    const std::optional<std::string>& subscriberTag) {
  storeSubscriberTexts(subscriberID, subscriberType, subscriberTag);
}

// Each parameter hides the field of the same name, so without this-> a call would name the const
// parameter as its own target.
void VQRegistrationInformation::storeSubscriberTexts(
    const std::optional<std::string>& subscriberID, const std::optional<std::string>& subscriberType,
    const std::optional<std::string>& subscriberTag) {
  replaceWhenPresent(this->subscriberID, subscriberID);
  replaceWhenPresent(this->subscriberType, subscriberType);
  replaceWhenPresent(this->subscriberTag, subscriberTag);
}

void VQRegistrationInformation::setPlayerInformation(const std::optional<std::string>& brand,
                                                     const std::optional<std::string>& model,
                                                     const std::optional<std::string>& version) {
  replaceWhenPresent(playerBrand, brand);
  replaceWhenPresent(playerModel, model);
  replaceWhenPresent(playerVersion, version);
}

void VQRegistrationInformation::setComponentName(const std::optional<std::string>& value) {
  replaceWhenPresent(component, value);
}

void VQRegistrationInformation::setBasePlayerInformation(
    const std::optional<std::string>& basePlayerName,
    const std::optional<std::string>& basePlayerVersion) {
  replaceWhenPresent(this->basePlayerName, basePlayerName);
  replaceWhenPresent(this->basePlayerVersion, basePlayerVersion);
}

}  // namespace VQPathweaveFacade
