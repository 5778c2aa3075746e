// Presets through preset files: what one instance stores, another loads.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/cf/cf_live_objects.h"
#include "state/preset_file.h"
#include "tests/state/state_host.h"
#include "tests/state/state_test_units.h"

namespace quelo::test {
namespace {

namespace fs = std::filesystem;

// What a host does when the user loads a preset file: the unit is asked
// only when the file reads as a dictionary.
struct LoadResult {
  PresetFileStatus file;
  OSStatus unit = noErr;
  bool ok() const { return file.ok() && unit == noErr; }
};

LoadResult LoadPreset(AudioUnit unit, const std::string& path) {
  LoadResult result;
  CFDictionaryRef dictionary = nullptr;
  result.file = ReadPresetFile(path, &dictionary);
  if (!result.file.ok()) return result;
  cf::Owned<CFDictionaryRef> owner(dictionary);
  CFPropertyListRef state = dictionary;
  result.unit = AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                     &state, sizeof(state));
  return result;
}

PresetFileStatus SavePreset(StateHost& host, const std::string& path) {
  cf::Owned<CFDictionaryRef> state = host.Save();
  return WritePresetFile(path, state.get());
}

class PresetFileStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quelo_preset_state_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    liveBefore = cf::LiveObjectCount();
    host.emplace(QueloComponent());
  }
  void TearDown() override {
    host.reset();
    EXPECT_EQ(cf::LiveObjectCount(), liveBefore) << "stand-in objects leaked";
    fs::remove_all(dir);
  }

  std::string PathOf(const std::string& name) const { return (dir / name).string(); }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string XmlToBinary(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::string bytes(bin, length);
    plist_to_bin_free(bin);
    plist_free(root);
    return bytes;
  }

  fs::path dir;
  CFIndex liveBefore = 0;
  std::optional<StateHost> host;
};

TEST_F(PresetFileStateTest, XmlAndBinaryPresetFilesRestoreTheSameState) {
  host->SetIntensity(0.3125f);
  ASSERT_EQ(host->SetPresentPreset(-4, CFSTR("Organ Loft")), noErr);
  const std::string xmlPath = PathOf("organ.aupreset");
  ASSERT_TRUE(SavePreset(*host, xmlPath).ok());
  const std::string binaryPath = PathOf("organ-binary.aupreset");
  WriteAll(binaryPath, XmlToBinary(ReadAll(xmlPath)));

  StateHost fromXml(QueloComponent());
  StateHost fromBinary(QueloComponent());
  ASSERT_TRUE(LoadPreset(fromXml.unit(), xmlPath).ok());
  ASSERT_TRUE(LoadPreset(fromBinary.unit(), binaryPath).ok());
  EXPECT_EQ(fromXml.Intensity(), 0.3125f);
  EXPECT_EQ(fromBinary.PresentPreset().name, "Organ Loft");
  cf::Owned<CFDictionaryRef> original = host->Save();
  EXPECT_TRUE(CFEqual(fromXml.Save().get(), original.get()));
  EXPECT_TRUE(CFEqual(fromBinary.Save().get(), original.get()));
}

TEST_F(PresetFileStateTest, AFileThatIsNoDictionaryAppliesNothing) {
  host->SetIntensity(0.9f);
  WriteAll(PathOf("array.aupreset"), "<plist version=\"1.0\"><array/></plist>");
  WriteAll(PathOf("noise.aupreset"), "\x01\x02\x03");
  const struct {
    std::string path;
    PresetFileError error;
  } cases[] = {{PathOf("absent.aupreset"), PresetFileError::kMissing},
               {dir.string(), PresetFileError::kUnreadable},
               {PathOf("noise.aupreset"), PresetFileError::kNotAPropertyList},
               {PathOf("array.aupreset"), PresetFileError::kNotADictionary}};
  host->TakeNotifications();
  for (const auto& c : cases) {
    const LoadResult status = LoadPreset(host->unit(), c.path);
    EXPECT_EQ(status.file.error, c.error) << status.file.message;
    EXPECT_EQ(status.unit, noErr) << "the unit was never asked";
  }
  EXPECT_EQ(host->Intensity(), 0.9f);
  EXPECT_TRUE(host->TakeNotifications().empty());
}

TEST_F(PresetFileStateTest, APresetOfAnotherComponentIsRefusedByTheUnit) {
  StateHost quality(QualityUnitComponent());
  const std::string path = PathOf("other.aupreset");
  ASSERT_TRUE(SavePreset(quality, path).ok());
  const LoadResult status = LoadPreset(host->unit(), path);
  EXPECT_TRUE(status.file.ok());
  EXPECT_EQ(status.unit, kAudioUnitErr_InvalidPropertyValue);
}

}  // namespace
}  // namespace quelo::test
