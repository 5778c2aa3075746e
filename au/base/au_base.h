// The Audio Unit base services every unit of this project is built on:
// scopes and elements with their parameters, stream formats, the property
// answers shared by all units, listeners, initialise and uninitialise, and
// the checks and notifications around a render.
//
// Failures: operations returning OSStatus report through the result; the
// others raise an OSStatus (au/base/au_status.h) that the component entry
// returns to the host.
//
// Threads: the host serialises open, initialise, uninitialise, close and
// reset with render, and property calls with each other. Property calls
// may run while a render does: parameter values (see au/base/au_element.h),
// bypass, in place and the last render error are atomics; property
// listeners and render notifications may be added and removed during a
// render (below). Two property calls change what a render reads and must
// not overlap one: a new input connection (properties 1 and 23), and a
// class-info restore whose element names grow a scope. Nothing a render
// does ever waits for another thread. Real-time safe: DoRender and the parameter
// get/set of existing ids, with the listeners and render notifications the
// host installed being real-time safe themselves.
//
// Property listeners and the render: a failed render notifies the
// listeners of the last render error (22) on the render thread. Adding or
// removing a listener holds their ListGuard for the moment of the change; a
// render that fails meanwhile does not wait for it but leaves the
// notification to the change, which delivers it on its own thread when
// done. A listener may
// add and remove listeners while notified, except on the render thread.
//
// Render notifications: a render holds their ListGuard from before the
// pre-render call to after the post-render call. Adding or removing one
// waits for it; a render that finds a change under way goes without
// notifications for that slice rather than wait, so each slice has both
// calls or neither.
#pragma once

#include <atomic>
#include <vector>

#include "au/base/au_element.h"
#include "au/base/au_input_element.h"
#include "au/base/list_guard.h"
#include "au/base/au_output_element.h"
#include "au/base/au_scope.h"
#include "au/base/component_base.h"
#include "au/base/parameter_event_schedule.h"
#include "platform/cf/cf_array.h"
#include "platform/cf/cf_property_list.h"

namespace quelo {

class AUBase : public ComponentBase, public AUElementCreator {
 public:
  static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;

  AUBase(ComponentInstance instance, UInt32 inputCount, UInt32 outputCount);
  ~AUBase() override;

  // Makes the elements of every scope; a repeated call does nothing.
  void CreateElements();
  void PostConstructor() override { CreateElements(); }
  // An initialised unit is cleaned up first.
  void PreDestructor() override;

  // --- Host requests (called by the component dispatch) -------------------

  // Initialise: Initialize(), then on success mark initialised and size the
  // render buffers. Already initialised: 0 and nothing else.
  OSStatus DoInitialize();
  // Uninitialise: Cleanup() if initialised; always 0.
  OSStatus DoCleanup();
  bool IsInitialized() const { return initialized; }

  // Property size query, get and set. Get writes the whole value into
  // `outData` (room for the size the query gave). A successful set other
  // than class info (0) notifies listeners of that id, scope and element.
  OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, UInt32& outDataSize,
                                   Boolean& outWritable);
  OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, void* outData);
  OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, const void* data, UInt32 dataSize);
  // Set with no data: removes the property's value (element names only).
  OSStatus DispatchRemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element);
  // After a get of `dataSize` bytes of which the caller receives only
  // `deliveredSize`: releases the references in the value that the caller
  // cannot receive whole (class info, element name, present preset name).
  void ReleaseUndeliveredReferences(AudioUnitPropertyID id, void* data, UInt32 dataSize,
                                    UInt32 deliveredSize);

  // Scheduled parameter events for the next render (selector 17). Every
  // event must name an existing element and parameter: else -10866,
  // -10877 or -10878, and nothing is scheduled.
  OSStatus ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);

  // Render one slice into `ioData` (buffers with null data are pointed at
  // the unit's output), with every check, the render notifications, the
  // scheduled events and denormals flushed to zero. Noexcept: a raised
  // failure becomes the status; a failure is kept as the last render error
  // (property 22) if none is kept yet, with one notification.
  OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) noexcept;

  // Reset request: forgets the time of the last render, then Reset().
  OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);

  OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                               void* userData);
  // Removes the listeners of `id` with `proc` (and, if matchUserData, with
  // `userData`).
  OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                  void* userData, bool matchUserData);
  OSStatus AddRenderNotification(AURenderCallback proc, void* userData);
  OSStatus RemoveRenderNotification(AURenderCallback proc, void* userData);

  // Host parameter calls: the element's value, raising -10866 (scope),
  // -10877 (element) or -10878 (parameter).
  virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                AudioUnitElement element, AudioUnitParameterValue& outValue);
  virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                AudioUnitElement element, AudioUnitParameterValue value,
                                UInt32 bufferOffsetInFrames);

  // --- Services for units and the saved state ------------------------------

  // Raises -10866 for a scope above 4.
  AUScope& GetScope(AudioUnitScope scope);
  const AUScope& GetScope(AudioUnitScope scope) const;
  // Null for a missing scope or element.
  AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element) const;
  // Raises -10866 or -10877.
  AUElement* SafeGetElement(AudioUnitScope scope, AudioUnitElement element);
  // Global element 0 (raises -10877 before CreateElements).
  AUElement* Globals() { return SafeGetElement(kAudioUnitScope_Global, 0); }
  bool HasInput(AudioUnitElement element) const;
  // Raise -10877 when the element does not exist.
  AUInputElement* GetInput(AudioUnitElement element);
  AUOutputElement* GetOutput(AudioUnitElement element);

  // The sample rate of output element 0; raises -10877 without it.
  Float64 GetSampleRate();
  UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice; }

  // The present preset: number and name (lent; the unit retains it).
  const AUPreset& PresentPreset() const { return presentPreset; }
  // Releases the old name and retains the new one (null allowed).
  void SetPresentPreset(SInt32 number, CFStringRef name);

  // Notifies every listener of `id`: user data, instance, id, scope, element.
  void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

  // The class-info dictionary (property 0): a new dictionary for the
  // caller, and a restore from one (the caller keeps ownership).
  virtual OSStatus SaveState(CFPropertyListRef* outData);
  virtual OSStatus RestoreState(CFPropertyListRef plist);

  // --- Hooks for units (defaults in parentheses) ---------------------------

  std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope,
                                           AudioUnitElement element) override;
  virtual OSStatus Initialize() { return noErr; }
  virtual void Cleanup() {}
  virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);
  // Renders output element 0 for one slice (-10879 unless a unit renders).
  virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                          UInt32 frames);

  // Properties the base services do not answer reach these (-10879).
  virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, UInt32& outDataSize,
                                   Boolean& outWritable);
  virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, void* outData);
  virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, const void* data, UInt32 dataSize);
  virtual OSStatus RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element);

  virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                    AudioUnitParameterInfo& outInfo);
  // A list of value names for a parameter (-10879). With a null out
  // reference only tells whether there is one.
  virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                            CFArrayRef* outStrings);
  // Factory presets (-10879); with a null out reference only tells whether
  // there are any.
  virtual OSStatus GetPresets(CFArrayRef* outData) const;
  // Makes factory preset `preset.presetNumber` current (-10879).
  virtual OSStatus NewFactoryPresetSet(const AUPreset& preset);

  virtual Float64 GetLatency() { return 0.0; }
  virtual Float64 GetTailTime() { return 0.0; }
  virtual bool SupportsTail() { return false; }
  // Channel configurations published through property 13 (none).
  virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
  // Editor views through property 18 (none).
  virtual UInt32 GetNumCustomUIComponents() { return 0; }
  virtual void GetUIComponentDescs(ComponentDescription* /*outDescriptions*/) {}

  // Stream formats may change only while uninitialised.
  virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);
  // Takes a validated format for an input or output element.
  virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                      const AudioStreamBasicDescription& previous,
                                      const AudioStreamBasicDescription& format);

 protected:
  // The time stamp of the last render, forgotten by a reset (NaN: none).
  Float64 LastRenderSampleTime() const { return lastRenderSampleTime; }
  // The events scheduled for the slice being rendered; Render applies them
  // with ApplyParameterEvent (real-time safe: the parameters exist).
  const ParameterEventSchedule& ScheduledEvents() const { return scheduledEvents; }
  void ApplyParameterEvent(const AudioUnitParameterEvent& event, AudioUnitParameterValue value);

 private:
  struct PropertyListener {
    AudioUnitPropertyID id;
    AudioUnitPropertyListenerProc proc;
    void* userData;
  };
  struct RenderNotification {
    AURenderCallback proc;
    void* userData;
  };

  OSStatus CheckRenderRequest(UInt32 outputBus, UInt32 frames, const AudioBufferList& ioData);
  OSStatus RenderChecked(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList& ioData);
  void NotifyRender(AudioUnitRenderActionFlags flags, const AudioTimeStamp& timeStamp,
                    UInt32 outputBus, UInt32 frames, AudioBufferList& ioData);
  void NoteRenderError(OSStatus status);
  // After a change of the listener list: delivers a render error that a
  // render deferred meanwhile.
  void ReleaseListeners();
  void AllocateRenderBuffers();
  void DeallocateRenderBuffers();

  // Property answers of the base services: one description per property
  // (au_base_properties.cpp), null for ids the unit answers.
  enum class PropertyScope;
  struct PropertyDescription;
  static const PropertyDescription* FindProperty(AudioUnitPropertyID id);
  // Properties 2 and 8: one field or the whole format, then
  // SetStreamFormatProperty.
  OSStatus SetFormatField(AudioUnitScope scope, AudioUnitElement element, const void* data,
                          UInt32 dataSize, bool sampleRateOnly);
  OSStatus SetStreamFormatProperty(AudioUnitScope scope, AudioUnitElement element,
                                   const AudioStreamBasicDescription& format);
  OSStatus SetConnectionProperty(AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 dataSize, bool isCallback);
  OSStatus SetPresentPresetProperty(const void* data, UInt32 dataSize, AudioUnitScope scope);
  OSStatus SetElementNameProperty(AudioUnitScope scope, AudioUnitElement element,
                                  const void* data, UInt32 dataSize);
  OSStatus GetFastDispatch(AudioUnitElement selector, void* outData);

  AUScope scopes[kAudioUnitScopeCount];
  UInt32 initialElementCounts[kAudioUnitScopeCount];
  bool elementsCreated = false;
  bool initialized = false;
  UInt32 maxFramesPerSlice = kDefaultMaxFramesPerSlice;
  Float64 lastRenderSampleTime;
  std::atomic<OSStatus> lastRenderError{noErr};
  AUPreset presentPreset{-1, nullptr};
  std::vector<PropertyListener> propertyListeners;
  ListGuard listenersGuard;  // the render thread holds it only to notify of an error
  std::vector<RenderNotification> renderNotifications;
  ListGuard renderNotificationsGuard;  // held by a render for one slice
  bool notifyThisSlice = false;  // the render thread's own
  ParameterEventSchedule scheduledEvents;
};

}  // namespace quelo
