// Preset files: a class-info dictionary stored as a property-list file, the
// way hosts keep a user's presets.
//
// Reading accepts XML and binary property lists; writing produces XML.
// Property-list kinds map one to one onto the CoreFoundation stand-ins:
// dict - CFDictionary (string keys), array - CFArray, string - CFString,
// integer - CFNumber (64-bit signed), real - CFNumber (double),
// data - CFData, true/false - kCFBooleanTrue/False, date - CFDate (an XML
// date holds whole seconds, so a written date is rounded down to one).
// Anything else (keyed-archive uids, for example) is reported as an error,
// never converted to something it is not.
#pragma once

#include <string>

#include "platform/core_foundation.h"

namespace quelo {

enum class PresetFileError {
  kNone,
  kMissing,           // no file at the path
  kUnreadable,        // the file exists but could not be read (or is too large)
  kNotAPropertyList,  // the bytes are neither an XML nor a binary property list
  kNotADictionary,    // a property list whose top level is not a dictionary
  kUnsupportedKind,   // a kind with no counterpart, or text that is not UTF-8
  kNotWritable,       // the file could not be written
};

struct PresetFileStatus {
  PresetFileError error = PresetFileError::kNone;
  std::string message;  // names the path and what went wrong; empty on success

  bool ok() const { return error == PresetFileError::kNone; }
};

// On success *outDictionary is a new dictionary that the caller owns and
// releases. On any failure *outDictionary is null and nothing was created,
// so a caller that applies only a successful read applies nothing.
PresetFileStatus ReadPresetFile(const std::string& path, CFDictionaryRef* outDictionary);

// The same from bytes already in memory; `origin` names them in messages.
PresetFileStatus ParsePresetBytes(const std::string& bytes, const std::string& origin,
                                  CFDictionaryRef* outDictionary);

// Writes `dictionary` (borrowed) as an XML property list, replacing the
// file. Fails with kUnsupportedKind, before touching the file, when the
// dictionary holds an object with no property-list kind or a non-string key.
PresetFileStatus WritePresetFile(const std::string& path, CFDictionaryRef dictionary);

}  // namespace quelo
