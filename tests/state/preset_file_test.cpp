/*
 * Checks that preset files turn into Core Foundation dictionaries and back without losing values,
 * and that bad input is refused with a precise error. Fixtures are XML text or binary bytes made
 * with libplist, written into a temporary folder and read back through an out parameter plus a
 * status. A dictionary handed back belongs to the test, which wraps it in an owner. Those owners
 * must let go before the fixture compares the live object count with the one noted at the start.
 */
#include "state/preset_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>

#include "platform/cf/cf_live_objects.h"
#include "platform/cf/cf_owned.h"
#include "tests/state/preset_test_files.h"

namespace quelo::test {
namespace {

// One of every kind a host may put into a preset file.
const char kEveryKindXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>version</key><integer>0</integer>
  <key>manufacturer</key><integer>-1430000000</integer>
  <key>data</key><data>AAAAAAAAAAAAAAABAAAAAD8AAAA=</data>
  <key>name</key><string>Gr&#252;n &amp; Blau</string>
  <key>cpu-load</key><real>0.25</real>
  <key>flag</key><true/>
  <key>when</key><date>2001-01-02T00:00:00Z</date>
  <key>list</key><array><integer>1</integer><false/></array>
  <key>element-name</key><dict><key>1</key><dict><key>3</key><string>Left</string></dict></dict>
</dict>
</plist>
)";

// Each test notes the live stand-in objects and checks at its end that
// none was left behind.
class PresetFileTest : public ::testing::Test {
 protected:
  // The count is taken before the test body runs. TearDown comes after the body's local owners are
  // destroyed but before the fixture's own members are, so only objects that outlive the body show
  // up.
  void SetUp() override { liveBefore = cf::LiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(cf::LiveObjectCount(), liveBefore) << "stand-in objects leaked";
  }

  test::TemporaryFolder folder;
  CFIndex liveBefore = 0;
};

TEST_F(PresetFileTest, XmlAndBinaryFilesOfOneDictionaryReadTheSame) {
  const std::string binary = test::BinaryPlistFromXml(kEveryKindXml);
  // Without this check a conversion that returned XML would leave the test comparing two files of
  // the same format.
  ASSERT_EQ(binary.substr(0, 6), "bplist");
  CFDictionaryRef fromXml = nullptr;
  CFDictionaryRef fromBinary = nullptr;
  ASSERT_TRUE(ReadPresetFile(folder.Write("a.aupreset", kEveryKindXml), &fromXml).ok());
  ASSERT_TRUE(ReadPresetFile(folder.Write("b.aupreset", binary), &fromBinary).ok());
  cf::Owned<CFDictionaryRef> xmlOwner(fromXml), binaryOwner(fromBinary);

  EXPECT_TRUE(CFEqual(fromXml, fromBinary));
  // Only top-level keys count; the entries nested under element-name do not.
  EXPECT_EQ(CFDictionaryGetCount(fromXml), 9);

  // Each kind arrives as its counterpart.
  SInt32 manufacturer = 0;
  // Values got from a dictionary are borrowed: they stay valid while binaryOwner holds it and must
  // not be released here.
  auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(fromBinary, CFSTR("manufacturer")));
  // The static_cast verifies nothing, so the type ID is compared before the value is used as a
  // number.
  ASSERT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
  EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt32Type, &manufacturer));
  EXPECT_EQ(manufacturer, -1430000000);
  auto blob = static_cast<CFDataRef>(CFDictionaryGetValue(fromBinary, CFSTR("data")));
  ASSERT_EQ(CFGetTypeID(blob), CFDataGetTypeID());
  ASSERT_EQ(CFDataGetLength(blob), 20);
  EXPECT_EQ(CFDataGetBytePtr(blob)[16], 0x3F);
  // The XML spells the name with a numeric character reference and an escaped ampersand; both must
  // arrive decoded, the u-umlaut as the UTF-8 bytes C3 BC.
  EXPECT_TRUE(
      CFEqual(CFDictionaryGetValue(fromBinary, CFSTR("name")), CFSTR("Gr\xC3\xBCn & Blau")));
  auto load = static_cast<CFNumberRef>(CFDictionaryGetValue(fromBinary, CFSTR("cpu-load")));
  EXPECT_TRUE(CFNumberIsFloatType(load));
  // Core Foundation booleans are two shared constants, so comparing pointers is enough.
  EXPECT_EQ(CFDictionaryGetValue(fromBinary, CFSTR("flag")), kCFBooleanTrue);
  auto when = static_cast<CFDateRef>(CFDictionaryGetValue(fromBinary, CFSTR("when")));
  ASSERT_EQ(CFGetTypeID(when), CFDateGetTypeID());
  // Absolute time counts seconds from 2001-01-01 00:00 UTC, so midnight one day later is 24 * 3600
  // = 86400.
  EXPECT_EQ(CFDateGetAbsoluteTime(when), 86400.0);
  auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(fromBinary, CFSTR("list")));
  ASSERT_EQ(CFArrayGetCount(list), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 1), kCFBooleanFalse);
  auto names =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(fromBinary, CFSTR("element-name")));
  // Keys such as 1 and 3 look like numbers but are strings, as property-list keys must be.
  auto input = static_cast<CFDictionaryRef>(CFDictionaryGetValue(names, CFSTR("1")));
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(input, CFSTR("3")), CFSTR("Left")));
}

TEST_F(PresetFileTest, WrittenDictionaryReadsBackEqual) {
  CFDictionaryRef original = nullptr;
  ASSERT_TRUE(ParsePresetBytes(kEveryKindXml, "fixture", &original).ok());
  cf::Owned<CFDictionaryRef> originalOwner(original);
  // Numbers made the way the saved state makes them: 32-bit kinds.
  CFMutableDictionaryRef dictionary = CFDictionaryCreateMutableCopy(nullptr, 0, original);
  // The copy is a separate object with its own reference, so it needs an owner besides the
  // original's.
  cf::Owned<CFMutableDictionaryRef> dictionaryOwner(dictionary);
  const SInt32 subtype = 0x71756c6f;
  // One half is exact in binary, so neither the text form nor a wider float type on reading can
  // change its value.
  const Float32 half = 0.5f;
  cf::Owned<CFNumberRef> subtypeNumber(CFNumberCreate(nullptr, kCFNumberSInt32Type, &subtype));
  cf::Owned<CFNumberRef> halfNumber(CFNumberCreate(nullptr, kCFNumberFloat32Type, &half));
  CFDictionarySetValue(dictionary, CFSTR("subtype"), subtypeNumber.get());
  CFDictionarySetValue(dictionary, CFSTR("half"), halfNumber.get());
  // One day before the reference date gives a negative time, which shows that the sign survives
  // the round trip. It replaces the fixture's date under the same key.
  cf::Owned<CFDateRef> beforeEpoch(CFDateCreate(nullptr, -86400.0));
  CFDictionarySetValue(dictionary, CFSTR("when"), beforeEpoch.get());

  const std::string path = folder.PathOf("out.aupreset");
  ASSERT_TRUE(WritePresetFile(path, dictionary).ok());
  // The first five characters show that the writer chose XML rather than the binary form.
  std::ifstream in(path);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "<?xml");

  CFDictionaryRef reread = nullptr;
  const PresetFileStatus status = ReadPresetFile(path, &reread);
  ASSERT_TRUE(status.ok()) << status.message;
  cf::Owned<CFDictionaryRef> rereadOwner(reread);
  EXPECT_TRUE(CFEqual(dictionary, reread));
}

TEST_F(PresetFileTest, FailuresSayWhichAndCreateNothing) {
  plist_t withUid = plist_new_dict();
  // The dictionary takes ownership of the new node, so freeing the dictionary later frees both.
  plist_dict_set_item(withUid, "object", plist_new_uid(1));
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(withUid, &bin, &length);
  // Binary data contains zero bytes, so the string is built from the explicit length, and before
  // the library's buffer is freed.
  const std::string uidBytes(bin, length);
  plist_to_bin_free(bin);
  plist_free(withUid);

  // A binary key with a zero character: the library aborts when it reads
  // such a key back, so the reader must refuse it first.
  plist_t withKey = plist_new_dict();
  plist_dict_set_item(withKey, "kzy", plist_new_bool(1));
  bin = nullptr;
  plist_to_bin(withKey, &bin, &length);
  std::string zeroKeyBytes(bin, length);
  plist_to_bin_free(bin);
  plist_free(withKey);
  // Overwriting the middle letter in place keeps the key three bytes long, so the lengths and
  // offsets stored in the file still hold.
  zeroKeyBytes[zeroKeyBytes.find("kzy") + 1] = '\0';
  // A binary key of bytes that are not UTF-8, one of them a terminal escape.
  std::string rawKeyBytes = zeroKeyBytes;
  // The search string needs its explicit length of 3, or it would end at the zero. The replacement
  // is also three bytes, again leaving the file's layout intact.
  rawKeyBytes.replace(rawKeyBytes.find(std::string("k\0y", 3)), 3, "k\xFF\x1B");

  struct Case {
    const char* what;
    std::string path;
    PresetFileError error;
    const char* phrase;
  };
  // The files are written while this table is built, since Write returns the path. The cut-short
  // case keeps 20 bytes: the header survives, but the 32-byte trailer that ends a binary property
  // list is gone.
  const Case cases[] = {
      {"missing", folder.PathOf("absent.aupreset"), PresetFileError::kMissing,
       "no such preset file"},
      {"a directory", folder.Path(), PresetFileError::kUnreadable, "cannot read"},
      {"text", folder.Write("text.aupreset", "just some words"), PresetFileError::kNotAPropertyList,
       "not a property list"},
      {"empty", folder.Write("empty.aupreset", ""), PresetFileError::kNotAPropertyList,
       "not a property list"},
      {"an array",
       folder.Write("array.aupreset", "<plist version=\"1.0\"><array><true/></array></plist>"),
       PresetFileError::kNotADictionary, "not a dictionary"},
      {"a uid", folder.Write("uid.aupreset", uidBytes), PresetFileError::kUnsupportedKind, "'uid'"},
      {"a zero in a binary key", folder.Write("zero.aupreset", zeroKeyBytes),
       PresetFileError::kUnsupportedKind, "zero character"},
      {"a binary key not UTF-8", folder.Write("raw.aupreset", rawKeyBytes), PresetFileError::kUnsupportedKind,
       "/k\\xff\\x1b: key is not UTF-8 text"},
      {"binary cut short", folder.Write("short.aupreset", zeroKeyBytes.substr(0, 20)),
       PresetFileError::kNotAPropertyList, "not a property list"},
      {"bad UTF-8",
       folder.Write("utf8.aupreset",
                    "<plist><dict><key>name</key><string>\xFF</string></dict></plist>"),
       PresetFileError::kUnsupportedKind, "not UTF-8"},
  };
  for (const Case& c : cases) {
    // A non-null start value exposes a reader that fails without touching the out parameter. The
    // pointer is only compared, not followed.
    CFDictionaryRef dictionary = reinterpret_cast<CFDictionaryRef>(&c);  // must be cleared
    const PresetFileStatus status = ReadPresetFile(c.path, &dictionary);
    EXPECT_EQ(status.error, c.error) << c.what << ": " << status.message;
    EXPECT_NE(status.message.find(c.path), std::string::npos) << c.what << ": " << status.message;
    EXPECT_NE(status.message.find(c.phrase), std::string::npos) << c.what << ": " << status.message;
    // Bytes above 0x7F fail whether char is signed or not: 0xFF is either -1, below 0x20, or 255,
    // above the upper bound.
    EXPECT_TRUE(std::all_of(status.message.begin(), status.message.end(), [](char x) { return x >= 0x20 && x < 0x7F; }))
        << c.what << ": the message prints bytes raw";
    EXPECT_EQ(dictionary, nullptr) << c.what;
  }
}

TEST_F(PresetFileTest, WriteRefusesWhatHasNoPropertyListForm) {
  // The general type callbacks accept any Core Foundation object as a key, which lets the test
  // insert a number where a property list needs a string.
  cf::Owned<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const SInt32 one = 1;
  cf::Owned<CFNumberRef> numberKey(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  CFDictionarySetValue(dictionary.get(), numberKey.get(), CFSTR("x"));
  const std::string path = folder.PathOf("refused.aupreset");
  const PresetFileStatus refused = WritePresetFile(path, dictionary.get());
  EXPECT_EQ(refused.error, PresetFileError::kUnsupportedKind) << refused.message;
  EXPECT_NE(refused.message.find("not a string"), std::string::npos) << refused.message;
  // A refusal must leave no file behind, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(path));

  // The bad key goes first, so that the date alone can cause the next refusal.
  CFDictionaryRemoveValue(dictionary.get(), numberKey.get());
  cf::Owned<CFDateRef> farFuture(CFDateCreate(nullptr, 1e12));  // past a 32-bit count of seconds
  CFDictionarySetValue(dictionary.get(), CFSTR("when"), farFuture.get());
  const PresetFileStatus tooFar = WritePresetFile(path, dictionary.get());
  EXPECT_EQ(tooFar.error, PresetFileError::kUnsupportedKind) << tooFar.message;
  EXPECT_NE(tooFar.message.find("/when: date outside"), std::string::npos) << tooFar.message;
  EXPECT_FALSE(std::filesystem::exists(path));

  // The dictionary is now empty and has a valid form, so the missing parent directory is what
  // makes this write fail.
  CFDictionaryRemoveValue(dictionary.get(), CFSTR("when"));
  const PresetFileStatus unwritable =
      WritePresetFile(folder.PathOf("no/such/dir.aupreset"), dictionary.get());
  EXPECT_EQ(unwritable.error, PresetFileError::kNotWritable) << unwritable.message;
  EXPECT_NE(unwritable.message.find("cannot write"), std::string::npos) << unwritable.message;
}

}  // namespace
}  // namespace quelo::test
