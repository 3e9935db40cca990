// Encrypting dropped files and folders: targets, questions and their "all"
// answers, refusals, stops, and sources that change while they are read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <cstdio>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypt_drop.h"
#include "filemanager/operation_worker.h"
#include "filemanager/tests/main_dialog_support.h"
#include "filemanager/tests/test_support.h"
#include "platform/sys/attributes.h"
#include "platform/tests/fat_volumes.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

class EncryptDropTest : public ::testing::Test {
 protected:
  EncryptDropTest() : encryptor(&host, &questions) {
    encryptor.SetKey(TestKey());
    shown = dir.MakeDir("shown");
    src = dir.MakeDir("src");
    temp = dir.MakeDir("temp");
    encryptor.SetShownFolder(shown);
  }

  // Decrypts an encrypted file into the scratch temporary folder.
  std::string Decrypt(const std::string& path) {
    FakeHost decryptHost;
    DecryptContext context{&reader, TestKey(), temp, &decryptHost};
    return DecryptFileTo(context, path);
  }

  TempDir dir;
  MessageRecorder messages;
  FakeHost host;
  ScriptedQuestions questions;
  DropEncryptor encryptor;
  CDecryptReader reader;
  std::string shown, src, temp;
};

TEST_F(EncryptDropTest, DroppedFileRoundTripsWithNameTimeAndReadOnlyState) {
  const std::string source = src + "/b.txt";
  const std::string content = Pattern(250000);
  WriteBytes(source, content);
  ASSERT_TRUE(platform::SetModificationTime(source, 1234567890));
  ASSERT_EQ(::chmod(source.c_str(), 0444), 0);

  ASSERT_TRUE(encryptor.OnDrop({source}));

  EXPECT_EQ(Names(shown), std::vector<std::string>{"b.txt.tvo"});
  // The source is untouched.
  EXPECT_EQ(ReadBytes(source), content);
  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::GetModificationTime(source, &seconds));
  EXPECT_EQ(seconds, 1234567890);
  // Progress: name, one update per chunk (offsets of the chunks), the last one, end.
  EXPECT_EQ(host.progressTexts, std::vector<std::string>{"b.txt"});
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expectedProgress = {
      {250000, 0}, {250000, 102400}, {250000, 204800}, {250000, 307200}};
  EXPECT_EQ(host.progress, expectedProgress);
  EXPECT_EQ(host.pumps, 3);
  EXPECT_EQ(host.endProgress, 1);
  EXPECT_EQ(host.refreshList, 1);
  EXPECT_EQ(host.statesSeen, (std::vector<WorkerState>{WORKER_ENCRYPTING, WORKER_IDLE}));
  EXPECT_EQ(host.worker.Get(), WORKER_IDLE);
  EXPECT_FALSE(encryptor.busy());
  EXPECT_TRUE(messages.texts.empty());

  const std::string plain = Decrypt(shown + "/b.txt.tvo");
  ASSERT_EQ(plain, temp + "/b.txt");
  EXPECT_EQ(ReadBytes(plain), content);
  ASSERT_TRUE(platform::GetModificationTime(plain, &seconds));
  EXPECT_EQ(seconds, 1234567890);
  unsigned attributes = 0;
  ASSERT_TRUE(platform::GetFileAttributes(plain, &attributes));
  EXPECT_TRUE(attributes & platform::kAttrReadOnly);
}

// The encrypted file read back with the openssl command: IV, then the
// plaintext stream laid out by hand here, CBC under the key, zero fill.
TEST_F(EncryptDropTest, EncryptedFileDecryptsWithOpensslToTheDocumentedStream) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const std::string source = src + "/Ab\xC3\xA9.txt";  // "Abé.txt": one non-ASCII character
  WriteBytes(source, "hello, world");
  ASSERT_TRUE(platform::SetModificationTime(source, 0x0102030405LL));
  ASSERT_TRUE(encryptor.OnDrop({source}));

  const std::string encrypted = ReadBytes(shown + "/Ab\xC3\xA9.txt.tvo");
  // 24 header + 16 name (7 characters + NUL) + 12 content = 52 -> 64, plus the IV.
  ASSERT_EQ(encrypted.size(), 16u + 64u);
  std::string ivHex;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(encrypted[i]));
    ivHex += hex;
  }
  WriteBytes(dir.Sub("body"), encrypted.substr(16));
  const std::string command = "openssl enc -d -aes-256-cbc -nopad -K " + TestKeyHex() + " -iv " + ivHex +
                              " -in " + dir.Sub("body") + " -out " + dir.Sub("stream");
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::string expected("TV\0", 3);
  expected += std::string("\x0c\0\0\0\0\0\0\0", 8);          // size 12
  expected += std::string("\x05\x04\x03\x02\x01\0\0\0", 8);  // time 0x0102030405
  expected += '\x80';                                        // attributes: normal
  expected += std::string("\x10\0\0\0", 4);                  // name length 16
  expected += std::string("A\0b\0\xE9\0.\0t\0x\0t\0\0\0", 16);
  expected += "hello, world";
  expected += std::string(12, '\0');
  EXPECT_EQ(ReadBytes(dir.Sub("stream")), expected);
}

// A change going back into the file it was opened from (a preset target,
// as the edit watch sends it) is asked about naming that file's folder,
// which need not be the one shown.
TEST_F(EncryptDropTest, TheReplaceQuestionOfAChangeGoingBackNamesTheFolderOfItsFile) {
  const std::string stick = dir.MakeDir("stick/docs");
  WriteBytes(src + "/a.txt", "before");
  ASSERT_TRUE(encryptor.OnDrop({src + "/a.txt"}, stick));
  ASSERT_TRUE(questions.asked.empty());
  WriteBytes(src + "/a.txt", "after");
  questions.replace = {CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/a.txt"}, stick, stick + "/a.txt.tvo"));
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].name, "a.txt.tvo");
  EXPECT_EQ(questions.asked[0].folder, stick);
  EXPECT_EQ(ReadBytes(Decrypt(stick + "/a.txt.tvo")), "after");
}

TEST_F(EncryptDropTest, FolderDropAsksToCreateThenSecondDropAsksToReplace) {
  dir.MakeDir("src/Data/sub");
  dir.MakeDir("src/Data/.git");
  WriteBytes(src + "/Data/a.txt", "alpha");
  WriteBytes(src + "/Data/sub/b.txt", "beta");
  WriteBytes(src + "/Data/.git/c", "gamma");

  questions.create = {CONFIRM_YES, CONFIRM_YES, CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/Data"}));
  ASSERT_EQ(questions.asked.size(), 3u);
  EXPECT_EQ(questions.asked[0].name, "Data");
  EXPECT_EQ(questions.asked[1].name, ".git");
  EXPECT_EQ(questions.asked[2].name, "sub");
  EXPECT_EQ(Names(shown + "/Data"), (std::vector<std::string>{".git", "a.txt.tvo", "sub"}));
  EXPECT_EQ(Names(shown + "/Data/sub"), std::vector<std::string>{"b.txt.tvo"});
  EXPECT_EQ(Names(shown + "/Data/.git"), std::vector<std::string>{"c.tvo"});

  // Second drop: the folders exist; every file is offered for replacing.
  const std::string oldA = ReadBytes(shown + "/Data/a.txt.tvo");
  const std::string oldB = ReadBytes(shown + "/Data/sub/b.txt.tvo");
  ASSERT_EQ(::chmod((shown + "/Data/sub/b.txt.tvo").c_str(), 0444), 0);
  questions.asked.clear();
  questions.replace = {CONFIRM_YES, CONFIRM_NO, CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/Data"}));
  ASSERT_EQ(questions.asked.size(), 3u);
  EXPECT_EQ(questions.asked[0].kind, 'R');
  EXPECT_EQ(questions.asked[0].name, "c.tvo");
  EXPECT_EQ(questions.asked[1].name, "a.txt.tvo");
  EXPECT_EQ(questions.asked[1].flag, 0);
  EXPECT_EQ(questions.asked[2].name, "b.txt.tvo");
  EXPECT_EQ(questions.asked[2].flag, 1);  // read-only target
  for (const auto& asked : questions.asked) EXPECT_EQ(asked.folder, "");  // the shown folder's: not named
  EXPECT_EQ(ReadBytes(shown + "/Data/a.txt.tvo"), oldA);  // answered No
  EXPECT_NE(ReadBytes(shown + "/Data/sub/b.txt.tvo"), oldB);  // replaced (new IV)
  EXPECT_EQ(ReadBytes(Decrypt(shown + "/Data/sub/b.txt.tvo")), "beta");
  EXPECT_EQ(Names(shown + "/Data/sub"), std::vector<std::string>{"b.txt.tvo"});  // no temporary left
}

TEST_F(EncryptDropTest, AllAnswersLastForOneDrop) {
  dir.MakeDir("src/T/x");
  dir.MakeDir("src/T/y");
  WriteBytes(src + "/T/x/1", "1");
  WriteBytes(src + "/T/y/2", "2");
  WriteBytes(src + "/f1", "f1");
  WriteBytes(src + "/f2", "f2");
  MakeEncryptedFile(shown + "/f1.tvo", "f1", "old1");
  MakeEncryptedFile(shown + "/f2.tvo", "f2", "old2");

  // "Create All" and "Yes to All" are asked once in this drop...
  questions.create = {CONFIRM_ALL};
  questions.replace = {CONFIRM_ALL};
  ASSERT_TRUE(encryptor.OnDrop({src + "/T", src + "/f1", src + "/f2"}));
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_EQ(questions.asked[0].kind, 'C');
  EXPECT_EQ(questions.asked[1].kind, 'R');
  EXPECT_EQ(Names(shown + "/T"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ReadBytes(Decrypt(shown + "/f2.tvo")), "f2");

  // ...and asked again in the next one.
  questions.asked.clear();
  dir.MakeDir("src/U/z");
  questions.create = {CONFIRM_YES, CONFIRM_NO};
  questions.replace = {CONFIRM_NO, CONFIRM_NO};
  ASSERT_TRUE(encryptor.OnDrop({src + "/U", src + "/f1", src + "/f2"}));
  ASSERT_EQ(questions.asked.size(), 4u);
  EXPECT_TRUE(Exists(shown + "/U"));
  EXPECT_FALSE(Exists(shown + "/U/z"));  // declined: skipped, the drop went on
}

TEST_F(EncryptDropTest, LongNameLimitsAndAnswers) {
  const std::string n251(251, 'a');
  const std::string n252(252, 'b');
  const std::string n253(253, 'c');
  WriteBytes(src + "/" + n251, "ok");
  WriteBytes(src + "/" + n252, "long");
  WriteBytes(src + "/" + n253, "longer");
  WriteBytes(src + "/last", "last");

  struct Case {
    std::vector<int> answers;
    int questionsAsked;
    bool lastEncrypted;
  } cases[] = {
      {{CONFIRM_YES, CONFIRM_YES}, 2, true},  // each long name skipped, the drop goes on
      {{CONFIRM_ALL}, 1, true},               // later long names skipped without asking
      {{CONFIRM_CANCEL}, 1, false},           // the drop stops
      {{kDialogClosed}, 1, false},            // closing the question is a cancel
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(shown);
    std::filesystem::create_directory(shown);
    questions.asked.clear();
    questions.longName.assign(c.answers.begin(), c.answers.end());
    ASSERT_TRUE(encryptor.OnDrop({src + "/" + n251, src + "/" + n252, src + "/" + n253, src + "/last"}));
    ASSERT_EQ(static_cast<int>(questions.asked.size()), c.questionsAsked);
    EXPECT_EQ(questions.asked[0].kind, 'L');
    EXPECT_EQ(questions.asked[0].name, n252);
    EXPECT_EQ(questions.asked[0].flag, kNameKindFile);
    EXPECT_TRUE(Exists(shown + "/" + n251 + ".tvo"));
    EXPECT_EQ(Exists(shown + "/last.tvo"), c.lastEncrypted);
    EXPECT_EQ(Names(shown).size(), c.lastEncrypted ? 2u : 1u);
  }
}

TEST_F(EncryptDropTest, DropIntoItselfIsRefused) {
  const std::string parent = dir.MakeDir("p");
  const std::string child = dir.MakeDir("p/child");
  const std::string grandchild = dir.MakeDir("p/child/g");
  const std::string sibling = dir.MakeDir("p/child2");
  WriteBytes(child + "/f", "x");
  struct Case {
    std::string dropped;
    std::string shownFolder;
    bool refused;
  } cases[] = {
      {child, child, true},        // the shown folder itself
      {parent, child, true},       // its parent
      {parent, grandchild, true},  // an ancestor further up
      {child, parent, true},       // into its own parent: the destination is the folder itself
      {child + "/", parent, true},
      {child, sibling, false},     // a sibling whose name only starts the same
  };
  for (const Case& c : cases) {
    messages.texts.clear();
    questions.asked.clear();
    questions.create = {CONFIRM_NO};
    encryptor.SetShownFolder(c.shownFolder);
    ASSERT_TRUE(encryptor.OnDrop({c.dropped}));
    if (c.refused) {
      EXPECT_EQ(messages.texts, std::vector<std::string>{kMsgSameFolder}) << c.dropped << " on " << c.shownFolder;
      EXPECT_EQ(messages.captions, std::vector<std::string>(1, "Selvane"));
      EXPECT_TRUE(questions.asked.empty());
      messages.captions.clear();
    } else {
      EXPECT_TRUE(messages.texts.empty());
      EXPECT_EQ(questions.asked.size(), 1u);
    }
  }
  EXPECT_FALSE(Exists(child + "/f.tvo"));
  EXPECT_FALSE(Exists(child + "/child"));
}

TEST_F(EncryptDropTest, StopInTheMiddleOfALargeFileRemovesOnlyItsPartialTarget) {
  WriteBytes(src + "/first", "first");
  WriteBytes(src + "/big", Pattern(1000000));
  WriteBytes(src + "/third", "third");
  MakeEncryptedFile(shown + "/big.tvo", "big", "previous content");
  const std::string oldBig = ReadBytes(shown + "/big.tvo");
  questions.replace = {CONFIRM_YES};

  struct Case {
    WorkerState request;
    WorkerState after;
  } cases[] = {{WORKER_STOP_REQUESTED, WORKER_IDLE}, {WORKER_CLOSE_REQUESTED, WORKER_CLOSE_REQUESTED}};
  for (const Case& c : cases) {
    std::filesystem::remove(shown + "/first.tvo");
    questions.replace = {CONFIRM_YES};
    host.pumps = 0;
    host.onPump = [&](int pump) {
      if (pump == 4) host.worker.Set(c.request);  // the third chunk of big
    };
    ASSERT_TRUE(encryptor.OnDrop({src + "/first", src + "/big", src + "/third"}));
    EXPECT_EQ(host.pumps, 4);
    EXPECT_EQ(Names(shown), (std::vector<std::string>{"big.tvo", "first.tvo"}));  // no temporary, no third
    EXPECT_EQ(ReadBytes(shown + "/big.tvo"), oldBig);
    EXPECT_EQ(ReadBytes(Decrypt(shown + "/first.tvo")), "first");
    EXPECT_EQ(host.worker.Get(), c.after);
    EXPECT_FALSE(encryptor.busy());
    host.worker.Set(WORKER_IDLE);
  }
}

TEST_F(EncryptDropTest, SourceThatChangesSizeIsNotEncrypted) {
  const std::string source = src + "/moving";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"shrinks", [&] { ASSERT_EQ(::truncate(source.c_str(), 150000), 0); }},
      {"grows", [&] {
         FILE* f = std::fopen(source.c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       }},
  };
  for (const Case& c : cases) {
    WriteBytes(source, Pattern(300000));
    MakeEncryptedFile(shown + "/moving.tvo", "moving", "old");
    const std::string old = ReadBytes(shown + "/moving.tvo");
    messages.texts.clear();
    questions.replace = {CONFIRM_YES};
    host.pumps = 0;
    host.onPump = [&](int pump) {
      if (pump == 1) c.change();
    };
    ASSERT_TRUE(encryptor.OnDrop({source}));
    EXPECT_EQ(messages.texts, std::vector<std::string>{kMsgReadFailed}) << c.what;
    EXPECT_EQ(Names(shown), std::vector<std::string>{"moving.tvo"}) << c.what;
    EXPECT_EQ(ReadBytes(shown + "/moving.tvo"), old) << c.what;
  }
}

TEST_F(EncryptDropTest, ListIsBusyWhileADropRuns) {
  WriteBytes(src + "/big", Pattern(300000));
  WriteBytes(src + "/other", "other");
  std::vector<bool> secondDrop;
  host.onPump = [&](int) {
    EXPECT_TRUE(encryptor.busy());
    EXPECT_FALSE(encryptor.TryBeginBusy());
    secondDrop.push_back(encryptor.OnDrop({src + "/other"}, temp));
  };
  ASSERT_TRUE(encryptor.OnDrop({src + "/big"}));
  EXPECT_EQ(secondDrop, std::vector<bool>(3, false));
  EXPECT_EQ(Names(shown), std::vector<std::string>{"big.tvo"});
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_FALSE(encryptor.busy());
  EXPECT_EQ(host.refreshList, 1);
}

TEST_F(EncryptDropTest, LinksPipesAndPresetDestination) {
  WriteBytes(src + "/target.txt", "through a link");
  ASSERT_EQ(::symlink((src + "/target.txt").c_str(), (src + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((src + "/nowhere").c_str(), (src + "/broken").c_str()), 0);
  dir.MakeDir("src/F");
  WriteBytes(src + "/F/plain", "plain");
  ASSERT_EQ(::symlink(src.c_str(), (src + "/F/loop").c_str()), 0);
  ASSERT_EQ(::symlink((src + "/target.txt").c_str(), (src + "/F/filelink").c_str()), 0);
  ASSERT_EQ(::mkfifo((src + "/F/pipe").c_str(), 0600), 0);

  // A link stands for its target, encrypted under the target's name.
  ASSERT_TRUE(encryptor.OnDrop({src + "/link.txt"}));
  EXPECT_EQ(Names(shown), std::vector<std::string>{"target.txt.tvo"});

  // Inside a dropped folder links and pipes are passed over.
  questions.create = {CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/F"}));
  EXPECT_EQ(Names(shown + "/F"), std::vector<std::string>{"plain.tvo"});

  // A broken link stops the drop with message 2014; items before it stay.
  WriteBytes(src + "/before", "before");
  WriteBytes(src + "/after", "after");
  ASSERT_TRUE(encryptor.OnDrop({src + "/before", src + "/broken", src + "/after"}));
  EXPECT_EQ(messages.texts, std::vector<std::string>{kMsgLinkNotFound});
  EXPECT_TRUE(Exists(shown + "/before.tvo"));
  EXPECT_FALSE(Exists(shown + "/after.tvo"));

  // A preset destination takes the first item only.
  const std::string preset = dir.MakeDir("preset");
  std::filesystem::remove(shown + "/before.tvo");
  ASSERT_TRUE(encryptor.OnDrop({src + "/before", src + "/after"}, preset));
  EXPECT_EQ(Names(preset), std::vector<std::string>{"before.tvo"});
  EXPECT_TRUE(Exists(shown + "/after.tvo"));
  // ... and is gone after it: the next drop goes to the shown folder.
  ASSERT_TRUE(encryptor.OnDrop({src + "/before"}));
  EXPECT_TRUE(Exists(shown + "/before.tvo"));
  EXPECT_EQ(Names(preset), std::vector<std::string>{"before.tvo"});
}

TEST_F(EncryptDropTest, UnwritableDestinationGivesMessage2028AndKeepsTheOldTarget) {
  dir.MakeDir("shown/x.tvo");  // a folder where the target would go
  WriteBytes(src + "/x", "x");
  questions.replace = {CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/x"}));
  EXPECT_EQ(messages.texts, std::vector<std::string>{kMsgWriteFailed});
  EXPECT_TRUE(std::filesystem::is_directory(shown + "/x.tvo"));
  EXPECT_EQ(host.endProgress, 0);  // refused before the progress display started

  messages.texts.clear();
  encryptor.SetShownFolder(dir.Sub("missing"));
  ASSERT_TRUE(encryptor.OnDrop({src + "/x"}));
  EXPECT_EQ(messages.texts, std::vector<std::string>{kMsgWriteFailed});
  EXPECT_EQ(host.endProgress, 1);
}

// An existing file that does not read under the current key is not the
// user's to overwrite unseen: no replace question, a message naming it, the
// file left whole, and the drop goes on with its next item.
TEST_F(EncryptDropTest, FileNotOfThisKeyIsNeverReplaced) {
  const std::string kRefused =
      "'x.tvo' was not replaced: it cannot be read with your KeyGlyphs (it was encrypted under another "
      "registration, it is damaged, or it is not an encrypted file). It is left as it is.";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"another key's file", [](const std::string& p) { MakeEncryptedFile(p, "x", "other", OtherKey()); }},
      {"a damaged file", [](const std::string& p) { WriteBytes(p, Pattern(64)); }},
      {"a file cut inside its header", [](const std::string& p) {
         MakeEncryptedFile(p, "x", "mine");
         std::filesystem::resize_file(p, 30);
       }},
      {"a plain file", [](const std::string& p) { WriteBytes(p, "plain text"); }},
  };
  WriteBytes(src + "/x", "new x");
  WriteBytes(src + "/y", "new y");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(shown + "/x.tvo");
    std::filesystem::remove(shown + "/y.tvo");
    c.make(shown + "/x.tvo");
    const std::string before = ReadBytes(shown + "/x.tvo");
    messages.texts.clear();
    questions.asked.clear();
    ASSERT_TRUE(encryptor.OnDrop({src + "/x", src + "/y"}));
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(messages.texts, std::vector<std::string>{kRefused});
    EXPECT_EQ(ReadBytes(shown + "/x.tvo"), before);
    EXPECT_EQ(ReadBytes(Decrypt(shown + "/y.tvo")), "new y");
  }
  // A file of this key is asked about as before.
  MakeEncryptedFile(shown + "/x.tvo", "x", "mine");
  messages.texts.clear();
  questions.replace = {CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/x"}));
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(ReadBytes(Decrypt(shown + "/x.tvo")), "new x");
}

// In a session of the emergency KeyGlyph nothing may show that files of
// another key exist: a dropped file whose name such a file takes goes,
// without a word, to the next name beside it that is free or holds a file of
// this session's key (which is then asked about as usual). The other file
// is never touched. An edited plaintext whose file no longer reads is not
// written anywhere else, and not explained either.
TEST_F(EncryptDropTest, EmergencySessionDropsBesideAFileItCannotRead) {
  encryptor.SetEmergencySession(true);
  const std::function<void(const std::string&)> unreadable[] = {
      [](const std::string& p) { MakeEncryptedFile(p, "c.txt", "the real thing", OtherKey()); },
      [](const std::string& p) { WriteBytes(p, Pattern(64)); },
      [](const std::string& p) { WriteBytes(p, "plain text"); },
  };
  WriteBytes(src + "/c.txt", "decoy");
  for (const auto& make : unreadable) {
    std::filesystem::remove_all(shown);
    ::mkdir(shown.c_str(), 0755);
    make(shown + "/c.txt.tvo");
    const std::string hidden = ReadBytes(shown + "/c.txt.tvo");
    messages.texts.clear();
    questions.asked.clear();
    ASSERT_TRUE(encryptor.OnDrop({src + "/c.txt"}));
    EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(ReadBytes(shown + "/c.txt.tvo"), hidden);
    EXPECT_EQ(Names(shown), (std::vector<std::string>{"c (2).txt.tvo", "c.txt.tvo"}));
    EXPECT_EQ(ReadBytes(Decrypt(shown + "/c (2).txt.tvo")), "decoy");
  }
  // The same drop again finds the session's own file beside and asks.
  WriteBytes(src + "/c.txt", "decoy, second");
  questions.replace = {CONFIRM_YES};
  ASSERT_TRUE(encryptor.OnDrop({src + "/c.txt"}));
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].kind, 'R');
  EXPECT_EQ(questions.asked[0].name, "c (2).txt.tvo");
  EXPECT_EQ(ReadBytes(Decrypt(shown + "/c (2).txt.tvo")), "decoy, second");
  EXPECT_EQ(Names(shown).size(), 2u);
  // An edited plaintext goes back only into its own file.
  const std::string hidden = ReadBytes(shown + "/c.txt.tvo");
  ASSERT_TRUE(encryptor.OnDrop({src + "/c.txt"}, shown, shown + "/c.txt.tvo"));
  EXPECT_EQ(encryptor.refusedTargets(), 1);
  EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
  EXPECT_EQ(ReadBytes(shown + "/c.txt.tvo"), hidden);
  EXPECT_EQ(Names(shown).size(), 2u);
}

// The name beside: a number before the last extension, so the plaintext
// keeps its type; the first free one, or one of this key's files.
TEST_F(EncryptDropTest, TargetBesideTakesTheFirstNameThatIsFreeOrOfThisKey) {
  const struct {
    const char* name;
    std::vector<std::string> otherKeys, ownKeys;
    const char* expected;
  } cases[] = {
      {"c.txt", {}, {}, "c (2).txt.tvo"},
      {"c.txt", {"c (2).txt.tvo", "c (3).txt.tvo"}, {}, "c (4).txt.tvo"},
      {"c.txt", {"c (2).txt.tvo"}, {"c (3).txt.tvo"}, "c (3).txt.tvo"},
      {"README", {}, {}, "README (2).tvo"},
      {".profile", {}, {}, ".profile (2).tvo"},
      {"photos.tar.gz", {}, {}, "photos.tar (2).gz.tvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    for (const std::string& n : c.otherKeys) MakeEncryptedFile(folder.Sub(n), "x", "x", OtherKey());
    for (const std::string& n : c.ownKeys) MakeEncryptedFile(folder.Sub(n), "x", "x");
    EXPECT_EQ(DropEncryptor::TargetBeside(folder.path(), c.name, TestKey()), folder.Sub(c.expected));
  }
  // No name fits: none.
  EXPECT_EQ(DropEncryptor::TargetBeside(shown, std::string(250, 'n') + ".txt", TestKey()), "");
}

// A destination sub-folder that is a link is never entered: the files of a
// folder drop never reach the link's target, the person is told so (not asked
// to create a folder that is there), and the rest of the drop goes on.
TEST_F(EncryptDropTest, DestinationLinkIsNeverEntered) {
  const std::string elsewhere = dir.MakeDir("elsewhere");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (shown + "/Data").c_str()), 0);
  ASSERT_EQ(::symlink((shown + "/nowhere").c_str(), (shown + "/Gone").c_str()), 0);
  dir.MakeDir("src/Data");
  dir.MakeDir("src/Gone");
  WriteBytes(src + "/Data/a.txt", "alpha");
  WriteBytes(src + "/Gone/g.txt", "gamma");
  WriteBytes(src + "/b.txt", "beta");
  ASSERT_TRUE(encryptor.OnDrop({src + "/Data", src + "/Gone", src + "/b.txt"}));
  EXPECT_TRUE(questions.asked.empty());
  const std::string text =
      "' is a link, not a folder: Selvane does not encrypt into the place it leads to. Nothing of the dropped "
      "folder was encrypted there.";
  EXPECT_EQ(messages.texts, (std::vector<std::string>{"'Data" + text, "'Gone" + text}));
  EXPECT_TRUE(Names(elsewhere).empty());
  EXPECT_EQ(Names(shown), (std::vector<std::string>{"Data", "Gone", "b.txt.tvo"}));
  struct stat st;
  ASSERT_EQ(::lstat((shown + "/Data").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// New encrypted files get the mode the user's umask allows; a replacement
// keeps the mode of the file it replaces.
TEST_F(EncryptDropTest, NewFilesHonourTheUmaskAndReplacementsKeepTheirMode) {
  WriteBytes(src + "/new", "new");
  WriteBytes(src + "/old", "old");
  MakeEncryptedFile(shown + "/old.tvo", "old", "before");
  ASSERT_EQ(::chmod((shown + "/old.tvo").c_str(), 0640), 0);
  const mode_t saved = ::umask(077);
  questions.replace = {CONFIRM_YES};
  const bool dropped = encryptor.OnDrop({src + "/new", src + "/old"});
  ::umask(saved);
  ASSERT_TRUE(dropped);
  struct stat st;
  ASSERT_EQ(::stat((shown + "/new.tvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((shown + "/old.tvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(Decrypt(shown + "/old.tvo")), "old");
}

// A write that fails half-way through a large file (a file-size limit makes
// it fail, for root too) leaves the old encrypted file whole and no temporary
// behind; a decryption under the same failure leaves no partial plaintext.
// The limit is set in a child process of its own.
TEST_F(EncryptDropTest, WriteFailingHalfWayKeepsEverythingWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MakeEncryptedFile(shown + "/big.tvo", "big", "old content");
  const std::string old = ReadBytes(shown + "/big.tvo");
  WriteBytes(src + "/big", Pattern(1000000));
  MakeEncryptedFile(src + "/large.tvo", "large.bin", Pattern(1000000));
  const auto underTheLimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit limit = {300000, 300000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    questions.replace = {CONFIRM_YES};
    encryptor.OnDrop({src + "/big"});
    const bool oldWhole = ReadBytes(shown + "/big.tvo") == old &&
                          Names(shown) == std::vector<std::string>{"big.tvo"} && messages.fileErrors.size() == 1;
    FakeHost decryptHost;
    DecryptContext context{&reader, TestKey(), temp, &decryptHost};
    const bool noPlaintext = DecryptFileTo(context, src + "/large.tvo").empty() && Names(temp).empty() &&
                             decryptHost.worker.Get() == WORKER_STOP_REQUESTED && messages.fileErrors.size() == 2;
    std::fprintf(stderr, "old whole %d, no plaintext %d\n", oldWhole, noPlaintext);
    std::_Exit(oldWhole && noPlaintext ? 0 : 1);
  };
  EXPECT_EXIT(underTheLimit(), ::testing::ExitedWithCode(0), "old whole 1, no plaintext 1");
}

}  // namespace
}  // namespace filemanager

namespace filemanager {
namespace {

// A dropped folder holds, below it, the mount point of a stick whose driver no
// longer answers (stopped). The walk goes down into the stick and waits there
// on its worker: a stop ends the drop all the same, what came before the
// stick is encrypted, and once the stick answers again the worker left behind
// does nothing more of the drop.
TEST_F(EncryptDropTest, AStopEndsADropThatWaitsOnAStoppedMountAndItNeverGoesOn) {
  selv_testing::FatVolumes fat{120};
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  const std::filesystem::path point(fat.at(0));
  const std::string holder = point.parent_path().string();
  const std::string held = point.parent_path().filename().string();
  WriteBytes(holder + "/a-before.txt", "before the stick");
  WriteBytes(fat.at(0) + "/on-the-stick.txt", "on the stick");
  // A folder on the stick too: a walk that went on would make its copy.
  ASSERT_TRUE(std::filesystem::create_directory(fat.at(0) + "/inner"));
  WriteBytes(fat.at(0) + "/inner/deep.txt", "deep on the stick");
  fat.Stop(0);
  bool stopped = true;
  // Past the time for which the kernel answers from what it last heard.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  questions.create = {CONFIRM_ALL};
  const std::string copy = shown + "/" + held;
  const std::string stickCopy = copy + "/" + point.filename().string();
  // Stop is pressed once the walk has made the stick's folder: the next thing
  // it asks is the stick itself.
  std::atomic<bool> over{false};
  std::thread stopper([&] {
    while (!over.load() && !Exists(stickCopy)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host.worker.RequestStop();
  });
  auto drop = std::async(std::launch::async, [&] { return encryptor.OnDrop({holder}); });
  const bool ended = drop.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) {
    // Let the stick go, so that the test fails instead of hanging.
    fat.Continue(0);
    stopped = false;
  }
  over = true;
  stopper.join();
  EXPECT_TRUE(ended) << "the drop waits for the stopped stick whatever Stop says";
  EXPECT_TRUE(drop.get());
  EXPECT_FALSE(encryptor.busy());
  EXPECT_EQ(host.worker.Get(), WORKER_IDLE);
  EXPECT_EQ(host.refreshList, 1);
  EXPECT_EQ(ReadBytes(Decrypt(copy + "/a-before.txt.tvo")), "before the stick");

  if (stopped) fat.Continue(0);
  // The worker left behind comes back from the stick and ends.
  for (int i = 0; i < 3000 && WorkersLeftBehind() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(WorkersLeftBehind(), 0);
  EXPECT_TRUE(Names(stickCopy).empty());
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a-before.txt.tvo", point.filename().string()}));
}

}  // namespace
}  // namespace filemanager
