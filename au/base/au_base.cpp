/*
 * Holds a unit's scopes and elements, takes it through initialise, cleanup and reset, and keeps
 * its parameters, present preset, property listeners and render notifications. Elements come from
 * CreateElements, which runs after construction because it calls a virtual factory; code that
 * looks up an element depends on it having run. The initialised flag ties the lifecycle together:
 * render buffers are allocated before it is set and freed when it is cleared. Changes to the two
 * callback lists are made inside a ListGuard, since a render may be using them.
 */
#include "au/base/au_base.h"

#include <algorithm>
#include <limits>

#include "au/base/au_status.h"
#include "platform/cf/cf_string.h"

namespace quelo {

// Only the counts are stored here: one global element, the requested inputs and outputs, and none
// in the last two scopes. Building elements now would reach AUBase::CreateElement even where a
// derived unit overrides it. NaN marks "no render yet", as it compares unequal to every time
// stamp.
AUBase::AUBase(ComponentInstance instance, UInt32 inputCount, UInt32 outputCount)
    : ComponentBase(instance),
      initialElementCounts{1, inputCount, outputCount, 0, 0},
      lastRenderSampleTime(std::numeric_limits<Float64>::quiet_NaN()) {
  SetPresentPreset(-1, CFSTR("Untitled"));
}

AUBase::~AUBase() {
  // Passing null drops the reference that SetPresentPreset took on the current name.
  SetPresentPreset(-1, nullptr);
}

void AUBase::CreateElements() {
  if (elementsCreated) return;
  for (UInt32 scope = 0; scope < kAudioUnitScopeCount; ++scope) {
    scopes[scope].Initialize(*this, scope, initialElementCounts[scope]);
  }
  // Set last, so that an exception while a scope is being filled leaves the unit marked as having
  // no elements.
  elementsCreated = true;
}

// Cleanup is virtual, so it has to run while the derived unit still exists; from ~AUBase the call
// would no longer reach an override.
void AUBase::PreDestructor() { DoCleanup(); }

// Input and output elements must derive from AUIOElement, because the buffer and stream format
// code casts to it without a check. An override has to keep to that.
std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement) {
  switch (scope) {
    case kAudioUnitScope_Input:
      return std::make_unique<AUInputElement>(*this);
    case kAudioUnitScope_Output:
      return std::make_unique<AUOutputElement>(*this);
    default:
      return std::make_unique<AUElement>(*this);
  }
}

// --- Lifecycle ---------------------------------------------------------------

OSStatus AUBase::DoInitialize() {
  if (initialized) return noErr;
  const OSStatus status = Initialize();
  if (status != noErr) return status;
  try {
    AllocateRenderBuffers();
  } catch (...) {
    // A unit without its render buffers must not count as initialised, or
    // its next render would use buffers that do not exist.
    Cleanup();
    DeallocateRenderBuffers();
    throw;
  }
  // The flag goes up only once both the unit's Initialize and the buffer allocation have
  // succeeded, so a failed attempt can be repeated.
  initialized = true;
  return noErr;
}

OSStatus AUBase::DoCleanup() {
  if (initialized) Cleanup();
  // Runs even for a unit that was not initialised, whereas Cleanup is called only to match a
  // successful Initialize.
  DeallocateRenderBuffers();
  initialized = false;
  return noErr;
}

// Buffers are sized by maxFramesPerSlice, which the property setter refuses to change while
// initialised, so the two stay in step.
void AUBase::AllocateRenderBuffers() {
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    const AUScope& list = GetScope(scope);
    for (UInt32 i = 0; i < list.GetNumberOfElements(); ++i) {
      static_cast<AUIOElement*>(list.GetElement(i))->AllocateBuffers(maxFramesPerSlice);
    }
  }
}

void AUBase::DeallocateRenderBuffers() {
  if (!elementsCreated) return;
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    const AUScope& list = GetScope(scope);
    for (UInt32 i = 0; i < list.GetNumberOfElements(); ++i) {
      static_cast<AUIOElement*>(list.GetElement(i))->DeallocateBuffers();
    }
  }
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element) {
  lastRenderSampleTime = std::numeric_limits<Float64>::quiet_NaN();
  return Reset(scope, element);
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) {
  return kAudioUnitErr_InvalidProperty;
}

// --- Scopes and elements -----------------------------------------------------

AUScope& AUBase::GetScope(AudioUnitScope scope) {
  // The check comes before the index. Scopes are unsigned, so one comparison covers the whole
  // range: 4 is the last valid scope and 5 raises.
  if (scope >= kAudioUnitScopeCount) ThrowStatus(kAudioUnitErr_InvalidScope);
  return scopes[scope];
}

const AUScope& AUBase::GetScope(AudioUnitScope scope) const {
  if (scope >= kAudioUnitScopeCount) ThrowStatus(kAudioUnitErr_InvalidScope);
  return scopes[scope];
}

AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) const {
  return scope < kAudioUnitScopeCount ? scopes[scope].GetElement(element) : nullptr;
}

AUElement* AUBase::SafeGetElement(AudioUnitScope scope, AudioUnitElement element) {
  return GetScope(scope).SafeGetElement(element);
}

// False both for an element that does not exist and for one that is not active, so callers may
// pass any number.
bool AUBase::HasInput(AudioUnitElement element) const {
  auto* input = static_cast<AUInputElement*>(GetElement(kAudioUnitScope_Input, element));
  return input && input->IsActive();
}

AUInputElement* AUBase::GetInput(AudioUnitElement element) {
  return static_cast<AUInputElement*>(SafeGetElement(kAudioUnitScope_Input, element));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement element) {
  return static_cast<AUOutputElement*>(SafeGetElement(kAudioUnitScope_Output, element));
}

Float64 AUBase::GetSampleRate() { return GetOutput(0)->GetStreamFormat().mSampleRate; }

void AUBase::SetPresentPreset(SInt32 number, CFStringRef name) {
  // Retain comes before release: if the new name is the string already held, releasing first could
  // destroy it.
  if (name) CFRetain(name);
  if (presentPreset.presetName) CFRelease(presentPreset.presetName);
  presentPreset = AUPreset{number, name};
}

// --- Parameters ----------------------------------------------------------------

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue& outValue) {
  outValue = SafeGetElement(scope, element)->GetParameter(id);
  return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue value, UInt32) {
  // The frame offset is ignored, so the value applies at once; changes timed within a slice go
  // through ScheduleParameters.
  SafeGetElement(scope, element)->SetParameter(id, value);
  return noErr;
}

OSStatus AUBase::ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
  if (count > 0 && !events) return kAudio_ParamError;
  // The whole batch is checked before anything is added. With three events and a bad parameter in
  // the third, the first two are not scheduled either.
  for (UInt32 i = 0; i < count; ++i) {
    const AudioUnitParameterEvent& event = events[i];
    if (event.scope >= kAudioUnitScopeCount) return kAudioUnitErr_InvalidScope;
    const AUElement* element = GetElement(event.scope, event.element);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (!element->HasParameter(event.parameter)) return kAudioUnitErr_InvalidParameter;
  }
  scheduledEvents.Add(events, count);
  return noErr;
}

void AUBase::ApplyParameterEvent(const AudioUnitParameterEvent& event,
                                 AudioUnitParameterValue value) {
  // An event whose element cannot be found is dropped silently, as there is no status to return
  // here.
  if (AUElement* element = GetElement(event.scope, event.element)) {
    element->SetParameter(event.parameter, value);
  }
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
  return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) { return kAudioUnitErr_InvalidProperty; }

// A count of 0 makes the property layer answer that this property does not exist.
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo** outInfo) {
  if (outInfo) *outInfo = nullptr;
  return 0;
}

// --- Listeners -------------------------------------------------------------------

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* userData) {
  if (!proc) return kAudio_ParamError;
  listenersGuard.HoldForChange();
  try {
    propertyListeners.push_back(PropertyListener{id, proc, userData});
  } catch (...) {
    // push_back may throw when the list grows; the guard must still be released, or it would stay
    // held for good.
    ReleaseListeners();
    throw;
  }
  ReleaseListeners();
  return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id,
                                        AudioUnitPropertyListenerProc proc, void* userData,
                                        bool matchUserData) {
  listenersGuard.HoldForChange();
  // Removes every matching entry, duplicates included. Finding none still counts as success.
  std::erase_if(propertyListeners, [&](const PropertyListener& listener) {
    return listener.id == id && listener.proc == proc &&
           (!matchUserData || listener.userData == userData);
  });
  ReleaseListeners();
  return noErr;
}

void AUBase::ReleaseListeners() {
  // True means a render failed while the list was held and left its notification to this thread.
  if (listenersGuard.ReleaseAfterChange()) {
    PropertyChanged(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0);
  }
}

// The size is read again on each pass, so a listener added during the notification is reached in
// the same round if its id matches.
void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element) {
  // By index and by copy: a listener may add or remove listeners while it
  // is notified (never on the render thread), which moves the list.
  for (size_t i = 0; i < propertyListeners.size(); ++i) {
    const PropertyListener listener = propertyListeners[i];
    if (listener.id == id) {
      listener.proc(listener.userData, GetComponentInstance(), id, scope, element);
    }
  }
}

OSStatus AUBase::AddRenderNotification(AURenderCallback proc, void* userData) {
  if (!proc) return kAudio_ParamError;
  renderNotificationsGuard.HoldForChange();
  try {
    renderNotifications.push_back(RenderNotification{proc, userData});
  } catch (...) {
    renderNotificationsGuard.ReleaseAfterChange();
    throw;
  }
  // Unlike the listener list, nothing is delivered late here: a slice that went without its
  // notifications is not made up for.
  renderNotificationsGuard.ReleaseAfterChange();
  return noErr;
}

OSStatus AUBase::RemoveRenderNotification(AURenderCallback proc, void* userData) {
  renderNotificationsGuard.HoldForChange();
  // Both the procedure and the user data must match, so one procedure registered for two clients
  // can be removed for one of them.
  std::erase_if(renderNotifications, [&](const RenderNotification& notification) {
    return notification.proc == proc && notification.userData == userData;
  });
  renderNotificationsGuard.ReleaseAfterChange();
  return noErr;
}

}  // namespace quelo
