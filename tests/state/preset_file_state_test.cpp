// Presets through preset files: what one instance stores, another loads.
#include <gtest/gtest.h>

#include "state/preset_file.h"
#include "tests/state/preset_test_files.h"
#include "tests/state/state_host.h"
#include "tests/state/state_test_units.h"

namespace quelo::test {
namespace {

// What a host does when the user loads a preset file: the unit is asked
// only when the file reads as a dictionary.
struct LoadResult {
  PresetFileStatus file;
  // Stays noErr when the file could not be read, so it means something only after file.ok() has
  // been checked.
  OSStatus unit = noErr;
  bool ok() const { return file.ok() && unit == noErr; }
};

// Reads the file, then hands the dictionary to the unit through the class-info property. A read
// failure returns early and leaves the unit untouched.
LoadResult LoadPreset(AudioUnit unit, const std::string& path) {
  LoadResult result;
  CFDictionaryRef dictionary = nullptr;
  result.file = ReadPresetFile(path, &dictionary);
  if (!result.file.ok()) return result;
  // A successful read passes ownership to the caller. The owner releases the dictionary on return,
  // after the unit has taken what it needs.
  cf::Owned<CFDictionaryRef> owner(dictionary);
  // The property takes the address of a reference, with the size of that reference, not the
  // dictionary pointer itself.
  CFPropertyListRef state = dictionary;
  result.unit = AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                     &state, sizeof(state));
  return result;
}

PresetFileStatus SavePreset(StateHost& host, const std::string& path) {
  cf::Owned<CFDictionaryRef> state = host.Save();
  return WritePresetFile(path, state.get());
}

class PresetFileStateTest : public QueloStateTest {
 protected:
  TemporaryFolder folder;
};

TEST_F(PresetFileStateTest, XmlAndBinaryPresetFilesRestoreTheSameState) {
  host->SetIntensity(0.3125f);
  ASSERT_EQ(host->SetPresentPreset(-4, CFSTR("Organ Loft")), noErr);
  const std::string xmlPath = folder.PathOf("organ.aupreset");
  ASSERT_TRUE(SavePreset(*host, xmlPath).ok());
  // Converted from the bytes of the XML file just written, so both files carry the same content
  // and differ in format alone.
  const std::string binaryPath =
      folder.Write("organ-binary.aupreset", BinaryPlistFromXml(TemporaryFolder::ReadAll(xmlPath)));

  StateHost fromXml(QueloComponent());
  StateHost fromBinary(QueloComponent());
  ASSERT_TRUE(LoadPreset(fromXml.Unit(), xmlPath).ok());
  ASSERT_TRUE(LoadPreset(fromBinary.Unit(), binaryPath).ok());
  EXPECT_EQ(fromXml.Intensity(), 0.3125f);
  EXPECT_EQ(fromBinary.PresentPreset().name, "Organ Loft");
  cf::Owned<CFDictionaryRef> original = host->Save();
  // The temporary save lives until the end of the statement, long enough for the comparison.
  EXPECT_TRUE(CFEqual(fromXml.Save().get(), original.get()));
  EXPECT_TRUE(CFEqual(fromBinary.Save().get(), original.get()));
}

TEST_F(PresetFileStateTest, AFileThatIsNoDictionaryAppliesNothing) {
  host->SetIntensity(0.9f);
  folder.Write("array.aupreset", "<plist version=\"1.0\"><array/></plist>");
  folder.Write("noise.aupreset", "\x01\x02\x03");
  // One row for each way to fail before the unit is involved: no file, a directory in place of a
  // file, bytes in no known format, and a property list whose root is an array.
  const struct {
    std::string path;
    PresetFileError error;
  } cases[] = {{folder.PathOf("absent.aupreset"), PresetFileError::kMissing},
               {folder.Path(), PresetFileError::kUnreadable},
               {folder.PathOf("noise.aupreset"), PresetFileError::kNotAPropertyList},
               {folder.PathOf("array.aupreset"), PresetFileError::kNotADictionary}};
  // Drops what setting the intensity may have queued, so the final check sees the loads alone.
  host->TakeNotifications();
  for (const auto& c : cases) {
    const LoadResult status = LoadPreset(host->Unit(), c.path);
    EXPECT_EQ(status.file.error, c.error) << status.file.message;
    EXPECT_EQ(status.unit, noErr) << "the unit was never asked";
  }
  EXPECT_EQ(host->Intensity(), 0.9f);
  EXPECT_TRUE(host->TakeNotifications().empty());
}

TEST_F(PresetFileStateTest, APresetOfAnotherComponentIsRefusedByTheUnit) {
  StateHost quality(QualityUnitComponent());
  const std::string path = folder.PathOf("other.aupreset");
  ASSERT_TRUE(SavePreset(quality, path).ok());
  const LoadResult status = LoadPreset(host->Unit(), path);
  // The file itself is a proper dictionary, so the refusal has to come from the unit comparing
  // identities, not from the reader.
  EXPECT_TRUE(status.file.ok());
  EXPECT_EQ(status.unit, kAudioUnitErr_InvalidPropertyValue);
}

}  // namespace
}  // namespace quelo::test
