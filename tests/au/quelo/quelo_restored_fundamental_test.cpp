// A saved fundamental comes back as the nearest 32-bit float of the number
// saved, whether or not that number is exact in single precision: from the
// class-info dictionary and from a preset file's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "platform/cf/cf_owned.h"
#include "state/preset_file.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

class QueloRestoredFundamental : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(saver.OpenStatus(), noErr);
    ASSERT_EQ(saver.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, Float32(120)), noErr);
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(saver.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
    state.reset(static_cast<CFDictionaryRef>(saved));
    const std::string path = ::testing::TempDir() + "quelo-restored-fundamental.aupreset";
    ASSERT_TRUE(WritePresetFile(path, state.get()).ok());
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    xml = text.str();
  }

  // The fundamental a fresh unit takes from `state`.
  static Float32 Restored(CFDictionaryRef restored) {
    TestHost host(RegisterQuelo());
    EXPECT_EQ(host.OpenStatus(), noErr);
    const CFPropertyListRef value = restored;
    EXPECT_EQ(host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, value), noErr);
    Float32 hz = 0;
    EXPECT_EQ(host.Get(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, hz), noErr);
    return hz;
  }

  // The saved preset file with the fundamental's element replaced.
  std::string XmlWith(const std::string& element) const {
    const std::string key = "<key>fundamental</key>";
    const size_t start = xml.find('<', xml.find(key) + key.size());
    const size_t end = xml.find('>', xml.find("</", start)) + 1;
    return xml.substr(0, start) + element + xml.substr(end);
  }

  TestHost saver{RegisterQuelo()};
  cf::Owned<CFDictionaryRef> state;
  std::string xml;
};

TEST_F(QueloRestoredFundamental, IsTheNearestFloatOfTheNumberSaved) {
  ASSERT_NE(xml.find("<key>fundamental</key>"), std::string::npos);
  struct Case {
    const char* element;  // as a preset file holds it
    Float32 expected;     // 236.5: the start, the value being unusable
  };
  const Case cases[] = {
      {"<real>50.1</real>", 50.1f},
      {"<real>59.94</real>", 59.94f},
      {"<real>236.6</real>", 236.6f},
      {"<real>5.01e1</real>", 50.1f},
      {"<real>40</real>", 40.0f},
      {"<real>1000.0</real>", 1000.0f},
      {"<integer>60</integer>", 60.0f},
      // Out of range, even where the nearest float is a limit.
      {"<real>39.999999999</real>", 236.5f},
      {"<real>1000.00001</real>", 236.5f},
      {"<real>1e300</real>", 236.5f},
      {"<real>-50.1</real>", 236.5f},
  };
  for (const Case& c : cases) {
    CFDictionaryRef parsed = nullptr;
    ASSERT_TRUE(ParsePresetBytes(XmlWith(c.element), "test", &parsed).ok()) << c.element;
    cf::Owned<CFDictionaryRef> fromFile(parsed);
    EXPECT_EQ(Restored(fromFile.get()), c.expected) << c.element << " from a preset file";

    // The same number in the class-info dictionary itself.
    const std::string element = c.element;
    const std::string text = element.substr(element.find('>') + 1);
    cf::Owned<CFMutableDictionaryRef> direct(CFDictionaryCreateMutableCopy(nullptr, 0, state.get()));
    const bool whole = element.rfind("<integer>", 0) == 0;
    const SInt32 integer = std::atoi(text.c_str());
    const Float64 real = std::strtod(text.c_str(), nullptr);
    cf::Owned<CFNumberRef> number(whole ? CFNumberCreate(nullptr, kCFNumberSInt32Type, &integer)
                                        : CFNumberCreate(nullptr, kCFNumberFloat64Type, &real));
    CFDictionarySetValue(direct.get(), CFSTR("fundamental"), number.get());
    EXPECT_EQ(Restored(direct.get()), c.expected) << c.element << " in a dictionary";
  }
}

}  // namespace
}  // namespace quelo::test
