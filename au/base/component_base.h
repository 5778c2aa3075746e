// The part of every unit that the Component Manager sees: the instance it
// belongs to, the hooks around construction and destruction, and the
// version request.
#pragma once

#include "platform/component_manager.h"

namespace quelo {

class ComponentBase {
 public:
  explicit ComponentBase(ComponentInstance instance);
  virtual ~ComponentBase();
  ComponentBase(const ComponentBase&) = delete;
  ComponentBase& operator=(const ComponentBase&) = delete;

  // Runs after construction, before the entry stores the unit.
  virtual void PostConstructor() {}
  // Runs on close, before the unit is deleted.
  virtual void PreDestructor() {}
  virtual OSStatus Version() { return 0; }

  ComponentInstance GetComponentInstance() const { return componentInstance; }
  // The registered type, subtype and manufacturer of this instance's
  // component: GetComponentInfo's status, widened.
  OSStatus GetComponentDescription(ComponentDescription& description) const;

 private:
  ComponentInstance componentInstance;
};

}  // namespace quelo
