/*
 * Saves an effect's state as a preset: the path checks come before anything is created, and the
 * commit last, after the write has succeeded.
 */
#include "cli/preset_output.h"

#include <unistd.h>

#include "cli/files/safe_output.h"
#include "cli/files/sound_file.h"
#include "state/preset_file.h"

namespace quelo::cli {

void SavePreset(const EffectHost& effect, const std::string& path, bool overwrite,
                const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) CheckOutputPath(input, path, overwrite);
  CheckMayCreate(path, overwrite);
  PendingOutput pending(path, overwrite);
  // The preset writer takes a path, so the descriptor is closed unused.
  close(pending.ReleaseDescriptor());
  CFDictionaryRef state = effect.CopyState();
  const PresetFileStatus written = WritePresetFile(pending.TemporaryPath(), state);
  // Released before the status check, so that the throw cannot leak it.
  CFRelease(state);
  if (!written.ok()) throw FileError(path + ": " + written.message);
  pending.Commit();
}

}  // namespace quelo::cli
