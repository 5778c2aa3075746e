// Stand-ins for the application and workspace services a unit uses to
// open a web page in the user's browser, spelled after the platform's
// messages: NSApplicationLoad(); [[NSAutoreleasePool alloc] init];
// [NSURL URLWithString:]; [[NSWorkspace sharedWorkspace] openURL:];
// [pool release].
//
// On this platform the workspace hands an http or https address to the
// desktop's opener (xdg-open), started without a shell and without waiting,
// and only when a desktop session is present (DISPLAY or WAYLAND_DISPLAY).
// Tests replace the opener with SetWorkspaceUrlOpener.
//
// Threads: pools are per thread; the opener is meant to be set at start-up.
// None of these calls is real-time safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Prepares the application environment for a host that is not an
// application of its own. Always true here; a second call does nothing.
bool NSApplicationLoad();

class NSObject {
 public:
  virtual ~NSObject() = default;
};

// Autoreleased objects live until the innermost pool of their thread is
// released. An object autoreleased with no pool lives until its thread
// ends.
class NSAutoreleasePool {
 public:
  static NSAutoreleasePool* alloc();
  // Makes this the innermost pool of the calling thread.
  NSAutoreleasePool* init();
  // Frees the pool's objects and the pool itself.
  void release();

  static void AddObject(std::unique_ptr<NSObject> object);
  // Pools open on the calling thread, and objects held by all of them.
  static int Depth();
  static int PendingObjects();

 private:
  NSAutoreleasePool() = default;
  std::vector<std::unique_ptr<NSObject>> objects;
};

class NSURL : public NSObject {
 public:
  // An autoreleased URL, or null when `text` is null, empty, or holds
  // characters no URL holds (controls, spaces, non-ASCII) or no scheme.
  static NSURL* URLWithString(const char* text);
  const std::string& absoluteString() const { return text; }
  // The scheme in lower case ("https").
  std::string scheme() const;

 private:
  explicit NSURL(std::string address) : text(std::move(address)) {}
  std::string text;
};

class NSWorkspace {
 public:
  static NSWorkspace* sharedWorkspace();
  // Opens an http or https URL with the opener; false for a null URL, any
  // other scheme, or an opener that could not start.
  bool openURL(const NSURL* url);
};

// Opens `address` (an http or https URL); true when the opening started.
typedef bool (*WorkspaceUrlOpener)(const char* address);
// Installs `opener` (null: the desktop opener) and returns the previous one.
WorkspaceUrlOpener SetWorkspaceUrlOpener(WorkspaceUrlOpener opener);
// The desktop opener: xdg-open from PATH, in its own process that this one
// neither waits for nor leaves as a zombie. False without a desktop session
// or when xdg-open cannot be found or started.
bool OpenWithDesktopOpener(const char* address);
