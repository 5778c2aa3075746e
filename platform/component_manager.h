// Component Manager stand-in: how a host finds a component's entry, opens
// instances of it and sends them requests, and how a component keeps its
// object in an instance.
//
// A request reaches the entry as (ComponentParameters*, storage): the block
// holds the selector and the request's arguments as pointer-sized words in
// call order (pointers as addresses, integers widened, floats as their
// 32-bit pattern); `storage` is what the component stored with
// SetComponentInstanceStorage (null on open).
//
// Host side, in the order a host uses it:
//   Component c = RegisterComponentEntry(description, "Name", Entry);
//   ComponentInstance ci;  OpenAComponent(c, &ci);   // entry gets selector -1
//   ... AudioUnit requests (platform/audio_unit_host.h) ...
//   CloseComponent(ci);                              // entry gets selector -2
//
// Threads: registration and lookup are meant for start-up (not guarded);
// requests on different instances are independent. None of these calls is
// real-time safe except CallComponentSelector itself, which only forwards.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "platform/audio_unit_status.h"
#include "platform/mac_types.h"

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;
typedef char** Handle;

struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
};

inline constexpr SInt16 kComponentOpenSelect = -1;
inline constexpr SInt16 kComponentCloseSelect = -2;
inline constexpr SInt16 kComponentCanDoSelect = -3;
inline constexpr SInt16 kComponentVersionSelect = -4;

inline constexpr int kComponentMaxArguments = 8;

struct ComponentParameters {
  SInt16 what;    // the selector
  UInt16 count;   // argument words in use
  uintptr_t params[kComponentMaxArguments];
};

typedef OSStatus (*ComponentRoutine)(ComponentParameters* params, void* storage);

// The word that carries one argument.
template <typename T>
uintptr_t ComponentArgumentWord(T value) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(value);
  } else {
    static_assert(std::is_integral_v<T>, "component arguments are pointers, integers or floats");
    return static_cast<uintptr_t>(static_cast<intptr_t>(value));
  }
}

// Argument `index` of the block read back as T. Missing arguments read as 0.
template <typename T>
T ComponentArgument(const ComponentParameters& params, int index) {
  const uintptr_t word = index < params.count ? params.params[index] : 0;
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(word);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<uint32_t>(word));
  } else {
    static_assert(std::is_integral_v<T>, "component arguments are pointers, integers or floats");
    return static_cast<T>(word);
  }
}

// --- Component side -------------------------------------------------------

// Keeps `storage` in the instance; later requests pass it to the entry.
void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);

// The registered description of a component, or of the component an
// instance belongs to. The name, info and icon handles are not provided by
// this stand-in and must be null. Result 0, or invalidComponentID for an
// unknown component or instance (nothing written then).
OSErr GetComponentInfo(Component component, ComponentDescription* description, Handle name,
                       Handle info, Handle icon);
OSErr GetComponentInfo(ComponentInstance instance, ComponentDescription* description, Handle name,
                       Handle info, Handle icon);

// --- Host side ------------------------------------------------------------

// Registers an entry under `description` and a display name (copied).
// Registering the same description and entry again returns the first
// registration. Null for a null entry or name.
Component RegisterComponentEntry(const ComponentDescription& description, const char* name,
                                 ComponentRoutine entry);
// Forgets a registration. Instances still open keep working until closed.
void UnregisterComponent(Component component);

// The next registered component after `previous` (null: the first) whose
// type, subtype and manufacturer match `looking`; a zero field of `looking`
// matches anything. Null when there is none.
Component FindNextComponent(Component previous, const ComponentDescription* looking);
// The display name given at registration; null for an unknown component.
const char* GetComponentDisplayName(Component component);
Component GetComponentOfInstance(ComponentInstance instance);

// Makes an instance and sends it the open request (selector -1, argument
// the instance). On success *instance holds it; on failure the instance is
// discarded, *instance is null and the entry's status is returned.
OSStatus OpenAComponent(Component component, ComponentInstance* instance);
// Sends the close request (selector -2, argument the instance) and discards
// the instance, whatever the entry answers; returns the entry's status.
OSStatus CloseComponent(ComponentInstance instance);

// Sends one request: the entry receives the block and the stored pointer.
// badComponentInstance for a null instance.
OSStatus CallComponent(ComponentInstance instance, ComponentParameters& params);

template <typename... Args>
OSStatus CallComponentSelector(ComponentInstance instance, SInt16 selector, Args... args) {
  static_assert(sizeof...(Args) <= kComponentMaxArguments);
  ComponentParameters params{selector, static_cast<UInt16>(sizeof...(Args)),
                             {ComponentArgumentWord(args)...}};
  return CallComponent(instance, params);
}

// The can-do request (selector -3): 1 when the component answers `selector`.
OSStatus CallComponentCanDo(ComponentInstance instance, SInt16 selector);
// The version request (selector -4).
OSStatus GetComponentVersion(ComponentInstance instance);
