/*
 * Keeps a process-wide list of registered components and passes requests to the entry of an opened
 * instance. A Component is the address of its list record; OpenAComponent copies that record into
 * a new instance and sends the open request, later requests go through CallComponent with the
 * instance's storage pointer, and CloseComponent sends a last one before deleting the instance.
 * Component handles are looked up in the list before they are read, while instance handles are
 * only tested for null, so an instance must not be used once closed.
 */
#include "platform/component_manager.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

struct ComponentRecord {
  ComponentDescription description;
  std::string name;
  ComponentRoutine entry;
};

struct ComponentInstanceRecord {
  // Kept by value so that an instance outlives its component's registration.
  ComponentRecord component;
  // Only an identity for GetComponentOfInstance: the component may have been unregistered since,
  // so nothing here reads through it.
  Component registration;
  void* storage = nullptr;
};

namespace {

// Records are held by pointer because their addresses serve as handles and must not move when the
// vector grows.
std::vector<std::unique_ptr<ComponentRecord>>& Registry() {
  static std::vector<std::unique_ptr<ComponentRecord>> registry;
  return registry;
}

bool Matches(const ComponentDescription& have, const ComponentDescription& looking) {
  auto field = [](OSType value, OSType wanted) { return wanted == 0 || value == wanted; };
  return field(have.componentType, looking.componentType) &&
         field(have.componentSubType, looking.componentSubType) &&
         field(have.componentManufacturer, looking.componentManufacturer);
}

// The flags take no part in the comparison.
bool SameDescription(const ComponentDescription& a, const ComponentDescription& b) {
  return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
         a.componentManufacturer == b.componentManufacturer;
}

const ComponentRecord* Registered(Component component) {
  for (const auto& record : Registry()) {
    if (record.get() == component) return record.get();
  }
  return nullptr;
}

}  // namespace

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
  if (instance) instance->storage = storage;
}

void* GetComponentInstanceStorage(ComponentInstance instance) {
  return instance ? instance->storage : nullptr;
}

OSErr GetComponentInfo(Component component, ComponentDescription* description, Handle, Handle,
                       Handle) {
  const ComponentRecord* record = Registered(component);
  if (!record) return invalidComponentID;
  if (description) *description = record->description;
  return noErr;
}

OSErr GetComponentInfo(ComponentInstance instance, ComponentDescription* description, Handle,
                       Handle, Handle) {
  if (!instance) return invalidComponentID;
  if (description) *description = instance->component.description;
  return noErr;
}

Component RegisterComponentEntry(const ComponentDescription& description, const char* name,
                                 ComponentRoutine entry) {
  if (!entry || !name) return nullptr;
  for (const auto& record : Registry()) {
    // A repeated registration under another name returns the first record with its first name.
    if (record->entry == entry && SameDescription(record->description, description)) {
      return record.get();
    }
  }
  Registry().push_back(std::make_unique<ComponentRecord>(ComponentRecord{description, name, entry}));
  return Registry().back().get();
}

void UnregisterComponent(Component component) {
  auto& registry = Registry();
  std::erase_if(registry, [component](const auto& record) { return record.get() == component; });
}

Component FindNextComponent(Component previous, const ComponentDescription* looking) {
  const ComponentDescription any{};
  const ComponentDescription& wanted = looking ? *looking : any;
  bool passedPrevious = previous == nullptr;
  for (const auto& record : Registry()) {
    // Skips up to and including previous. If previous is no longer registered it is never met, and
    // the search ends with null instead of starting over.
    if (!passedPrevious) {
      passedPrevious = record.get() == previous;
      continue;
    }
    if (Matches(record->description, wanted)) return record.get();
  }
  return nullptr;
}

const char* GetComponentDisplayName(Component component) {
  const ComponentRecord* record = Registered(component);
  return record ? record->name.c_str() : nullptr;
}

Component GetComponentOfInstance(ComponentInstance instance) {
  return instance ? instance->registration : nullptr;
}

OSStatus OpenAComponent(Component component, ComponentInstance* instance) {
  if (!instance) return kAudio_ParamError;
  *instance = nullptr;
  const ComponentRecord* record = Registered(component);
  if (!record) return invalidComponentID;
  std::unique_ptr<ComponentInstanceRecord> opened;
  try {
    opened = std::make_unique<ComponentInstanceRecord>(
        ComponentInstanceRecord{*record, component, nullptr});
  } catch (const std::bad_alloc&) {
    return kAudio_MemFullError;
  }
  // storage is still null during this call; the entry can set it through the instance it receives
  // as argument.
  const OSStatus status =
      CallComponentSelector(opened.get(), kComponentOpenSelect, opened.get());
  // On refusal the unique_ptr deletes the instance without a close request, so the entry itself
  // must release whatever it made while opening.
  if (status != noErr) return status;
  *instance = opened.release();
  return noErr;
}

OSStatus CloseComponent(ComponentInstance instance) {
  if (!instance) return badComponentInstance;
  const OSStatus status = CallComponentSelector(instance, kComponentCloseSelect, instance);
  // storage is not freed here: the entry has to dispose of its object while answering the close
  // request.
  delete instance;
  return status;
}

OSStatus CallComponent(ComponentInstance instance, ComponentParameters& params) {
  if (!instance) return badComponentInstance;
  // The storage pointer is read anew for each request, so a change made by the entry applies from
  // the next request on.
  return instance->component.entry(&params, instance->storage);
}

OSStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector) {
  return CallComponentSelector(instance, kComponentCanDoSelect, selector);
}

OSStatus GetComponentVersion(ComponentInstance instance) {
  return CallComponentSelector(instance, kComponentVersionSelect);
}
