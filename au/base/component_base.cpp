/*
 * Holds the instance a unit belongs to and asks the Component Manager for that instance's
 * registered description.
 */
#include "au/base/component_base.h"

namespace quelo {

ComponentBase::ComponentBase(ComponentInstance instance) : componentInstance(instance) {}

ComponentBase::~ComponentBase() = default;

OSStatus ComponentBase::GetComponentDescription(ComponentDescription& description) const {
  return GetComponentInfo(componentInstance, &description, nullptr, nullptr, nullptr);
}

}  // namespace quelo
